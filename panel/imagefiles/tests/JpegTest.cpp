/*
 * Checks that MakeJpeg turns 8-bit grey and colour images into JFIF data and refuses other depths,
 * and that ReadHeader reports the size and components of a whole JPEG but rejects damaged ones.
 * MakeJpeg returns 0 for success and 1 for a refusal.
 */
#include "panel/imagefiles/ImageFile.h"
#include "platform/codecs/JpegCodec.h"

#include <gtest/gtest.h>

namespace k470::panel {
namespace {

TEST(MakeJpeg, GreyAndColourPagesCodeInMemory) {
    struct Case {
        uint16_t channels;
        int components;
    };
    for (const Case c : {Case{1, 1}, Case{3, 3}}) {
        CImage img;
        // Neither side is a multiple of the 8-pixel JPEG block, so the header must carry the true
        // 37 x 21 and not a size rounded up to whole blocks.
        img.Create(c.channels, 8, 37, 21, 300, 300);
        for (size_t i = 0; i < img.GetPixelBytes(); ++i) img.GetPixels()[i] = uint8_t(i * 3);
        CImageFile file;
        std::vector<uint8_t> jpeg;
        ASSERT_EQ(file.MakeJpeg(img, jpeg), 0);
        ASSERT_GT(jpeg.size(), 100u);
        const auto info = platform::codecs::jpeg::ReadHeader(jpeg);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 37);
        EXPECT_EQ(info->height, 21);
        EXPECT_EQ(info->components, c.components);
        // Baseline JFIF: start of image, then the APP0 JFIF marker.
        EXPECT_EQ(jpeg[2], 0xFF);
        EXPECT_EQ(jpeg[3], 0xE0);
        EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
    }
}

TEST(MakeJpeg, OtherDepthsAreRefused) {
    const std::pair<uint16_t, uint16_t> formats[] = {{1, 1}, {1, 4}, {1, 16}, {3, 16}};
    for (auto [channels, bits] : formats) {
        CImage img;
        img.Create(channels, bits, 8, 8, 72, 72);
        CImageFile file;
        std::vector<uint8_t> jpeg;
        EXPECT_EQ(file.MakeJpeg(img, jpeg), 1) << channels * bits;
        EXPECT_TRUE(jpeg.empty());
    }
}

TEST(JpegHeader, BrokenJpegsAreNotTakenForPages) {
    CImage img;
    img.Create(1, 8, 16, 16, 72, 72);
    CImageFile file;
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(file.MakeJpeg(img, jpeg), 0);
    // One byte less cuts the end marker FF D9 in half.
    EXPECT_FALSE(platform::codecs::jpeg::ReadHeader(std::span(jpeg.data(), jpeg.size() - 1)));
    EXPECT_FALSE(platform::codecs::jpeg::ReadHeader(std::span(jpeg.data(), 20)));
    std::vector<uint8_t> junk(jpeg.size(), 0x55);
    // Start and end markers are right and everything between is filler, so looking at both ends is
    // not enough to accept the data.
    junk[0] = 0xFF, junk[1] = 0xD8, junk[junk.size() - 2] = 0xFF, junk.back() = 0xD9;
    EXPECT_FALSE(platform::codecs::jpeg::ReadHeader(junk));
    EXPECT_FALSE(platform::codecs::jpeg::ReadHeader({}));
}

}  // namespace
}  // namespace k470::panel
