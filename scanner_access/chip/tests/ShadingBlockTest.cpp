/*
 * Pins the word layout of the shading block built from per-colour dark levels and white gains, and
 * the limits on its size and gain words. Both input arrays hold three planes of kMaxShadingPixels
 * each, so one colour's value sits a whole plane after the previous one. Every colour gives a
 * plane-specific value, so a mixed-up plane or pixel shows.
 */
#include "scanner_access/chip/ShadingBlock.h"

#include <gtest/gtest.h>

namespace k470::velkaro {
namespace {

TEST(ShadingBlock, DummyPixelsThenSixWordsPerPixelSkippingTheStretchEnds) {
    std::vector<uint16_t> dark(3 * kMaxShadingPixels);
    std::vector<float> white(3 * kMaxShadingPixels);
    for (uint32_t i = 0; i < kMaxShadingPixels; ++i)
        for (uint32_t c = 0; c < 3; ++c) {
            dark[c * kMaxShadingPixels + i] = static_cast<uint16_t>(1000 * c + i % 1000);
            white[c * kMaxShadingPixels + i] = 1.0f + 0.25f * c;
        }
    // 8.0 times 8192 is 65536, one more than a 16-bit word holds, hence 0xFFFF below.
    white[0] = 8.0f;  // exactly at the ceiling
    const uint32_t count = 200;
    const auto block = buildShadingBlock(count, dark, white, 8192, 8.0f);
    ASSERT_EQ(block.size(), count * 6);
    for (int w = 0; w < 12; ++w) EXPECT_EQ(block[w], w % 2 ? 0xFFFF : 0) << w;
    EXPECT_EQ(block[12], dark[0]);
    EXPECT_EQ(block[13], 0xFFFF) << "a gain at the ceiling";
    EXPECT_EQ(block[14], dark[kMaxShadingPixels]);
    EXPECT_EQ(block[15], 8192 * 1.25);
    EXPECT_EQ(block[17], 8192 * 1.5);
    // Words 510 and 511 stay 0; the staged stream resumes at 512.
    EXPECT_EQ(block[510], 0);
    EXPECT_EQ(block[511], 0);
    const uint32_t t = 510;  // stream word 510 = pixel (510-12)/6 = 83, word 0
    EXPECT_EQ(shadingBlockWord(t), 512u);
    EXPECT_EQ(block[512], dark[83]);
    EXPECT_EQ(block[1022], 0);
    EXPECT_EQ(block[1023], 0);
}

TEST(ShadingBlock, TooManyPixelsIsRefused) {
    std::vector<uint16_t> dark(3 * kMaxShadingPixels);
    std::vector<float> white(3 * kMaxShadingPixels);
    EXPECT_TRUE(buildShadingBlock(kMaxShadingPixels + 1, dark, white, 8192, 8.0f).empty());
    EXPECT_EQ(buildShadingBlock(kMaxShadingPixels, dark, white, 8192, 8.0f).size(), kMaxShadingPixels * 6);
    // 3.99 * 16384 = 65372.16 loses its fraction; 4.0 would give 65536 and is held at 65535.
    EXPECT_EQ(shadingGainWord(3.99f, 16384, 4.0f), 65372);
    EXPECT_EQ(shadingGainWord(4.0f, 16384, 4.0f), 65535);
}

}  // namespace
}  // namespace k470::velkaro
