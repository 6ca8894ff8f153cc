#pragma once
// The data source's resource numbers other than strings (DsStrings.h): pictures, controls and
// dialogs. The numbers are the original ones, so a window's code reads like its description; the
// kinds overlap (10076 is a picture, a control and a text), hence one enum per kind. A window adds
// the ids it uses.

#include <cstdint>

namespace k470::ds {

// Pictures (the skin bundle, DsSkin.table).
enum DsBitmap : int {
    IDB_CHECK_EMPTY = 10078,
    IDB_CHECK_TICKED = 10079,
    IDB_ADJUST_SLIDER_CHANNEL = 10113,
    IDB_ADJUST_SLIDER_THUMB = 10114,
    IDB_STATUS_STRIP = 10119,
    IDB_OK_NORMAL = 10124,
    IDB_OK_DOWN = 10125,
    IDB_OK_HOVER = 10126,
    IDB_CANCEL_NORMAL = 10137,
    IDB_CANCEL_DOWN = 10138,
    IDB_CANCEL_HOVER = 10139,
    IDB_ABOUT = 10150,
    IDB_RESOLUTION_BACKGROUND = 10154,
    IDB_RESOLUTION_THUMB = 10155,
    IDB_RESOLUTION_CHANNEL = 10156,
    IDB_CONFIRM_BACKGROUND = 10176,
    IDB_BATCH_ADD = 10200,   // 10200..10202 normal, down, hover
    IDB_BATCH_QUIT = 10203,  // 10203..10205
    IDB_JOB_INFO = 10206,
    IDB_JOB_INFO_HOVER = 10208,
    IDB_JOB_DELETE = 10209,
    IDB_JOB_DELETE_HOVER = 10211,
    IDB_BATCH_BACKGROUND = 10212,
    IDB_JOB_INFO_BACKGROUND = 10213,
    IDB_JOB_FRAME = 10215,
    IDB_BATCH_CLOSE = 10219,  // 10219..10222 normal, down, hover, disabled
    IDB_RES_OK_NORMAL = 10216,
    IDB_RES_OK_DOWN = 10217,
    IDB_RES_OK_HOVER = 10218,
};

// Controls.
enum DsControl : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDC_RESOLUTION_EDIT = 10074,
    IDC_RESOLUTION_SLIDER = 10075,
    IDC_INFO_TEXT = 10076,
    IDC_CONFIRM_CHECK = 10108,
    IDC_BATCH_ADD = 10076,
    IDC_BATCH_QUIT = 10077,
    IDC_BATCH_CLOSE = 10078,
    IDC_JOB_INFO_HIDDEN = 10079,
    IDC_JOB_INFO_CLOSE = 10080,
    IDC_JOB_INFO_TEXT = 10081,
};

// Dialogs.
enum DsDialog : int {
    IDD_ABOUT_PANEL = 10146,
    IDD_RESOLUTION = 10152,
    IDD_BATCH = 10153,
    IDD_JOB_INFO = 10154,
    IDD_INFO = 10157,
    IDD_CONFIRM = 10178,
};

}  // namespace k470::ds
