#pragma once
// The data source's message texts, by their string ids (the protocol's and the scan engine's).

#include <cstdint>
#include <string>

#include "platform/ui/StringTable.h"

namespace k470::ds {

enum DsString : uint32_t {
    IDS_CAPTION = 9,
    IDS_MEMORY_NOT_ENOUGH = 11,
    IDS_INIT_SCANNER_ERROR = 14,
    IDS_SCANNER_NOT_CONNECTED = 15,
    IDS_CREATE_UI_FAIL = 16,
    IDS_SCANNER_IN_USE = 17,
    IDS_PARAMETER_ERROR = 18,
    IDS_CALIBRATION_ERROR = 19,
    IDS_SCAN_ERROR = 20,
    IDS_STOP_SCAN_ERROR = 21,
    IDS_DESCREEN_FAIL = 22,
    IDS_SIZE_CHANGED_ASK = 23,
    IDS_INPUT_INTEGER_FROM = 25,
    IDS_INPUT_INTEGER_TO = 26,
    IDS_INPUT_INTEGER_END = 27,
    IDS_NO_STAND_BY = 31,
    IDS_NO_SHUT_DOWN = 32,
    IDS_SIZE_CHANGED_NOTICE = 33,
    IDS_TASK_PHOTO = 34,
    IDS_TASK_MAGAZINE = 35,
    IDS_TASK_OCR = 36,
    IDS_TASK_WEB = 37,
    IDS_TASK_CUSTOM = 38,
    IDS_TIP_CLOSE = 39,
    IDS_TIP_OK = 40,
    IDS_CANCEL = 41,
    IDS_UNIT_INCH = 42,
    IDS_UNIT_CM = 43,
    IDS_TIP_QUIT = 44,
    IDS_TIP_ADVANCED_MODE = 45,
    IDS_TIP_PRIMARY_MODE = 46,
    IDS_TIP_SELECT_SIZE = 47,
    IDS_TIP_DRAG_PREVIEW = 48,
    IDS_TIP_ZOOM_PREVIEW = 49,
    IDS_TIP_BATCH_SCAN = 50,
    IDS_TIP_SETTING_DIALOG = 51,
    IDS_TIP_LOAD_SETTING = 52,
    IDS_TIP_SAVE_SETTING = 53,
    IDS_TIP_RESET_SETTING = 54,
    IDS_GENERAL_SETTING = 55,
    IDS_IMAGE_ADJUST = 56,
    IDS_TIP_HELP = 61,
    IDS_TIP_SCAN = 62,
    IDS_SOURCE_PLATEN = 63,
    IDS_MODE_BW = 64,
    IDS_MODE_GREY8 = 65,
    IDS_MODE_GREY16 = 66,
    IDS_MODE_COLOR24 = 67,
    IDS_MODE_COLOR48 = 68,
    IDS_DESCREEN_NONE = 69,
    IDS_DESCREEN_HQ_PRESS = 70,
    IDS_DESCREEN_MAGAZINE = 71,
    IDS_DESCREEN_NEWSPAPER = 72,
    IDS_SIZE_A4 = 73,
    IDS_SIZE_B5 = 74,
    IDS_SIZE_LETTER = 75,
    IDS_WARM_UP = 80,
    IDS_SCAN_JOB = 81,
    IDS_SCAN_TO = 82,
    IDS_TIP_ABOUT = 89,
    IDS_SCAN_JOB_ONE = 90,
    IDS_EIGHT_TASKS = 91,
    IDS_RES_DPI = 98,
    IDS_RES_CUSTOM = 99,
    IDS_INFO_CAPTION = 100,
    IDS_FILE_NOT_COMPATIBLE = 101,
    IDS_GENERAL_NEGATIVE_FILM = 103,
    IDS_GENERAL_POSITIVE_FILM = 104,
    IDS_SIMPLE_NEGATIVE_FILM = 107,
    IDS_SIMPLE_POSITIVE_FILM = 108,
    IDS_SELECT_FILM = 110,
    IDS_SHARPNESS_FAIL = 112,
    IDS_SOURCE_CHANGED_ASK = 113,
    IDS_DESCREEN_CHANGED = 114,
    IDS_STYLE_BEAUTIFUL = 115,
    IDS_STYLE_COMMON = 116,
    IDS_SIX_TASKS = 117,
    IDS_PRODUCT_NAME = 118,
    IDS_RES_CUSTOM_ITEM = 129,
    IDS_TIP_SCAN_FILM = 130,
    IDS_TIP_FLIP = 131,
    IDS_TIP_ROTATE_LEFT = 132,
    IDS_TIP_ROTATE_RIGHT = 133,
    IDS_PREVIEW_BEFORE_LOAD = 138,
    IDS_SOURCE_CHANGED_NOTICE = 139,
    IDS_PREVIEW_FIRST = 140,
    IDS_PREVIEW_BEFORE_SAVE = 141,
    AFX_IDP_ARCH_ENDOFFILE = 61875,
};

// The one table of the data source's texts (the protocol's and the scan engine's).
const platform::StringTable& DsStringTable();
std::string LoadDsString(uint32_t id);
// A message box without owner: the text of id under the data source's caption.
void DsMessageBox(uint32_t id, bool errorIcon = false);
// Problems a host must not be failed for, written to the data source's log (standard error).
void DsLog(const std::string& text);

}  // namespace k470::ds
