#include <gtest/gtest.h>

#include "common/ui/SliderMath.h"

using namespace k470::ui;

namespace {

// The resolution dialog's slider: 50..24000, channel 133 x 19, thumb 7 x 19, laid out 132 wide.
SliderMath resolutionSlider(int pos = 50) {
    SliderMath m;
    m.channelW = 133;
    m.channelH = 19;
    m.thumbW = 7;
    m.thumbH = 19;
    m.setRange(50, 24000);
    m.resizeToLength({133, 85, 265, 104}, 132, SkinVariant::DataSource);
    m.setPos(pos);
    return m;
}

}  // namespace

TEST(SliderMath, SetPosClampsToTheRange) {
    auto m = resolutionSlider();
    m.setPos(30);
    EXPECT_EQ(m.position, 50);
    m.setPos(30000);
    EXPECT_EQ(m.position, 24000);
}

TEST(SliderMath, KeysMoveAndReportTheirCodes) {
    struct Case {
        SliderKey key;
        int from, to;
        std::optional<int> code;
    } cases[] = {
        {SliderKey::PageUp, 55, 50, TB_PAGEUP},   {SliderKey::PageDown, 55, 65, TB_PAGEDOWN},
        {SliderKey::End, 55, 24000, TB_BOTTOM},   {SliderKey::Home, 555, 50, TB_TOP},
        {SliderKey::Left, 55, 54, TB_LINEUP},     {SliderKey::Up, 50, 50, TB_LINEUP},
        {SliderKey::Right, 55, 56, TB_LINEDOWN},  {SliderKey::Down, 24000, 24000, TB_LINEDOWN},
        {SliderKey::Other, 55, 55, std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = resolutionSlider(c.from);
        EXPECT_EQ(m.keyDown(c.key), c.code) << int(c.key);
        EXPECT_EQ(m.position, c.to) << int(c.key);
        EXPECT_EQ(m.keyUp(), TB_ENDTRACK);
    }
    // A slider with a page of its own steps by it.
    auto m = resolutionSlider(100);
    m.pageSize = 20;
    m.keyDown(SliderKey::PageDown);
    EXPECT_EQ(m.position, 120);
}

TEST(SliderMath, LayoutShortensToTheTrackAndMovesRight) {
    SliderMath m;
    m.channelW = 200;
    m.channelH = 19;
    // Laid out 150 wide with a 200-pixel channel: 140 wide, 5 pixels to the right, channel high.
    EXPECT_EQ(m.resizeToLength({10, 20, 160, 50}, 150, SkinVariant::DataSource), (IRect{15, 20, 155, 39}));
    EXPECT_EQ(m.trackLength, 140);
    m.channelW = 100;
    EXPECT_EQ(m.resizeToLength({10, 20, 160, 50}, 150, SkinVariant::DataSource), (IRect{15, 20, 115, 39}));
    // Too small to hold anything: the channel's width.
    EXPECT_EQ(m.trackLengthFor(10, SkinVariant::DataSource), 100);
    // The panel's copy uses the length as given and keeps its left edge.
    EXPECT_EQ(m.resizeToLength({10, 20, 160, 50}, 90, SkinVariant::Panel), (IRect{10, 20, 100, 39}));
}

TEST(SliderMath, ChannelCutKeepsBothEnds) {
    SliderMath m;
    m.channelW = 133;
    EXPECT_EQ(m.channelCut(122).a, 61);  // 66 - 5
    EXPECT_EQ(m.channelCut(122).b, 71);  // 66 + 5
    EXPECT_EQ(m.channelCut(133).a, m.channelCut(133).b);
}

TEST(SliderMath, MouseOnTheThumbKeepsTheValueOnTheGrooveJumps) {
    auto m = resolutionSlider(50);
    ASSERT_EQ(m.trackLength, 122);
    // The thumb at the minimum covers x 0..6: a click there reports code 0 and keeps 50.
    EXPECT_EQ(m.mouseDown({3, 5}), TB_LINEUP);
    EXPECT_EQ(m.position, 50);
    // A click on the groove puts the thumb's centre under the cursor: 23950 * (61 - 3) / 115 + 50.
    EXPECT_EQ(m.mouseDown({61, 5}), TB_LINEUP);
    EXPECT_EQ(m.position, 23950 * 58 / 115 + 50);
    EXPECT_EQ(m.mouseMove({200, 5}), TB_LINEUP);
    EXPECT_EQ(m.position, 24000);
    EXPECT_EQ(m.mouseUp({0, 5}), TB_ENDTRACK);
    EXPECT_EQ(m.position, 50);
    // Below the thumb's rectangle is outside it, so the point counts.
    m.setPos(50);
    m.mouseDown({3, 40});
    EXPECT_EQ(m.position, 50);  // x 3 means (3 - 3) * ... = the minimum anyway
}

TEST(SliderMath, ThumbDrawnAcrossTheClientWidth) {
    auto m = resolutionSlider(24000);
    EXPECT_EQ(m.thumbX(122), 115);
    m.setPos(12025);
    EXPECT_EQ(m.thumbX(122), int(int64_t(11975) * 115 / 23950));
}

TEST(SliderMath, EmptyRangeOrWideThumbStaysAtTheStart) {
    SliderMath m;
    m.channelW = 100;
    m.channelH = 19;
    m.thumbW = 7;
    m.thumbH = 19;
    m.setRange(40, 40);
    m.resizeToLength({0, 0, 110, 19}, 110, SkinVariant::DataSource);
    EXPECT_EQ(m.thumbX(100), 0);
    EXPECT_EQ(m.posFromX(80), 40);
    EXPECT_EQ(m.mouseDown({80, 3}), TB_LINEUP);
    EXPECT_EQ(m.position, 40);
    // A thumb as wide as the track; and pictures that did not load (all sizes 0).
    m.setRange(0, 100);
    m.thumbW = 100;
    EXPECT_EQ(m.thumbX(100), 0);
    EXPECT_EQ(m.posFromX(60), 0);
    SliderMath unloaded;
    unloaded.setRange(0, 10);
    unloaded.resizeToLength({5, 5, 50, 20}, 45, SkinVariant::DataSource);
    EXPECT_EQ(unloaded.thumbX(0), 0);
    EXPECT_EQ(unloaded.posFromX(3), 0);
}
