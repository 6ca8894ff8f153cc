#pragma once
// The main window's fixed layout: its skinned buttons (ids, pictures, tooltips, places) and which
// controls each mode shows, as tables and pure functions the window and its tests share.

#include <array>
#include <vector>

#include "common/ui/IRect.h"

namespace k470::ds {

// Control ids of the main window (their numbers overlap those of pictures and dialogs).
enum MainControl : int {
    kExit = 10001,
    kModeSwitch = 10002,
    kFrameTool = 10003,
    kHandTool = 10004,
    kZoomTool = 10005,
    kBatch = 10006,
    kTaskSettings = 10007,
    kHelp = 10008,
    kTaskPhoto = 10009,
    kTaskMagazine = 10010,
    kTaskOcr = 10011,
    kTaskWeb = 10012,
    kTaskCustom = 10013,
    kPreviewAdvanced = 10014,
    kScan = 10015,
    kPreviewSimple = 10016,
    kLoadSettings = 10017,
    kSaveSettings = 10018,
    kResetSettings = 10019,
    kGeneralPage = 10020,
    kAdjustPage = 10021,
    kPicture22 = 10022,
    kPicture23 = 10023,
    kPicture24 = 10024,
    kAboutPage = 10025,
    kUnits = 10061,
    kFilmScan = 10084,
    kSourceCombo = 10086,
    kMirror = 10088,
    kRotateLeft = 10089,
    kRotateRight = 10090,
    kStyleVividPicture = 10093,
    kStyleCommonPicture = 10094,
    kStyleVivid = 10099,
    kStyleCommon = 10101,
};

struct MainButton {
    int id;
    int normal, down, hover, disabled;  // picture ids, 0 none
    int tooltip;                        // string id, 0 none
    ui::IRect rect;
};

// Every skinned button of the window in set-up order (the mode switch shows its simple-mode face).
const std::vector<MainButton>& MainButtons();
inline constexpr int kModeSwitchAdvancedPictures[3] = {10087, 10088, 10089};
inline constexpr int kModeSwitchSimpleTooltip = 45, kModeSwitchAdvancedTooltip = 46;
inline constexpr ui::IRect kSourceComboRect{350, 140, 550, 220};
inline constexpr int kMainWidth = 600, kMainHeight = 476;
inline constexpr int kSimpleBackground = 10010, kAdvancedBackground = 10009;
inline constexpr ui::IRect kPreviewArea{30, 89, 296, 453};

// Pages on the right in advanced mode.
enum class Page { General = 0, Adjust = 1, About = 2 };

struct ModeState {
    bool simple = true;
    bool film = false;
    bool autoCrop = false;
    Page page = Page::General;
};

struct ControlState {
    int id;
    bool visible;
    bool enabled;
};

// Which controls the window shows and enables in a mode (the mode-dependent ones only).
std::vector<ControlState> ModeControls(const ModeState& m);
// Where the pages and their buttons stand for the current page; pressed = the current page's button.
struct PageLayout {
    ui::IRect page;                    // the current page's rectangle
    ui::IRect general, adjust, about;  // the three page buttons
    int pressed;                       // id of the pressed, disabled page button
};
PageLayout PageLayoutFor(Page page);
// The captionless window is dragged by its top strip, clear of the buttons at the right end.
bool IsDragPoint(ui::IPoint p, int clientWidth);
// The window's shape: the top half square, the bottom corners rounded (38 x 38 ellipses).
inline constexpr int kMaskCornerDiameter = 38;

// The preview area in window pixels: the page's area (turned a quarter: a smaller landscape area), or
// the film strip view's.
ui::IRect PreviewAreaRect(bool filmStripView, int quarterTurns);
// The same area unturned in preview pixels, from (0, 0): what frames and scan rectangles measure
// against (266 x 364 for every page size, 90 x 360 for the film strip).
ui::IRect SourceAreaRect(bool filmStripView);
// The film strip view's area at a zoom (1, 1.5, 2, 3, 4); above 1 it widens (turned: deepens) by the
// scroll bar and 2. Empty outside film mode.
ui::IRect ZoomedAreaRect(bool film, float zoom, int quarterTurns, int scrollBarWidth);

// Where the rulers and their units button stand; none in film mode or without a preview.
struct RulerPlacement {
    bool visible = false;
    ui::IRect horz, vert, units;
};
RulerPlacement PlaceRulers(bool film, bool hasPreview, int quarterTurns);

// What a turn of the wheel over the preview does: -1 zoom in, +1 zoom out, 0 nothing. Qt's steps are
// positive away from the user, which zooms out.
int WheelZoomDirection(int steps, bool film, bool busy, bool hasPreview);

}  // namespace k470::ds
