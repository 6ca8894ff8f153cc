// The main window's mode tables and the drag strip.

#include <gtest/gtest.h>

#include <map>

#include "twain_source/ui/MainScanLayout.h"

namespace k470::ds {
namespace {

std::map<int, ControlState> Table(const ModeState& m) {
    std::map<int, ControlState> t;
    for (const ControlState& c : ModeControls(m)) t[c.id] = c;
    return t;
}

TEST(MainScanLayout, ControlsOfEachModeSourceAndPage) {
    struct Case {
        ModeState m;
        std::map<int, bool> visible, enabled;
    } cases[] = {
        {{true, false, false, Page::General},
         {{kSourceCombo, true}, {kTaskPhoto, true}, {kPreviewSimple, true}, {kFilmScan, false}, {kScan, false},
          {kGeneralPage, false}, {kLoadSettings, false}},
         {{kBatch, false}, {kStyleVivid, false}}},
        {{true, true, false, Page::General},
         {{kTaskPhoto, false}, {kFilmScan, true}, {kPreviewSimple, true}},
         {{kBatch, false}}},
        {{false, false, false, Page::General},
         {{kSourceCombo, false}, {kTaskCustom, false}, {kPreviewAdvanced, true}, {kScan, true}, {kAboutPage, true},
          {kLoadSettings, true}, {kResetSettings, true}},
         {{kBatch, true}, {kStyleVivid, true}, {kStyleCommonPicture, true}}},
        {{false, false, false, Page::About}, {{kLoadSettings, false}, {kSaveSettings, false}, {kResetSettings, false}}, {}},
        {{false, true, true, Page::Adjust}, {{kScan, true}}, {{kBatch, false}, {kStyleVivid, false}}},
        {{false, true, false, Page::General}, {}, {{kBatch, true}, {kStyleCommon, false}}},
    };
    for (const auto& c : cases) {
        const auto t = Table(c.m);
        for (auto [id, v] : c.visible) EXPECT_EQ(t.at(id).visible, v) << id << " simple " << c.m.simple;
        for (auto [id, v] : c.enabled) EXPECT_EQ(t.at(id).enabled, v) << id << " simple " << c.m.simple;
    }
}

TEST(MainScanLayout, PagesAndTheDragStrip) {
    const PageLayout adjust = PageLayoutFor(Page::Adjust);
    EXPECT_EQ(adjust.page, (ui::IRect{329, 141, 574, 351}));
    EXPECT_EQ(adjust.adjust.top, 119);
    EXPECT_EQ(adjust.pressed, kAdjustPage);
    EXPECT_EQ(PageLayoutFor(Page::General).adjust.top, 326);
    EXPECT_EQ(PageLayoutFor(Page::About).page.top, 166);
    EXPECT_TRUE(IsDragPoint({10, 10}, 600));
    EXPECT_FALSE(IsDragPoint({595, 40}, 600));
    EXPECT_FALSE(IsDragPoint({10, 45}, 600));
    EXPECT_EQ(MainButtons().size(), 32u);
}

}  // namespace
}  // namespace k470::ds
