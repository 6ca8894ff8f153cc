#include "twain_source/res/DsStrings.h"

#include <cstdio>

#include "platform/ui/MessageSink.h"

namespace k470::ds {

const platform::StringTable& DsStringTable() {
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
        {IDS_CANCEL, "Cancel"},
        {IDS_WARM_UP, "Warm up. Please wait......"},
        {IDS_SCAN_JOB, "Scan Job:"},
        {IDS_SCAN_TO, "Scan to:  "},
        {IDS_SCAN_JOB_ONE, "Scan Job: 1/1"},
        {IDS_EIGHT_TASKS, "Only support eight tasks at the same time!"},
        {IDS_RES_DPI, "dpi"},
        {IDS_RES_CUSTOM, "Custom"},
        {IDS_SIX_TASKS, "Only surpport six tasks  at the same time!"},
    };
    return t;
}

std::string LoadDsString(uint32_t id) { return DsStringTable().load(id); }

void DsMessageBox(uint32_t id, bool errorIcon) {
    platform::messageBox(LoadDsString(id), LoadDsString(IDS_CAPTION), platform::MsgButtons::Ok,
                         errorIcon ? platform::MsgIcon::Error : platform::MsgIcon::None);
}

void DsLog(const std::string& text) { std::fprintf(stderr, "Vel_K470.ds: %s\n", text.c_str()); }

}  // namespace k470::ds
