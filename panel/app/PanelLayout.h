/*
 * Supplies the panel window with its size, pictures and button table at compile time. CPanelDlg
 * hands kPanelButtons to AddButtons with a callback that passes the clicked id to
 * PanelController::OnCommand, so an id added here also needs a case there, or its click does
 * nothing.
 */
#pragma once
// The panel strip's geometry and pictures: a 556 x 120 window with the background picture 164 and
// eight skinned buttons. Picture ids are the program's bitmap ids (normal, pressed, hover, disabled,
// focus, region; 0 none).

#include <array>
#include <cstdint>

#include "common/ui/IRect.h"
#include "panel/app/PanelStrings.h"

namespace k470::panel {

enum PanelControlId : int {
    IDC_PANEL_CLOSE = 1000,
    IDC_SCAN_TO_FILE = 1007,
    IDC_SCAN_TO_APP = 1012,
    IDC_SCAN_TO_FAX = 1013,
    IDC_SCAN_TO_EMAIL = 1014,
    IDC_COPY = 1006,
    IDC_SCAN_TO_OCR = 1015,
    IDC_SETTING = 1008,
};

enum PanelPicture : int {
    IDI_PANEL_ICON = 128,
    IDB_PANEL_BACKGROUND = 164,
    IDB_SETUP_BACKGROUND = 231,
};

inline constexpr int kPanelWidth = 556;
inline constexpr int kPanelHeight = 120;

struct SkinPictures {
    int normal = 0, pressed = 0, hover = 0, disabled = 0, focus = 0, region = 0;
};

struct SkinButtonSpec {
    int id;
    uint32_t tooltip;  // PanelString
    ui::IRect rect;
    SkinPictures pictures;
};

// Turns a corner and a size into edges: XYWH(14, 36, 76, 76) becomes {14, 36, 90, 112}, whose
// right edge 90 is also the next button's left.
constexpr ui::IRect XYWH(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

// In every row the disabled picture repeats the normal one and focus is 0. Keep the 8 in step with
// the rows: a spare element would be zero-filled, with id 0.
inline constexpr std::array<SkinButtonSpec, 8> kPanelButtons = {{
    {IDC_PANEL_CLOSE, PS_TIP_CLOSE, XYWH(485, 1, 70, 23), {135, 133, 136, 135, 0, 134}},
    {IDC_SCAN_TO_FILE, PS_TIP_SCAN_TO_FILE, XYWH(14, 36, 76, 76), {177, 176, 178, 177, 0, 175}},
    {IDC_SCAN_TO_APP, PS_TIP_SCAN_TO_APP, XYWH(90, 36, 76, 76), {183, 182, 184, 183, 0, 175}},
    {IDC_SCAN_TO_FAX, PS_TIP_SCAN_TO_FAX, XYWH(166, 36, 76, 76), {186, 185, 187, 186, 0, 175}},
    {IDC_SCAN_TO_EMAIL, PS_TIP_SCAN_TO_EMAIL, XYWH(242, 36, 76, 76), {180, 179, 181, 180, 0, 175}},
    {IDC_COPY, PS_TIP_COPY, XYWH(318, 36, 71, 76), {148, 144, 149, 148, 0, 175}},
    {IDC_SCAN_TO_OCR, PS_TIP_SCAN_TO_OCR, XYWH(389, 36, 76, 76), {189, 188, 190, 189, 0, 175}},
    {IDC_SETTING, PS_TIP_SETTING, XYWH(465, 36, 71, 76), {192, 191, 193, 192, 0, 175}},
}};

}  // namespace k470::panel
