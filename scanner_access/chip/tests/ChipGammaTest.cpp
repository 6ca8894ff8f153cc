#include "scanner_access/chip/ChipGamma.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace k470::velkaro {
namespace {

std::vector<uint8_t> curve(const std::function<int(int)>& f) {
    std::vector<uint8_t> v(65535);
    for (int i = 0; i < 65535; ++i) v[i] = static_cast<uint8_t>(f(i));
    return v;
}

TEST(ChipGamma, StraightLineHasNoFlagsAndRoundTripsEveryInput) {
    const auto v = curve([](int i) { return i >> 8; });
    const ChipGammaTable t = buildChipGammaTable(v);
    EXPECT_FALSE(t.lowClip);
    EXPECT_FALSE(t.highClip);
    EXPECT_FALSE(t.falling);
    for (int level = 0; level < 256; ++level) EXPECT_EQ(t.start[level], level * 256) << level;
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(applyChipGamma(t, static_cast<uint16_t>(i)), v[i]) << i;
}

TEST(ChipGamma, StepsAreFilledAndClipsMarked) {
    // A curve from 10 to 200 climbing two levels at a time.
    const auto v = curve([](int i) { return 10 + 2 * (i * 96 / 65535); });
    const ChipGammaTable t = buildChipGammaTable(v);
    EXPECT_TRUE(t.lowClip);
    EXPECT_TRUE(t.highClip);
    EXPECT_FALSE(t.falling);
    EXPECT_EQ(t.start[0], 10) << "level 0 holds the lowest level itself";
    EXPECT_EQ(t.start[5], 0);
    EXPECT_EQ(t.start[10], 0);
    EXPECT_EQ(t.start[255], 65535);
    // The skipped odd levels lie halfway between their neighbours.
    EXPECT_EQ(t.start[13], t.start[12] + (t.start[14] - t.start[12]) / 2);
    // The chip walks through the filled levels too, so its output is the curve give or take the one
    // level it interpolates, and never falls.
    uint8_t previous = 0;
    for (int i = 0; i < 65535; ++i) {
        const uint8_t out = applyChipGamma(t, static_cast<uint16_t>(i));
        ASSERT_LE(std::abs(out - v[i]), 1) << i;
        ASSERT_GE(out, previous) << i;
        previous = out;
    }
}

TEST(ChipGamma, FallingCurve) {
    const auto v = curve([](int i) { return 255 - (i >> 8); });
    const ChipGammaTable t = buildChipGammaTable(v);
    EXPECT_TRUE(t.falling);
    for (int i = 0; i < 65535; i += 101) ASSERT_EQ(applyChipGamma(t, static_cast<uint16_t>(i)), v[i]) << i;
}

TEST(ChipGamma, MoreThan256RunsAreBounded) {
    const auto v = curve([](int i) { return (i / 7) % 2 ? 200 : 100; });
    const ChipGammaTable t = buildChipGammaTable(v);
    // Only the first 256 runs are noted; a level keeps the start of its last noted run.
    EXPECT_EQ(t.start[100], 254 * 7);
    EXPECT_EQ(t.start[200], 255 * 7);
    EXPECT_TRUE(t.lowClip);
}

}  // namespace
}  // namespace k470::velkaro
