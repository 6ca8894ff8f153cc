/*
 * Holds the fixed tables from which the scan dialogs' windows build their controls. The scan-to
 * window walks the fields and buttons in its constructor and adds the link buttons for the
 * Application function. The copy window takes the size and the family buttons from here but brings
 * its own fields.
 */
#pragma once
// Where the scan-to dialogs' controls sit (client pixels) and the pictures of their buttons.

#include <array>

#include "panel/app/PanelLayout.h"
#include "panel/dialogs/ScanFlow.h"

namespace k470::panel {

inline constexpr int kScanToWidth = 350;
inline constexpr int kScanToHeight = 463;

struct ScanToFieldSpec {
    int id;
    ui::IRect rect;
};

// ScanToDialogBase makes an edit for the file name, folder and link path ids and a combo for any
// other, so a new edit needs its id in that test too.
inline constexpr std::array<ScanToFieldSpec, 8> kScanToFields = {{
    {IDC_SCANTO_SCANNER, XYWH(107, 127, 146, 17)},
    {IDC_SCANTO_MODE, XYWH(107, 150, 146, 17)},
    {IDC_SCANTO_RESOLUTION, XYWH(107, 172, 146, 17)},
    {IDC_SCANTO_PAPER, XYWH(107, 195, 146, 17)},
    {IDC_SCANTO_FILENAME, XYWH(107, 248, 147, 17)},
    {IDC_SCANTO_FILETYPE, XYWH(107, 268, 147, 17)},
    {IDC_SCANTO_FOLDER, XYWH(30, 291, 224, 17)},
    {IDC_SCANTO_LINKPATH, XYWH(30, 368, 226, 17)},
}};

inline constexpr std::array<SkinButtonSpec, 6> kScanToButtons = {{
    {IDC_SCANTO_CLOSE, PS_TIP_CLOSE, XYWH(279, 1, 70, 23), {135, 133, 136, 135, 0, 134}},
    {IDC_SCANTO_BROWSE, PS_TIP_BROWSE, XYWH(257, 284, 72, 25), {200, 199, 201, 200, 201, 202}},
    {IDC_SCANTO_DEFAULT, PS_TIP_DEFAULT, XYWH(34, 397, 72, 25), {204, 203, 205, 204, 205, 130}},
    {IDC_SCANTO_APPLY, PS_TIP_APPLY, XYWH(109, 397, 72, 25), {207, 206, 208, 207, 208, 130}},
    {IDCANCEL_SCANTO, PS_TIP_CANCEL, XYWH(183, 397, 72, 25), {131, 129, 132, 131, 132, 130}},
    {IDC_SCANTO_SCAN, PS_TIP_SCAN, XYWH(265, 407, 74, 45), {167, 165, 168, 167, 168, 166}},
}};

inline constexpr std::array<SkinButtonSpec, 2> kScanAppButtons = {{
    {IDC_SCANTO_DELETELINK, PS_TIP_DELETE_LINK, XYWH(257, 338, 72, 25), {210, 209, 211, 210, 211, 202}},
    {IDC_SCANTO_LINK, PS_TIP_LINK, XYWH(257, 363, 72, 25), {213, 212, 214, 213, 214, 202}},
}};

inline constexpr ui::IRect kUseDateRect = XYWH(28, 318, 22, 22);
// The Application dialog's toggle sits 8 pixels higher, at 310 instead of 318.
inline constexpr ui::IRect kUseDateRectApp = XYWH(28, 310, 22, 22);

}  // namespace k470::panel
