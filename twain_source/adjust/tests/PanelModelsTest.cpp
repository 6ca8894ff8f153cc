// The basic, levels and hue/saturation/lightness pages, the host page and the shared re-render,
// driven through their models with a recording view per page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/image/CImageProcessor.h"
#include "twain_source/adjust/AdjustPanels.h"
#include "twain_source/adjust/tests/AdjustFakes.h"

namespace k470::ds {
namespace {

using testing::FakeMain;
using testing::FakeTasks;
using testing::RampImage;
using testing::RecordingHost;
using ui::IPoint;

// One complete set of panels over fakes, with its own write table, so each Page in a test starts
// fresh. The panels object is declared last and therefore destroyed first, before the fakes, table
// and views it was given.
struct Page {
    FakeMain main;
    FakeTasks tasks;
    TaskAdjustTable table;
    DsContext context;
    TaskSettings task;
    RecordingHost basicView, curveView, levelsView, hsbView;
    std::unique_ptr<AdjustPanels> panels;

    // The fake window gets its mode and film flags before the panels are built, so their
    // constructor already sees them. The views are passed in the order basic, curve, levels, hue.
    explicit Page(int modeSelection = 2, int film = 0, int negative = 0) {
        main.modeSelection = modeSelection;
        main.film = film;
        main.negative = negative;
        panels =
            std::make_unique<AdjustPanels>(main, tasks, table, context, task,
                                           std::array<IPanelHost*, 4>{&basicView, &curveView, &levelsView, &hsbView});
    }
    BasicAdjustModel& basic() { return panels->Basic(); }
    LevelsModel& levels() { return panels->Levels(); }
    HsbModel& hsb() { return panels->Hsb(); }
    // A re-render needs the flag as well as the images: working is the source and original the
    // display image it writes. Tests that leave this out exercise the path without a preview.
    void withPreview() {
        main.hasPreview = 1;
        main.working = RampImage(8);
        main.original = RampImage(8);
    }
};

// The second argument is the length at which an entry counts as complete: below it the given delay
// is returned, from it on zero.
TEST(EditDelays, ShortTextWaitsLongTextIsCheckedAtOnce) {
    EXPECT_EQ(EditDelay("1", 3, 500), 500);
    EXPECT_EQ(EditDelay("100", 3, 500), 0);
    // The minus sign takes up a place here, so "-12" is complete at length 3.
    EXPECT_EQ(EditDelay("-12", 3, 500), 0);
    EXPECT_EQ(EditDelay("2.5", 2, 1000, true), 0);  // two digits, the point not counted
    EXPECT_EQ(EditDelay("2.", 2, 1000, true), 1000);
    EXPECT_EQ(EditDelay("2", 2, 1000, true), 1000);
}

// Typing and storing are two steps: OnEditChange only asks the view for a timer, and OnTimer
// checks the text, clamps it and writes the table. The test calls OnTimer itself in place of a
// clock.
TEST(BasicPage, TypedValuesAreClampedStoredPerChannelAndWrittenByTheTaskRule) {
    Page p(3);
    p.panels->OnChannelChange(2);
    p.basic().OnEditChange(BasicAdjustModel::kBrightness, "1");
    // The recorded call ends in the delay: "1" is shorter than three characters and waits 500,
    // while "300" below is full length and gets 0.
    EXPECT_EQ(p.basicView.calls.back(), "start 1 500");
    p.basic().OnEditChange(BasicAdjustModel::kBrightness, "300");
    EXPECT_EQ(p.basicView.calls.back(), "start 1 0");
    p.basic().OnTimer(BasicAdjustModel::kBrightness);
    ASSERT_EQ(p.basicView.ranges.size(), 1u);
    // 300 lies above the upper limit, so the range is reported once and 127 is stored and put back
    // into the text.
    EXPECT_EQ(p.basicView.ranges[0], (std::pair<int, int>{-127, 127}));
    EXPECT_EQ(p.basic().GetBrightness(2), 127);
    EXPECT_EQ(p.basic().GetBrightness(0), 0);
    EXPECT_EQ(p.basic().Text(BasicAdjustModel::kBrightness), "127");
    for (int t = 0; t < 8; ++t) EXPECT_EQ(p.table.brightness[t][2], 127) << t;  // single task: every row
    EXPECT_EQ(p.basic().IsAdjusted(), 1);

    // Multi-task: only the current task's row.
    Page m(3);
    // The record list has to be long enough for the current index, otherwise the write would fall
    // back to row 0.
    m.tasks.multi = 1;
    m.tasks.records.resize(3);
    m.tasks.current = 1;
    m.basic().OnEditChange(BasicAdjustModel::kContrast, "-40");
    m.basic().OnTimer(BasicAdjustModel::kContrast);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(m.table.contrast[t][0], t == 1 ? -40 : 0) << t;
}

// Gamma belongs to both the basic and the levels page, so a value accepted on one must reach the
// other, along with the midtone position derived from it.
TEST(BasicPage, GammaIsRoundedToATenthAndFollowedByTheLevelsMidtone) {
    Page p(3);
    p.basic().OnEditChange(BasicAdjustModel::kGamma, "9.85");
    p.basic().OnTimer(BasicAdjustModel::kGamma);
    EXPECT_FLOAT_EQ(p.basic().GetGamma(0), 9.9f);
    // The slider counts in tenths: 9.85 rounds to 9.9, which is position 99.
    EXPECT_EQ(p.basic().SliderPos(BasicAdjustModel::kGamma), 99);
    EXPECT_FLOAT_EQ(p.levels().GetGamma(0), 9.9f);
    EXPECT_EQ(p.levels().GetMidtonePos(0), LevelsModel::MidtoneFor(0, 255, 9.9f));
    EXPECT_FLOAT_EQ(p.table.gamma[5][0], 9.9f);
    p.basic().OnEditChange(BasicAdjustModel::kGamma, "12");
    p.basic().OnTimer(BasicAdjustModel::kGamma);
    // A gamma above 9.9 has a message of its own instead of an integer range. The count of one
    // also shows that 9.85 was accepted without a message.
    EXPECT_EQ(p.basicView.count("gamma message"), 1);
    p.basic().OnEditChange(BasicAdjustModel::kThreshold, "300");
    // The hue page already reads as disabled after the threshold edit, before the timer has
    // checked the value; choosing its tool button enables it again.
    EXPECT_FALSE(p.panels->HsbPageEnabled());
    p.basic().OnTimer(BasicAdjustModel::kThreshold);
    EXPECT_EQ(p.basicView.ranges.back(), (std::pair<int, int>{0, 255}));
    EXPECT_EQ(p.basic().GetThreshold(), 255);
    p.panels->OnToolButton(AdjustPanels::kHsb);
    EXPECT_TRUE(p.panels->HsbPageEnabled());
}

TEST(BasicPage, ResetInNegativeFilmGivesMasterGamma22AndNoSharpening) {
    Page p(2, /*film=*/1, /*negative=*/1);
    p.basic().ResetToDefaults();
    EXPECT_FLOAT_EQ(p.basic().GetGamma(0), 2.2f);
    EXPECT_FLOAT_EQ(p.basic().GetGamma(1), 1.0f);
    EXPECT_EQ(p.basic().GetSharpness(), 0);
    Page f(3);
    EXPECT_EQ(f.basic().GetSharpness(), 1);
    EXPECT_EQ(f.levels().GetMidtonePos(0), 128);
    Page n(2, 1, 1);
    // The levels page has its own reset and must arrive at the same master gamma. Its midtone then
    // stands at 58, against 128 on the page without film.
    n.levels().ResetToDefaults();
    EXPECT_EQ(n.levels().GetMidtonePos(0), 58);
    EXPECT_FLOAT_EQ(n.levels().GetGamma(0), 2.2f);
}

// Rendering on every slider step would be costly, so a move starts no timer and a scroll end
// starts one with delay 0. The table is checked after OnTimer has run.
TEST(BasicPage, DraggingTheContrastSliderChecksAndRendersOnlyWhenTheDragEnds) {
    Page p(3);
    p.withPreview();
    p.basic().OnSlider(BasicAdjustModel::kContrast, 30, BasicAdjustModel::kScrollMove);
    EXPECT_EQ(p.basicView.count("start 2 0"), 0);
    EXPECT_EQ(p.basicView.refreshes, 0);
    p.basic().OnSlider(BasicAdjustModel::kContrast, 35, BasicAdjustModel::kScrollEnd);
    EXPECT_EQ(p.basicView.count("start 2 0"), 1);
    p.basic().OnTimer(BasicAdjustModel::kContrast);
    EXPECT_EQ(p.basic().GetContrast(0), 35);
    EXPECT_EQ(p.table.contrast[0][0], 35);
    // The preview set up above is needed for this: without one the re-render returns before it
    // calls the window.
    EXPECT_EQ(p.main.calls.back(), "ShowImage");  // the page's refresh ran the re-render
}

// A drag is a press on a handle, moves with the button held, and a release. The output handles are
// pressed at y 129, the input handles in the next test at y 33.
TEST(LevelsPage, DraggedHandlesStopAtTheirLimitsAndWriteTheTable) {
    Page p(3);
    LevelsModel& l = p.levels();
    l.ActivateChannel(0);
    // Output shadow toward the highlight: stops 10 below it, and 8 pixels beside its handle.
    l.OnButtonDown({l.HandleX(LevelsModel::kOutShadow), 129});
    ASSERT_TRUE(l.Picked(LevelsModel::kOutShadow));
    l.OnMouseMove({230, 129}, true);
    // Two limits apply, one in pixels and one in values. Here the pixel limit is checked, by
    // converting the position 8 pixels left of the highlight handle back to a value.
    EXPECT_EQ(l.GetOutputShadow(0), LevelsModel::StripXToValue(l.HandleX(LevelsModel::kOutHighlight) - 8));
    l.OnMouseMove({300, 129}, true);
    // The highlight stands at 255, so the shadow may reach 245 at most, however far right the
    // pointer goes.
    EXPECT_LE(l.GetOutputShadow(0), 255 - 10);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(p.table.outputShadow[t][0], l.GetOutputShadow(0));
    // A move does not refresh the page directly; it leaves a timer request with a delay of 200 as
    // the view's last call.
    EXPECT_EQ(p.levelsView.calls.back(), "start 2 200");
    l.OnButtonUp();
    EXPECT_EQ(p.levelsView.refreshes, 0);  // no preview: the page's refresh does nothing visible
    EXPECT_EQ(l.IsAdjusted(), 1);
}

// The gamma runs against the handle: towards the shadow on the left it rises to 9.9, towards the
// highlight on the right it falls to 0.1.
TEST(LevelsPage, TheMidtoneSetsTheGammaBetweenItsLimits) {
    Page p(3);
    LevelsModel& l = p.levels();
    // Two pixels beside the handle's position still count as a hit, so the press need not be
    // exact.
    l.OnButtonDown({l.HandleX(LevelsModel::kMidtone) + 2, 33});
    ASSERT_TRUE(l.Picked(LevelsModel::kMidtone));
    l.OnMouseMove({5, 33}, true);  // onto the input shadow
    EXPECT_FLOAT_EQ(l.GetGamma(0), 9.9f);
    EXPECT_FLOAT_EQ(p.basic().GetGamma(0), 9.9f);                // the basic page follows
    l.OnMouseMove({LevelsModel::ValueToStripX(250), 33}, true);  // near the highlight
    EXPECT_GE(l.GetGamma(0), 0.1f);
    EXPECT_LT(l.GetGamma(0), 0.2f);
    // Overlapping input handles: the left half of the shadow's box picks the shadow.
    Page q(3);
    LevelsModel& k = q.levels();
    // With the input highlight at 10 the three input handles stand within a few pixels of each
    // other and their hit boxes overlap.
    k.SetInputHighlight(0, 10);
    k.SelectChannel(0);
    k.SetGamma(0, 1.0f);
    // Brings the handle positions in line with the values just set, before HandleX is read and the
    // press is tested against them.
    k.UpdateHandles();
    k.OnButtonDown({k.HandleX(LevelsModel::kInShadow) - 3, 33});
    EXPECT_TRUE(k.Picked(LevelsModel::kInShadow));
    EXPECT_FALSE(k.Picked(LevelsModel::kMidtone));
}

// A settings file writes the midtone as a real; it comes back whole, and its handle at its pixel.
TEST(LevelsPage, AMidtoneFromASettingsFileKeepsItsFraction) {
    Page p(3);
    LevelsModel& l = p.levels();
    l.SetMidtonePos(0, 100.75);
    EXPECT_DOUBLE_EQ(l.GetMidtonePos(0), 100.75);
    l.UpdateHandles();
    // The pixel comes from the whole part: 100.75 is drawn at 100 and not rounded to 101, while
    // the stored value keeps its fraction.
    EXPECT_EQ(l.HandleX(LevelsModel::kMidtone), LevelsModel::ValueToStripX(100));
}

// Each limit depends on the opposite handle with a gap of 10: an output shadow of 0 gives a
// highlight range from 10, an input highlight of 255 gives a shadow range up to 245. A value
// outside does not go to the nearest limit: 5 ends as 255, and 250 as 0.
TEST(LevelsPage, TypedValuesAreCheckedAgainstTheOtherEnd) {
    Page p(3);
    LevelsModel& l = p.levels();
    struct Case {
        LevelsModel::Edit edit;
        std::string text;
        int timer;
        std::pair<int, int> range;
        int stored;
    } cases[] = {
        {LevelsModel::kEditOutHighlight, "300", LevelsModel::kOutHighlightTimer, {10, 255}, 255},
        {LevelsModel::kEditOutHighlight, "5", LevelsModel::kOutHighlightTimer, {10, 255}, 255},
        {LevelsModel::kEditInShadow, "250", LevelsModel::kInShadowTimer, {0, 245}, 0},
    };
    for (const auto& c : cases) {
        // All cases share one page, so the recorded calls are cleared; otherwise the range of an
        // earlier case would break the count of one.
        p.levelsView.clear();
        l.OnEditChange(c.edit, c.text);
        l.OnTimer(c.timer);
        ASSERT_EQ(p.levelsView.ranges.size(), 1u) << c.text;
        EXPECT_EQ(p.levelsView.ranges[0], c.range) << c.text;
        EXPECT_EQ(l.Text(c.edit), std::to_string(c.stored)) << c.text;
    }
    l.OnEditChange(LevelsModel::kEditGamma, "2.25");
    l.OnTimer(LevelsModel::kGammaTimer);
    // The text is rounded to a tenth, 2.25 to 2.3, before it is stored and passed to the basic
    // page.
    EXPECT_FLOAT_EQ(l.GetGamma(0), 2.3f);
    EXPECT_FLOAT_EQ(p.basic().GetGamma(0), 2.3f);
    l.OnEditChange(LevelsModel::kEditGamma, "12");
    l.OnTimer(LevelsModel::kGammaTimer);
    EXPECT_FLOAT_EQ(l.GetGamma(0), 9.9f);
}

TEST(LevelsPage, HistogramBarsFoldSixteenBitCountsAndSkipEmptyChannels) {
    image::ImageStatistics s8, s16;
    s8.pixelCount = s16.pixelCount = 1000;
    for (int v = 0; v < 255; ++v) {
        s8.counts[size_t(v)][1] = v % 7;
        // Each 8-bit count is placed in a single one of the 256 fine bins that belong to it: for v
        // = 2 these are bins 512 to 767 and the count sits in 515. Folding them by sum must
        // therefore give the same bars as the 8-bit statistics.
        for (int k = 0; k < 256; ++k) s16.fineCounts[size_t(v * 256 + k)][1] = k == 3 ? v % 7 : 0;
    }
    const auto a = LevelsModel::HistogramBars(s8, false, 1);
    EXPECT_EQ(a, LevelsModel::HistogramBars(s16, true, 1));
    EXPECT_EQ(a[0], 0);
    // The counts behind these bars are 6 and 1, so their order must survive the scaling to at most
    // 79 pixels.
    EXPECT_GT(a[6], a[1]);
    for (int h : a) EXPECT_LE(h, 79);
    // Channel 2 has no counts, so there is no peak to scale by; the result is a row of zero bars.
    EXPECT_EQ(LevelsModel::HistogramBars(s8, false, 2), (std::array<int, 255>{}));
}

// The wheel is centred at (118, 67) with a radius of 56: x 174 is the right edge and x 62 the
// left. Hue grows anticlockwise on screen, so straight up is 90 and one pixel below the right edge
// is 359.
TEST(HsbGeometry, WheelPointsAndHues) {
    struct Case {
        IPoint p;
        int hue, sat;
    } cases[] = {{{118, 67}, 0, 0}, {{118, 11}, 90, 255}, {{174, 68}, 359, 255}, {{62, 67}, 180, 255}};
    for (const auto& c : cases) {
        // Started at -1 so that an output left unwritten cannot pass for the hue 0 and saturation
        // 0 of the centre.
        int h = -1, s = -1;
        HsbModel::PointToHueSat(c.p, &h, &s);
        EXPECT_EQ(h, c.hue) << c.p.x << "," << c.p.y;
        EXPECT_EQ(s, c.sat) << c.p.x << "," << c.p.y;
    }
    EXPECT_EQ(HsbModel::HueSatToPoint(0, 255), (IPoint{174, 67}));
    EXPECT_EQ(HsbModel::HueSatToPoint(90, 255), (IPoint{118, 11}));
    EXPECT_EQ(HsbModel::LightnessToX(128), 118);
    // The strip's two mappings are not exact inverses: lightness 128 is drawn at x 118, but x 118
    // reads back as 126.
    EXPECT_EQ(HsbModel::XToLightness(118), 126);
    EXPECT_TRUE(HsbModel::InWheel({118, 67}));
    // 54 pixels off the centre in both directions is a distance of about 76, beyond the radius of
    // 56.
    EXPECT_FALSE(HsbModel::InWheel({64, 13}));  // a corner of the rectangle
}

// Unlike brightness or gamma, these values have no channel of their own: one entry is written to
// all four channels, and in a single task to every table row.
TEST(HsbPage, TypedValuesGoToEveryChannelAndOutOfRangeLowBecomesHigh) {
    Page p(3);
    HsbModel& h = p.hsb();
    h.OnEditChange(HsbModel::kEditHue, "360");
    h.OnTimer(HsbModel::kHueTimer);
    // The upper limit is inclusive: 360 is stored as typed and raises no message.
    EXPECT_TRUE(p.hsbView.ranges.empty());
    for (int c = 0; c < 4; ++c) EXPECT_EQ(h.GetHue(c), 360);
    h.OnEditChange(HsbModel::kEditLightness, "-5");
    h.OnTimer(HsbModel::kLightnessTimer);
    EXPECT_EQ(p.hsbView.ranges.back(), (std::pair<int, int>{0, 255}));
    // A lightness below the range turns into the upper limit 255, not 0. Hue behaves differently:
    // the -5 typed further down becomes 0.
    EXPECT_EQ(h.GetLightness(2), 255);
    EXPECT_EQ(p.table.lightness[7][3], 255);
    h.OnEditChange(HsbModel::kEditHue, "-5");
    h.OnTimer(HsbModel::kHueTimer);
    EXPECT_EQ(h.GetHue(0), 0);
}

// Both drags are made on a grey page: the marker's is refused, because hue means nothing there,
// while the lightness thumb still works and writes the table.
TEST(HsbPage, GreyModesMoveTheThumbButNotTheMarker) {
    Page p(1);  // grey
    HsbModel& h = p.hsb();
    h.ActivateChannel(0);
    EXPECT_TRUE(h.EditEnabled(HsbModel::kEditLightness));
    EXPECT_FALSE(h.EditEnabled(HsbModel::kEditHue));
    h.OnButtonDown(h.Marker());
    h.OnMouseMove({150, 30}, true);
    EXPECT_EQ(h.GetHue(0), 0);
    // Ends the marker gesture, so the next press can pick the thumb.
    h.OnButtonUp();
    h.OnButtonDown({h.ThumbX(), 130});
    h.OnMouseMove({150, 130}, true);
    EXPECT_EQ(h.GetLightness(1), std::clamp(HsbModel::XToLightness(150), 0, 255));
    EXPECT_EQ(p.table.lightness[3][0], h.GetLightness(0));
    // Colour: the marker drag writes hue and saturation, snapped to what the wheel can show.
    Page c(3);
    HsbModel& k = c.hsb();
    k.OnButtonDown(k.Marker());
    // Straight above the centre, so the hue must be 90 whatever saturation the distance gives.
    k.OnMouseMove({118, 30}, true);
    EXPECT_EQ(k.GetHue(0), 90);
    EXPECT_EQ(c.table.hue[0][2], 90);
    // 55 pixels left and 55 up is about 78 from the centre. Had the point been taken, the hue
    // would have become 135.
    k.OnMouseMove({63, 12}, true);  // outside the wheel: ignored
    EXPECT_EQ(k.GetHue(0), 90);
}

// The host page owns the choice of tool and channel; a channel change is passed on to the pages,
// here checked on levels and curve.
TEST(HostPage, ToolsAreOneHotAndTheChannelComboFollowsTheMode) {
    Page p(3);
    EXPECT_EQ(p.panels->ActiveTool(), AdjustPanels::kGeneral);
    p.panels->OnToolButton(AdjustPanels::kLevels);
    EXPECT_EQ(p.panels->ActiveTool(), AdjustPanels::kLevels);
    p.panels->OnChannelChange(1);
    EXPECT_EQ(p.levels().Channel(), 1);
    EXPECT_EQ(p.panels->Curve().Channel(), 1);
    Page g(1);
    // Channel 2 is asked for, but a grey image has just the master, so the selection falls back to
    // 0 and the combo is locked. In mode 0 it is hidden altogether.
    g.panels->UpdateChannelCombo(2);
    EXPECT_TRUE(g.panels->ChannelCombo().visible);
    EXPECT_FALSE(g.panels->ChannelCombo().enabled);
    EXPECT_EQ(g.panels->ChannelCombo().selection, 0);
    Page b(0);
    b.panels->UpdateChannelCombo(2);
    EXPECT_FALSE(b.panels->ChannelCombo().visible);
}

// The window's own steps appear as recorded calls. Lightness and sharpening are not calls on the
// window, so they are checked through the pixels of the display image.
TEST(PreviewRefresh, ColourRenderAppliesAdjustmentsHslAndSharpenInOrder) {
    Page p(3);
    p.withPreview();
    p.main.original = RampImage(8, 4, 4);  // another layout: made anew at the source's
    p.hsb().SetLightness(0, 150);
    p.panels->RefreshPreview();
    const std::vector<std::string> order = {"ApplyFilmBalance", "ApplyImageAdjustments", "ShowImage"};
    EXPECT_EQ(p.main.calls, order);
    ASSERT_EQ(p.main.original->GetWidth(), p.main.working->GetWidth());
    // The display image is the source with lightness and the sharpen filter applied.
    auto expect = RampImage(8);
    image::CImageProcessor ip;
    // Stored lightness is centred on 128, while the processor takes an offset: 150 becomes +22.
    ip.AdjustHsl(expect.get(), 0, 0, 150 - 128, 0);
    float k[9];
    float scale;
    // Strength 1 is the sharpness a fresh page in this mode starts with. Sharpening comes after
    // lightness; the other order could round and clip differently and fail the byte comparison.
    ip.GetSharpenKernel(1, k, &scale);
    ip.Filter3x3(expect.get(), k, scale);
    EXPECT_EQ(0, std::memcmp(expect->GetPixels(), p.main.original->GetPixels(), expect->GetPixelBytes()));
    // Without a preview nothing happens.
    Page n(3);
    n.panels->RefreshPreview();
    EXPECT_TRUE(n.main.calls.empty());
}

}  // namespace
}  // namespace k470::ds

namespace k470::ds {
namespace {

// Checks the finished text, including the sign of a negative limit.
TEST(RangeMessages, AreComposedFromTheStringTable) {
    EXPECT_EQ(FormatRangeMessage(-127, 127), "Please input an integer from -127 to 127.");
    EXPECT_EQ(FormatGammaMessage(), "Please input a value from 0.1 to 9.9.");
}

}  // namespace
}  // namespace k470::ds
