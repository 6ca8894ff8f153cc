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
};

// Dialogs.
enum DsDialog : int {
    IDD_ABOUT_PANEL = 10146,
    IDD_RESOLUTION = 10152,
    IDD_INFO = 10157,
    IDD_CONFIRM = 10178,
};

}  // namespace k470::ds
