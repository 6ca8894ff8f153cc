/*
 * Checks CImage by itself: how Create sizes and fills the pixel and palette blocks, how Clone
 * copies them, how Serialize stores and reloads them through a CArchive, and how Draw turns them
 * into a bitmap painted through QPainter. The tests build an image with Create, fill its blocks
 * through the raw pointers, then compare bytes, sizes or canvas pixels with values worked out by
 * hand. The drawing test calls Draw first and then reads the bitmap it built through GetInfo and
 * GetDisplayData.
 */
#include "common/archive/CArchive.h"
#include "panel/imagefiles/Image.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <climits>
#include <cstring>

namespace k470::panel {
namespace {

// One format with the block sizes Create must give it. Pixels are packed without row padding: 3 x
// 3 at 1 bit is 9 bits, so 2 bytes, and at 4 bits 36 bits, so 5 bytes. A palette entry takes 3
// bytes, so 4 bits give 16 x 3 = 48.
struct FormatCase {
    uint16_t channels, bits;
    int32_t w, h;
    size_t pixelBytes, paletteBytes;
};

TEST(CImage, CreateSizesEveryFormat) {
    const FormatCase cases[] = {
        {1, 1, 3, 3, 2, 6},  {1, 4, 3, 3, 5, 48},  {1, 8, 5, 3, 15, 768}, {1, 16, 5, 3, 30, 0},
        {3, 8, 5, 3, 45, 0}, {3, 16, 5, 3, 90, 0}, {3, 4, 5, 3, 0, 0},    {1, 1, 0, 3, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << "x" << c.bits << " " << c.w << "x" << c.h);
        CImage img;
        // Two of the cases get no pixel block and still return 1: three channels of 4 bits, and a
        // width of 0, which keeps its 6-byte palette. A result of 1 therefore does not promise
        // that GetPixels is non-null.
        EXPECT_EQ(img.Create(c.channels, c.bits, c.w, c.h, 300, 200), 1);
        EXPECT_EQ(img.GetPixelBytes(), c.pixelBytes);
        EXPECT_EQ(img.GetPixels() != nullptr, c.pixelBytes != 0);
        EXPECT_EQ(img.GetPalette() != nullptr, c.paletteBytes != 0);
        if (img.GetPalette()) {
            EXPECT_EQ(img.GetPaletteBytes(), c.paletteBytes);
        }
        EXPECT_EQ(img.GetXResolution(), 300);
        EXPECT_EQ(img.GetYResolution(), 200);
        // Blocks start known: pixels zero, palette the grey ramp of the depth.
        for (size_t i = 0; i < img.GetPixelBytes(); ++i) ASSERT_EQ(img.GetPixels()[i], 0);
        if (img.GetPalette()) {
            // At 8 bits this is 768 / 3 = 256 entries, so the last one starts at byte 765.
            const size_t entries = img.GetPaletteBytes() / 3;
            EXPECT_EQ(img.GetPalette()[0], 0);
            EXPECT_EQ(img.GetPalette()[(entries - 1) * 3], 255);
        }
    }
}

TEST(CImage, SizesBeyondMemoryGiveTheUsersText) {
    CImage img;
    try {
        // Six bytes a pixel times INT_MAX squared is about 2.8e19, more than a 64-bit size can
        // hold. A plain product would wrap to a smaller number, so the size has to be caught
        // before it reaches the allocation.
        img.Create(3, 16, INT_MAX, INT_MAX, 72, 72);
        FAIL() << "no exception";
    } catch (const ImageError& e) {
        EXPECT_STREQ(e.what(), "Create New Image: Out of Memory!");
    }
}

TEST(CImage, CloneCopiesEverythingAndRefusesUnknownFormats) {
    CImage img;
    // The two resolutions differ so that a copy which swaps them, or uses one for both, fails.
    img.Create(1, 8, 4, 2, 150, 151);
    for (size_t i = 0; i < img.GetPixelBytes(); ++i) img.GetPixels()[i] = uint8_t(i * 9);
    // Byte 5 belongs to entry 1, where the grey ramp holds 1. The odd value shows that Clone
    // copies the palette and does not build a new ramp.
    img.GetPalette()[5] = 77;
    img.SetId(42);
    img.SetValue(2.5);
    CRect r{1, 2, 3, 4};
    img.SetRect(&r);
    auto copy = img.Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetBitsPerPixel(), 8);
    EXPECT_EQ(copy->GetXResolution(), 150);
    EXPECT_EQ(copy->GetYResolution(), 151);
    EXPECT_EQ(0, std::memcmp(copy->GetPixels(), img.GetPixels(), img.GetPixelBytes()));
    EXPECT_EQ(0, std::memcmp(copy->GetPalette(), img.GetPalette(), 768));
    EXPECT_EQ(copy->GetId(), 42);
    EXPECT_EQ(copy->GetValue(), 2.5);
    EXPECT_EQ(*copy->GetRect(), r);

