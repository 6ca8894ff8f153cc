/*
 * Works out where things stand in the main window and what each mode shows, from fixed pixel
 * numbers and the arguments alone. MainButtons gives the first placing, and ModeControls and
 * PageLayoutFor give what the mode and the page change on top of it. The preview and ruler
 * functions share one set of window coordinates, so a change to one area has to be carried into
 * the others. The button table is built once; nothing else is kept between calls.
 */
#include "twain_source/ui/MainScanLayout.h"

namespace k470::ds {

namespace {
// Takes a place and a size and gives edges: R(529, 1, 70, 23) is {529, 1, 599, 24}. Rectangles
// written in plain braces below are edges already.
ui::IRect R(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
}  // namespace

const std::vector<MainButton>& MainButtons() {
    // Built on the first call and kept, so the returned reference stays good. Some places overlap:
    // kPreviewSimple (x 426 to 501) with kScan (481 to 556), and kFilmScan with the task buttons.
    // That works because ModeControls never shows both of such a pair.
    static const std::vector<MainButton> buttons = {
        {kExit, 10011, 10012, 10013, 0, 44, R(529, 1, 70, 23)},
        {kModeSwitch, 10014, 10015, 10016, 0, kModeSwitchSimpleTooltip, R(368, 69, 167, 22)},
        {kFrameTool, 10017, 10018, 10019, 10115, 47, R(23, 32, 31, 19)},
        {kHandTool, 10091, 10091, 10091, 10091, 48, R(57, 32, 31, 19)},
        {kZoomTool, 10024, 10023, 10025, 10116, 49, R(91, 32, 31, 19)},
        {kBatch, 10029, 10030, 10031, 10117, 50, R(227, 32, 31, 19)},
        {kTaskSettings, 10032, 10033, 10034, 10118, 51, R(261, 32, 31, 19)},
        {kHelp, 10020, 10021, 10022, 0, 61, R(563, 30, 23, 23)},
        {kTaskPhoto, 10035, 10036, 10037, 0, 34, R(332, 187, 79, 79)},
        {kTaskMagazine, 10038, 10039, 10040, 0, 35, R(410, 187, 79, 79)},
        {kTaskOcr, 10041, 10042, 10043, 0, 36, R(493, 187, 79, 79)},
        {kTaskWeb, 10044, 10045, 10046, 0, 37, R(362, 288, 79, 79)},
        {kTaskCustom, 10047, 10048, 10049, 0, 38, R(455, 288, 79, 79)},
        {kPreviewSimple, 10050, 10051, 10052, 10090, 7, R(426, 417, 75, 45)},
        {kFilmScan, 10237, 10238, 10239, 0, 130, R(401, 220, 79, 79)},
        {kPreviewAdvanced, 10050, 10051, 10052, 10090, 7, R(339, 417, 75, 45)},
        {kScan, 10053, 10054, 10055, 10136, 62, R(481, 417, 75, 45)},
        {kLoadSettings, 10056, 10057, 10058, 0, 52, R(330, 380, 70, 21)},
        {kSaveSettings, 10062, 10063, 10064, 0, 53, R(415, 380, 70, 21)},
        {kResetSettings, 10059, 10060, 10061, 0, 54, R(500, 380, 70, 21)},
        {kGeneralPage, 10065, 10066, 10067, 10066, 55, R(329, 94, 245, 25)},
        {kAdjustPage, 10068, 10069, 10070, 10069, 56, R(329, 326, 245, 25)},
        {kAboutPage, 10147, 10148, 10149, 10148, 89, R(329, 351, 245, 25)},
        {kPicture22, 10071, 10071, 10071, 10071, 0, R(310, 61, 73, 32)},
        {kPicture23, 10072, 10072, 10072, 10072, 0, R(372, 74, 13, 15)},
        {kPicture24, 10073, 10073, 10073, 10073, 0, R(550, 74, 13, 15)},
        {kUnits, 10143, 10144, 10145, 0, 42, R(17, 73, 16, 16)},
        {kMirror, 10226, 10225, 10227, 10166, 131, R(125, 32, 31, 19)},
        {kRotateLeft, 10229, 10228, 10230, 10167, 132, R(159, 32, 31, 19)},
        {kRotateRight, 10232, 10231, 10233, 10168, 133, R(193, 32, 31, 19)},
        {kStyleVivid, 10244, 10244, 10244, 10175, 115, R(302, 31, 81, 24)},
        {kStyleCommon, 10247, 10247, 10247, 10174, 116, R(407, 31, 100, 24)},
        // The style pictures mark the style in use (vivid at the start); a click on either toggles it.
        {kStyleVividPicture, 10250, 10250, 10250, 10250, 0, R(276, 34, 17, 16)},
        {kStyleCommonPicture, 10251, 10251, 10251, 10251, 0, R(383, 34, 17, 16)},
    };
    return buttons;
}

// Being shown and being enabled are separate answers: the style buttons stay visible in simple
// mode but are disabled there. Advanced film mode with autoCrop on disables kBatch; with autoCrop
// off it is enabled.
std::vector<ControlState> ModeControls(const ModeState& m) {
    const bool adv = !m.simple;
    const bool aboutPage = m.page == Page::About;
    std::vector<ControlState> out = {
        {kSourceCombo, m.simple, true},
        {kPreviewSimple, m.simple, true},
        {kFilmScan, m.simple && m.film, true},
        {kGeneralPage, adv, true},
        {kAdjustPage, adv, true},
        {kAboutPage, adv, true},
        {kPreviewAdvanced, adv, true},
        {kScan, adv, true},
        {kLoadSettings, adv && !aboutPage, true},
        {kSaveSettings, adv && !aboutPage, true},
        {kResetSettings, adv && !aboutPage, true},
        {kBatch, true, adv && !(m.film && m.autoCrop) && !(m.simple && m.film)},
        {kStyleVivid, true, adv && !m.film},
        {kStyleCommon, true, adv && !m.film},
        {kStyleVividPicture, true, adv && !m.film},
        {kStyleCommonPicture, true, adv && !m.film},
        {kPicture23, false, true},
        {kPicture24, false, true},
    };
    // The task buttons give way to kFilmScan as soon as film is set in simple mode.
    for (int id : {kTaskPhoto, kTaskMagazine, kTaskOcr, kTaskWeb, kTaskCustom})
        out.push_back({id, m.simple && !m.film, true});
    return out;
}

// The pages fold like an accordion: the current page opens under its own button and the buttons
// after it move below the page. For Adjust the page runs from 141 to 351 and the about button
// starts at 351. Each page begins 3 pixels above the lower edge of its button, as 141 against 144.
PageLayout PageLayoutFor(Page page) {
    switch (page) {
        case Page::Adjust:
            return {R(329, 141, 245, 210), R(329, 94, 245, 25), R(329, 119, 245, 25), R(329, 351, 245, 25),
                    kAdjustPage};
        case Page::About:
            return {R(329, 166, 245, 210), R(329, 94, 245, 25), R(329, 119, 245, 25), R(329, 144, 245, 25), kAboutPage};
        // A value outside the enum falls back to the general page.
        case Page::General:
        default:
            return {R(329, 116, 245, 210), R(329, 94, 245, 25), R(329, 326, 245, 25), R(329, 351, 245, 25),
                    kGeneralPage};
    }
}

// With a client width of 600 the strip reaches to x 560 and is 45 deep.
bool IsDragPoint(ui::IPoint p, int clientWidth) { return ui::IRect{0, 0, clientWidth - 40, 45}.Contains(p); }

// Only 1 and 3 quarter turns lay the area on its side; 0, 2 and other values give the upright one.
// The page area goes from 266 x 364 to 249 x 181.
ui::IRect PreviewAreaRect(bool filmStripView, int quarterTurns) {
    const bool turned = quarterTurns == 1 || quarterTurns == 3;
    if (filmStripView) return turned ? ui::IRect{30, 250, 291, 319} : ui::IRect{112, 106, 202, 466};
    return turned ? ui::IRect{40, 197, 289, 378} : kPreviewArea;
}

// Asks for 0 turns whatever the view's turn is, so frames keep their meaning when the picture is
// turned.
ui::IRect SourceAreaRect(bool filmStripView) {
    const ui::IRect a = PreviewAreaRect(filmStripView, 0);
    return {0, 0, a.Width(), a.Height()};
}

ui::IRect ZoomedAreaRect(bool film, float zoom, int quarterTurns, int scrollBarWidth) {
    if (!film) return {};
    struct Entry {
        float zoom;
        ui::IRect upright, turned;
    };
    static constexpr Entry kTable[] = {
        {1.0f, {112, 106, 202, 466}, {30, 250, 291, 319}}, {1.5f, {90, 106, 224, 466}, {30, 233, 291, 336}},
        {2.0f, {67, 106, 247, 466}, {30, 215, 291, 354}},  {3.0f, {30, 106, 274, 466}, {30, 181, 291, 388}},
        {4.0f, {30, 106, 274, 466}, {30, 140, 291, 420}},
    };
    const bool turned = quarterTurns == 1 || quarterTurns == 3;
    for (const Entry& e : kTable) {
        // An exact float comparison is enough because the listed zooms have exact float values. A
        // zoom that is not listed, such as 2.5, ends in the empty rectangle.
        if (e.zoom != zoom) continue;
        ui::IRect r = turned ? e.turned : e.upright;
        // Upright at zoom 2 with a 17 pixel scroll bar, the right edge goes from 247 to 266.
        if (zoom > 1.0f) (turned ? r.bottom : r.right) += scrollBarWidth + 2;
        return r;
    }
    return {};
}

RulerPlacement PlaceRulers(bool film, bool hasPreview, int quarterTurns) {
    RulerPlacement p;
    if (film || !hasPreview) return p;
    p.visible = true;
    // The rulers touch the page area of PreviewAreaRect: turned, the horizontal one ends at 197,
    // where the area begins. Moving that area means moving these.
    if (quarterTurns == 1 || quarterTurns == 3) {
        p.horz = {44, 185, 289, 197};
        p.vert = {31, 197, 40, 378};
        p.units = {31, 185, 43, 197};
    } else {
        p.horz = {31, 77, 296, 89};
        p.vert = {18, 89, 31, 453};
        p.units = {15, 73, 31, 89};
    }
    return p;
}

int WheelZoomDirection(int steps, bool film, bool busy, bool hasPreview) {
    // Only the sign of steps counts, so a fast turn of 3 steps gives the same 1 as a single step.
    if (film || busy || !hasPreview || steps == 0) return 0;
    return steps > 0 ? 1 : -1;
}

}  // namespace k470::ds
