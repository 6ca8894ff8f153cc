/*
 * Holds the English texts of the data source under their numeric ids and brings them to the user.
 * Message boxes draw on the table twice, once for the body and once for the caption, through the
 * same lookup that other callers use. Log lines bypass the table: they take finished text and go
 * to standard error, so they work without any window or string id.
 */
#include "twain_source/res/DsStrings.h"

#include <cstdio>

#include "platform/ui/MessageSink.h"

namespace k470::ds {

// The table is a local static, so it is built at the first call, even if that call comes from
// another file's static initialiser, and C++ guarantees that threads racing for that first call
// see it complete. Callers share this one object through a const reference and cannot change it.
const platform::StringTable& DsStringTable() {
    // Spaces inside the texts count. The range prompt comes in three parts, and only " to" brings
    // its own leading space: with 50 and 1200 it reads "Please input an integer from 50 to 1200."
    // only if the caller puts a space before each number. Ids may share a text ("Custom" stands
    // under 38, 99 and 129), so a text does not lead back to one id, and rewording one entry
    // leaves its twins unchanged.
    static const platform::StringTable t = {
        {IDS_CAPTION, "Velkaro"},
        {IDS_MEMORY_NOT_ENOUGH, "Memory not enough"},
        {IDS_INIT_SCANNER_ERROR, "Intialize scanner error."},
        {IDS_SCANNER_NOT_CONNECTED, "Please make sure that the scanner is connected correctly."},
        {IDS_CREATE_UI_FAIL, "Create UI fail."},
        {IDS_SCANNER_IN_USE, "Can't open data source, Please make sure that no other application is using it."},
        {IDS_PARAMETER_ERROR, "Parameter setting error."},
        {IDS_CALIBRATION_ERROR, "Calibration error."},
        {IDS_SCAN_ERROR, "Scan error."},
        {IDS_STOP_SCAN_ERROR, "Stop scan error."},
        {IDS_DESCREEN_FAIL, "Descreen fail."},
        {IDS_SIZE_CHANGED_ASK, "Document size is changed, delete the preview image?"},
        {IDS_INPUT_INTEGER_FROM, "Please input an integer from"},
        {IDS_INPUT_INTEGER_TO, " to"},
        {IDS_INPUT_INTEGER_END, "."},
        {IDS_NO_STAND_BY, "Program is running,Can't stand by!"},
        {IDS_NO_SHUT_DOWN, "Program is running,Can't shut down!"},
        {IDS_SIZE_CHANGED_NOTICE, "Document size is changed, delete the preview image!"},
        {IDS_TASK_PHOTO, "Scan Photograph"},
        {IDS_TASK_MAGAZINE, "Scan Magazine"},
        {IDS_TASK_OCR, "OCR"},
        {IDS_TASK_WEB, "Scan Photo for Web"},
        {IDS_TASK_CUSTOM, "Custom"},
        {IDS_TIP_CLOSE, "Close"},
        {IDS_TIP_OK, "OK"},
        {IDS_CANCEL, "Cancel"},
        {IDS_UNIT_INCH, "Inch"},
        {IDS_UNIT_CM, "Cm"},
        {IDS_TIP_QUIT, "Quit"},
        {IDS_TIP_ADVANCED_MODE, "Enter Advanced Mode"},
        {IDS_TIP_PRIMARY_MODE, "Enter Primary Mode"},
        {IDS_TIP_SELECT_SIZE, "Select Scan Size"},
        {IDS_TIP_DRAG_PREVIEW, "Drag Preview Image"},
        {IDS_TIP_ZOOM_PREVIEW, "Change Preview Image Zoom"},
        {IDS_TIP_BATCH_SCAN, "Open Batch Scan Dialog"},
        {IDS_TIP_SETTING_DIALOG, "Open Setting Dialog"},
        {IDS_TIP_LOAD_SETTING, "Load Scan Setting"},
        {IDS_TIP_SAVE_SETTING, "Save Scan Setting"},
        {IDS_TIP_RESET_SETTING, "Reset Scan Setting"},
        {IDS_GENERAL_SETTING, "General Setting"},
        {IDS_IMAGE_ADJUST, "Image Adjust"},
        {IDS_TIP_HELP, "Open Driver Help File"},
        {IDS_TIP_SCAN, "Scan"},
        {IDS_SOURCE_PLATEN, "Platen"},
        {IDS_MODE_BW, "Black and White"},
        {IDS_MODE_GREY8, "Grayscale(8bit)"},
        {IDS_MODE_GREY16, "Grayscale(16bit)"},
        {IDS_MODE_COLOR24, "Color(24bit)"},
        {IDS_MODE_COLOR48, "Color(48bit)"},
        {IDS_DESCREEN_NONE, "None"},
        {IDS_DESCREEN_HQ_PRESS, "HQ Press(175lpi)"},
        {IDS_DESCREEN_MAGAZINE, "Magazine(135lpi)"},
        {IDS_DESCREEN_NEWSPAPER, "Newspaper(85lpi)"},
        {IDS_SIZE_A4, "A4(8.5x11.69in)"},
        {IDS_SIZE_B5, "B5(7.16x10.12in)"},
        {IDS_SIZE_LETTER, "Letter(8.5x11in)"},
        {IDS_WARM_UP, "Warm up. Please wait......"},
        {IDS_SCAN_JOB, "Scan Job:"},
        {IDS_SCAN_TO, "Scan to:  "},
        {IDS_TIP_ABOUT, "About Driver"},
        {IDS_SCAN_JOB_ONE, "Scan Job: 1/1"},
        {IDS_EIGHT_TASKS, "Only support eight tasks at the same time!"},
        {IDS_RES_DPI, "dpi"},
        {IDS_RES_CUSTOM, "Custom"},
        {IDS_INFO_CAPTION, "Info"},
        {IDS_FILE_NOT_COMPATIBLE, "The file format is not compatible."},
        {IDS_GENERAL_NEGATIVE_FILM, "Negative Film"},
        {IDS_GENERAL_POSITIVE_FILM, "Positive Film"},
        {IDS_SIMPLE_NEGATIVE_FILM, "Negative Film"},
        {IDS_SIMPLE_POSITIVE_FILM, "Positive Film"},
        {IDS_SELECT_FILM, "Please Select  Film !"},
        {IDS_SHARPNESS_FAIL, "Sharpeness Fail!"},
        {IDS_SOURCE_CHANGED_ASK, "Source type is changed, delete the preview image?"},
        {IDS_DESCREEN_CHANGED, "Descreen type is changed, so delete the preview image!"},
        {IDS_STYLE_BEAUTIFUL, "Beautiful"},
        {IDS_STYLE_COMMON, "Common"},
        {IDS_SIX_TASKS, "Only surpport six tasks  at the same time!"},
        {IDS_PRODUCT_NAME, "Velkaro K470"},
        {IDS_RES_CUSTOM_ITEM, "Custom"},
        {IDS_TIP_SCAN_FILM, "Scan Film"},
        {IDS_TIP_FLIP, "Flip Image"},
        {IDS_TIP_ROTATE_LEFT, "Rotate Image 90 Degree Counter-Clockwise "},
        {IDS_TIP_ROTATE_RIGHT, "Rotate Image 90 Degree Clockwise"},
        {IDS_PREVIEW_BEFORE_LOAD, "Please preview the image before loading multi-scan parameters!"},
        {IDS_SOURCE_CHANGED_NOTICE, "Source type is changed, so delete the preview image!"},
        {IDS_PREVIEW_FIRST, "Please preview first!"},
        {IDS_PREVIEW_BEFORE_SAVE, "Please preview image before saving parameters!"},
        {AFX_IDP_ARCH_ENDOFFILE, "An attempt was made to access %1 past its end."},
    };
    return t;
}

// Takes a plain number, so an id computed at run time works as well as an enum name. Nothing is
// checked here; what an id without an entry gives is up to the table's load.
std::string LoadDsString(uint32_t id) { return DsStringTable().load(id); }

// Offers only an OK button and returns nothing, so it suits notices but not the texts that ask a
// question. DsMessageBox(IDS_SCAN_ERROR, true) shows "Scan error." under the caption "Velkaro"
// with the error icon; without the second argument there is no icon.
void DsMessageBox(uint32_t id, bool errorIcon) {
    platform::messageBox(LoadDsString(id), LoadDsString(IDS_CAPTION), platform::MsgButtons::Ok,
                         errorIcon ? platform::MsgIcon::Error : platform::MsgIcon::None);
}

// The text is an argument and not the format, so a percent sign in it prints as it stands. The
// line end is added here; callers pass text without one.
void DsLog(const std::string& text) { std::fprintf(stderr, "Vel_K470.ds: %s\n", text.c_str()); }

}  // namespace k470::ds
