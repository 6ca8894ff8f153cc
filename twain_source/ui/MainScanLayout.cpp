#include "twain_source/ui/MainScanLayout.h"

namespace k470::ds {

namespace {
ui::IRect R(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
}  // namespace

const std::vector<MainButton>& MainButtons() {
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
        {kStyleVivid, 10244, 10244, 10244, 10244, 115, R(302, 31, 81, 24)},
        {kStyleCommon, 10247, 10247, 10247, 10174, 116, R(407, 31, 100, 24)},
    };
    return buttons;
}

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
    for (int id : {kTaskPhoto, kTaskMagazine, kTaskOcr, kTaskWeb, kTaskCustom})
        out.push_back({id, m.simple && !m.film, true});
    return out;
}

PageLayout PageLayoutFor(Page page) {
    switch (page) {
        case Page::Adjust:
            return {R(329, 141, 245, 210), R(329, 94, 245, 25), R(329, 119, 245, 25), R(329, 351, 245, 25), kAdjustPage};
        case Page::About:
            return {R(329, 166, 245, 210), R(329, 94, 245, 25), R(329, 119, 245, 25), R(329, 144, 245, 25), kAboutPage};
        case Page::General:
        default:
            return {R(329, 116, 245, 210), R(329, 94, 245, 25), R(329, 326, 245, 25), R(329, 351, 245, 25), kGeneralPage};
    }
}

bool IsDragPoint(ui::IPoint p, int clientWidth) { return ui::IRect{0, 0, clientWidth - 40, 45}.Contains(p); }

}  // namespace k470::ds