    CImage odd;
    // Create accepts this format without giving it pixels, but Clone answers null, so a caller has
    // to test the result.
    odd.Create(3, 4, 5, 5, 72, 72);
    EXPECT_EQ(odd.Clone(), nullptr);
}

// Replaces the zero pixels and the grey ramp, so that a block lost on the way cannot pass for one
// that was copied. The factor 31 is odd, so 256 bytes in a row all differ before the pattern
// repeats.
void fillPattern(CImage& img) {
    for (size_t i = 0; i < img.GetPixelBytes(); ++i) img.GetPixels()[i] = uint8_t(i * 31 + 7);
    if (img.GetPalette())
        for (size_t i = 0; i < img.GetPaletteBytes(); ++i) img.GetPalette()[i] = uint8_t(255 - i);
}

TEST(CImage, ArchiveRoundTripsEveryFormat) {
    const std::pair<uint16_t, uint16_t> formats[] = {{1, 1}, {1, 4}, {1, 8}, {1, 16}, {3, 8}, {3, 16}};
    for (auto [channels, bits] : formats) {
        SCOPED_TRACE(testing::Message() << channels << "x" << bits);
        CImage img;
        img.Create(channels, bits, 5, 3, 300, 600);
        fillPattern(img);
        img.SetId(-7);
        img.SetValue(-1.25);
        CRect r{-1, 2, 30, 40};
        img.SetRect(&r);
        CArchive store;
        img.Serialize(store);
        // The archive is a 48-byte header, then palette and pixels: 5 x 3 at 1 bit takes 48 + 6 +
        // 2 = 56 bytes. The pointer test multiplies the palette size away for formats that have no
        // palette.
        EXPECT_EQ(store.Data().size(),
                  48 + img.GetPaletteBytes() * (img.GetPalette() != nullptr) + img.GetPixelBytes());

        // An archive built from bytes loads, a default one stores, and the same Serialize serves
        // both directions.
        CArchive load(store.Data());
        CImage back;
        back.Serialize(load);
        EXPECT_EQ(load.Remaining(), 0u);
        EXPECT_EQ(back.GetChannels(), channels);
        EXPECT_EQ(back.GetBitsPerChannel(), bits);
        EXPECT_EQ(back.GetWidth(), 5);
        EXPECT_EQ(back.GetHeight(), 3);
        EXPECT_EQ(back.GetXResolution(), 300);
        EXPECT_EQ(back.GetYResolution(), 600);
        EXPECT_EQ(back.GetId(), -7);
        EXPECT_EQ(back.GetValue(), -1.25);
        EXPECT_EQ(*back.GetRect(), r);
        EXPECT_EQ(0, std::memcmp(back.GetPixels(), img.GetPixels(), img.GetPixelBytes()));
        if (img.GetPalette()) {
            EXPECT_EQ(0, std::memcmp(back.GetPalette(), img.GetPalette(), img.GetPaletteBytes()));
        }
    }
}

TEST(CImage, EightBitArchiveLayoutIsLittleEndian) {
    CImage img;
    // All bytes of these numbers and of the id below differ, so a swapped byte order or a swapped
    // pair of fields shows at once.
    img.Create(1, 8, 2, 1, 0x0102, 0x0304);
    img.SetId(0x11223344);
    CArchive store;
    img.Serialize(store);
    const auto& d = store.Data();
    ASSERT_EQ(d.size(), 48u + 768u + 2u);
    EXPECT_EQ(d[0], 0x44);
    EXPECT_EQ(d[3], 0x11);
    EXPECT_EQ(d[28], 8);  // bits per channel
    EXPECT_EQ(d[30], 1);  // channels
    EXPECT_EQ(d[32], 2);  // width
    EXPECT_EQ(d[36], 1);  // height
    EXPECT_EQ(d[40], 0x02);
    EXPECT_EQ(d[41], 0x01);
    EXPECT_EQ(d[44], 0x04);
}

TEST(CImage, DamagedArchiveLeavesTheImageAlone) {
    CImage img;
    img.Create(3, 8, 4, 4, 72, 72);
    fillPattern(img);
    CArchive store;
    img.Serialize(store);
    std::vector<uint8_t> bytes = store.Data();

    // Every truncation, and a size field claiming far more than the archive holds.
    std::vector<std::vector<uint8_t>> damaged;
    // The archive is 48 + 48 = 96 bytes, so the cuts run from 0 to 95 and fall in the header as
    // well as in the pixels.
    for (size_t n = 0; n < bytes.size(); n += 5) damaged.emplace_back(bytes.begin(), bytes.begin() + long(n));
    auto huge = bytes;
    huge[32] = huge[33] = huge[34] = 0xFF;
    // The top byte 0x7F keeps the sign bit clear: the width becomes 0x7FFFFFFF, a huge positive
    // number and not a negative one.
    huge[35] = 0x7F;
    damaged.push_back(huge);

    for (const auto& d : damaged) {
        CImage target;
        // The target differs from the archived image in depth, size and first pixel, so a load
        // that changes it before failing is seen below.
        target.Create(1, 8, 2, 2, 10, 10);
        target.GetPixels()[0] = 99;
        CArchive load(d);
        EXPECT_THROW(target.Serialize(load), ArchiveError) << d.size();
        EXPECT_EQ(target.GetBitsPerPixel(), 8);
        EXPECT_EQ(target.GetWidth(), 2);
        EXPECT_EQ(target.GetPixels()[0], 99);
    }
}

TEST(CImage, DrawBuildsTheBitmapAndPaintsTheRectangle) {
    // 16-bit grey: an 8-bit bitmap with a grey ramp from the high bytes.
    CImage grey;
    grey.Create(1, 16, 3, 2, 7874, 7874);
    uint8_t* p = grey.GetPixels();
    // Samples are stored low byte first, and the bitmap keeps the high byte: 0x1234 shows as 0x12
    // and 0xC0FF as 0xC0.
    const uint16_t samples[6] = {0x0000, 0x8000, 0xFFFF, 0x1234, 0x4000, 0xC0FF};
    for (int i = 0; i < 6; ++i) {
        p[2 * i] = uint8_t(samples[i]);
        p[2 * i + 1] = uint8_t(samples[i] >> 8);
    }
    QImage canvas(3, 2, QImage::Format_RGB32);
    // Blue has a grey value of 39, so a pixel that Draw leaves out matches none of the expected
    // values, not even the black one.
    canvas.fill(Qt::blue);
    {
        QPainter painter(&canvas);
        EXPECT_EQ(grey.Draw(painter, QRect(0, 0, 3, 2), QRect(0, 0, 3, 2)), 1);
    }
    const uint8_t* info = grey.GetInfo();
    EXPECT_EQ(info[14], 8);                     // bit count
    // 7874 is 0x1EC2, which fits the two low bytes read here: 0xC2 first, then 0x1E.
    EXPECT_EQ(info[24] | info[25] << 8, 7874);  // resolution as it stands
    EXPECT_EQ(info[40 + 4 * 200], 200);         // grey ramp entry
    EXPECT_EQ(qGray(canvas.pixel(0, 0)), 0x00);
    EXPECT_EQ(qGray(canvas.pixel(1, 0)), 0x80);
    EXPECT_EQ(qGray(canvas.pixel(2, 0)), 0xFF);
    EXPECT_EQ(qGray(canvas.pixel(0, 1)), 0x12);
    EXPECT_EQ(qGray(canvas.pixel(2, 1)), 0xC0);

    // 48-bit: a 24-bit bitmap, display rows bottom-up in blue-green-red order.
    CImage colour;
    colour.Create(3, 16, 1, 2, 72, 72);
    uint8_t* c = colour.GetPixels();
    // A pixel takes 6 bytes, low byte first within each channel. Red's high byte is therefore at
    // 1, and row 1 starts at 6 with its blue high byte at 6 + 5 = 11.
    c[1] = 0xF0;   // row 0 red high byte
    c[11] = 0x0F;  // row 1 blue high byte
    QImage canvas2(1, 2, QImage::Format_RGB32);
    {
        QPainter painter(&canvas2);
        colour.Draw(painter, QRect(0, 0, 1, 2), QRect(0, 0, 1, 2));
    }
    EXPECT_EQ(colour.GetInfo()[14], 24);
    ASSERT_EQ(colour.GetDisplayData().size(), 8u);  // rows of 3 bytes padded to 4
    EXPECT_EQ(colour.GetDisplayData()[0], 0x0F);    // bottom row first, blue byte first
    EXPECT_EQ(colour.GetDisplayData()[4], 0x00);
    EXPECT_EQ(colour.GetDisplayData()[6], 0xF0);
    EXPECT_EQ(canvas2.pixel(0, 0), qRgb(0xF0, 0, 0));
    EXPECT_EQ(canvas2.pixel(0, 1), qRgb(0, 0, 0x0F));

    // 1-bit through its palette, 4-bit through its sixteen colours.
    CImage bits;
    bits.Create(1, 1, 3, 1, 72, 72);
    // The leftmost pixel is the highest bit. Index 1 is green in the palette below, so the row
    // shows green, red, green.
    bits.GetPixels()[0] = 0xA0;  // 1 0 1
    const uint8_t pal[6] = {255, 0, 0, 0, 255, 0};
    std::memcpy(bits.GetPalette(), pal, 6);
    QImage canvas3(3, 1, QImage::Format_RGB32);
    {
        QPainter painter(&canvas3);
        bits.Draw(painter, QRect(0, 0, 3, 1), QRect(0, 0, 3, 1));
    }
    EXPECT_EQ(canvas3.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(canvas3.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(canvas3.pixel(2, 0), qRgb(0, 255, 0));

    CImage nibbles;
    nibbles.Create(1, 4, 3, 1, 72, 72);
    // The high nibble is the left pixel: 0x0F holds indices 0 and 15, and 0x70 starts with 7. The
    // sixteen greys are 17 apart, which gives 0, 255 and 119.
    nibbles.GetPixels()[0] = 0x0F;
    nibbles.GetPixels()[1] = 0x70;
    QImage canvas4(3, 1, QImage::Format_RGB32);
    {
        QPainter painter(&canvas4);
        nibbles.Draw(painter, QRect(0, 0, 3, 1), QRect(0, 0, 3, 1));
    }
    EXPECT_EQ(qGray(canvas4.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(canvas4.pixel(1, 0)), 255);
    EXPECT_EQ(qGray(canvas4.pixel(2, 0)), 7 * 17);
}

}  // namespace
}  // namespace k470::panel
