// The main window's mode tables and the drag strip.

#include <gtest/gtest.h>

#include <map>

#include "twain_source/ui/MainScanLayout.h"

namespace k470::ds {
namespace {

// Keys the mode's control list by id, so a test can look a control up without knowing its place in
// the list. If an id came twice, the later entry would win.
std::map<int, ControlState> Table(const ModeState& m) {
    std::map<int, ControlState> t;
    for (const ControlState& c : ModeControls(m)) t[c.id] = c;
    return t;
}

TEST(MainScanLayout, ControlsOfEachModeSourceAndPage) {
    struct Case {
        ModeState m;
        // A case names only the controls it cares about; the rest of its table goes unchecked.
        std::map<int, bool> visible, enabled;
    } cases[] = {
        {{true, false, false, Page::General},
         {{kSourceCombo, true},
          {kTaskPhoto, true},
          {kPreviewSimple, true},
          {kFilmScan, false},
          {kScan, false},
          {kGeneralPage, false},
          {kLoadSettings, false}},
         {{kBatch, false}, {kStyleVivid, false}}},
        {{true, true, false, Page::General},
         {{kTaskPhoto, false}, {kFilmScan, true}, {kPreviewSimple, true}},
         {{kBatch, false}}},
        {{false, false, false, Page::General},
         {{kSourceCombo, false},
          {kTaskCustom, false},
          {kPreviewAdvanced, true},
          {kScan, true},
          {kAboutPage, true},
          {kLoadSettings, true},
          {kResetSettings, true}},
         {{kBatch, true}, {kStyleVivid, true}, {kStyleCommonPicture, true}}},
        {{false, false, false, Page::About},
         {{kLoadSettings, false}, {kSaveSettings, false}, {kResetSettings, false}},
         {}},
        {{false, true, true, Page::Adjust}, {{kScan, true}}, {{kBatch, false}, {kStyleVivid, false}}},
        {{false, true, false, Page::General}, {}, {{kBatch, true}, {kStyleCommon, false}}},
    };
    for (const auto& c : cases) {
        const auto t = Table(c.m);
        // at() throws for an id the table lacks, so a control dropped from the mode tables fails
        // the test instead of passing as hidden.
        for (auto [id, v] : c.visible) EXPECT_EQ(t.at(id).visible, v) << id << " simple " << c.m.simple;
        for (auto [id, v] : c.enabled) EXPECT_EQ(t.at(id).enabled, v) << id << " simple " << c.m.simple;
    }
}

TEST(MainScanLayout, PagesAndTheDragStrip) {
    const PageLayout adjust = PageLayoutFor(Page::Adjust);
    EXPECT_EQ(adjust.page, (ui::IRect{329, 141, 574, 351}));
    // The adjust part starts at 119 on its own page but at 326 with the general page.
    EXPECT_EQ(adjust.adjust.top, 119);
    EXPECT_EQ(adjust.pressed, kAdjustPage);
    EXPECT_EQ(PageLayoutFor(Page::General).adjust.top, 326);
    EXPECT_EQ(PageLayoutFor(Page::About).page.top, 166);
    EXPECT_TRUE(IsDragPoint({10, 10}, 600));
    EXPECT_FALSE(IsDragPoint({595, 40}, 600));
    EXPECT_FALSE(IsDragPoint({10, 45}, 600));
    EXPECT_EQ(MainButtons().size(), 34u);
}

// Preview areas, the film strip's zoomed areas, the rulers' places and the wheel's rule.
TEST(MainScanLayout, PreviewAreasRulersAndWheel) {
    EXPECT_EQ(PreviewAreaRect(false, 0), kPreviewArea);
    // Three quarter turns give a lying area, 249 wide and 181 high; two turns give the upright
    // area again, as none do.
    EXPECT_EQ(PreviewAreaRect(false, 3), (ui::IRect{40, 197, 289, 378}));
    EXPECT_EQ(PreviewAreaRect(false, 2), kPreviewArea);
    EXPECT_EQ(PreviewAreaRect(true, 1), (ui::IRect{30, 250, 291, 319}));
    EXPECT_EQ(ZoomedAreaRect(false, 1.0f, 0, 16), ui::IRect{});
    EXPECT_EQ(ZoomedAreaRect(true, 1.0f, 0, 16), (ui::IRect{112, 106, 202, 466}));
    // The strip is 90 wide at zoom 1 (112 to 202) and 180 at zoom 2 (67 to 247), about the same
    // centre, while its length stays at 360. The added 18 is the 16 passed in plus 2. Turned, as
    // in the next check, the 18 goes to the bottom edge instead.
    EXPECT_EQ(ZoomedAreaRect(true, 2.0f, 0, 16), (ui::IRect{67, 106, 247 + 18, 466}));
    EXPECT_EQ(ZoomedAreaRect(true, 4.0f, 1, 16), (ui::IRect{30, 140, 291, 420 + 18}));

    const RulerPlacement upright = PlaceRulers(false, true, 0), turned = PlaceRulers(false, true, 3);
    EXPECT_EQ(upright.horz, (ui::IRect{31, 77, 296, 89}));
    EXPECT_EQ(upright.vert, (ui::IRect{18, 89, 31, 453}));
    EXPECT_EQ(upright.units, (ui::IRect{15, 73, 31, 89}));
    // The turned rulers must meet the turned preview area checked above: the horizontal one ends
    // at 197, the area's top, and the vertical one at 40, its left edge.
    EXPECT_EQ(turned.horz, (ui::IRect{44, 185, 289, 197}));
    EXPECT_EQ(turned.vert, (ui::IRect{31, 197, 40, 378}));
    EXPECT_EQ(turned.units, (ui::IRect{31, 185, 43, 197}));
    EXPECT_FALSE(PlaceRulers(true, true, 0).visible);
    EXPECT_FALSE(PlaceRulers(false, false, 0).visible);

    // Wheel: film, busy or no preview -> nothing; away from the user zooms out.
    struct W {
        int steps;
        bool film, busy, preview;
        int dir;
    };
    // Only the sign of the steps counts: -2 steps still give -1, a single zoom step out.
    for (const W& w : {W{1, false, false, true, 1}, W{-2, false, false, true, -1}, W{1, true, false, true, 0},
                       W{1, false, true, true, 0}, W{-1, false, false, false, 0}})
        EXPECT_EQ(WheelZoomDirection(w.steps, w.film, w.busy, w.preview), w.dir) << w.steps << w.film << w.busy;
}

}  // namespace
}  // namespace k470::ds
