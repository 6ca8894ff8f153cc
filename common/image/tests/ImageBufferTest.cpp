/*
 * Pins down the behaviour of CImageBuffer through its public calls: a test creates an image,
 * writes raw bytes into it, then reads back sizes, ownership or a prepared display bitmap. Stored
 * pixels run as one continuous stream without padding between rows, while display rows are
 * bottom-up and padded to four bytes, so the display tests compute positions in both layouts.
 * Create comes first, and its result is mostly checked with ASSERT so that a failed allocation
 * ends the test before the pixel pointer is used.
 */
#include "common/image/CImageBuffer.h"
#include "common/image/ByteOrder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

using namespace k470::image;

namespace {

// Sets pixel i of a 1-bit stream.
void SetBit(uint8_t* p, size_t i, bool on) {
    // The highest bit is the leftmost pixel: pixel 13 is byte 1, mask 0x04.
    if (on)
        p[i / 8] |= uint8_t(0x80 >> (i % 8));
    else
        p[i / 8] &= uint8_t(~(0x80 >> (i % 8)));
}
bool GetBit(const uint8_t* p, size_t i) { return p[i / 8] & (0x80 >> (i % 8)); }

}  // namespace

TEST(ImageBuffer, CreateSizesEveryFormatAndZeroesIt) {
    struct Case {
        uint16_t ch, bits;
        int w, h;
        size_t bytes;
        // Counted in entries of three bytes; 0 means GetPalette must return null.
        int palette;
    };
    // Sizes round up once for the whole image, not per row: 13 x 3 one-bit pixels are 39 bits, so
    // 5 bytes, where padded rows would take 6.
    const Case cases[] = {
        {1, 1, 13, 3, 5, 2},  {1, 4, 5, 3, 8, 16}, {1, 8, 7, 2, 14, 256},
        {1, 16, 7, 2, 28, 0}, {3, 8, 7, 2, 42, 0}, {3, 16, 7, 2, 84, 0},
    };
    for (const auto& c : cases) {
        CImageBuffer img;
        ASSERT_EQ(img.Create(c.ch, c.bits, c.w, c.h, 300, 200), 1);
        EXPECT_EQ(img.GetPixelBytes(), c.bytes);
        EXPECT_EQ(img.GetPalette() != nullptr, c.palette != 0);
        for (size_t i = 0; i < c.bytes; ++i) ASSERT_EQ(img.GetPixels()[i], 0);
        for (int i = 0; i < c.palette * 3; ++i) ASSERT_EQ(img.GetPalette()[i], 0);
        EXPECT_EQ(img.GetXResolution(), 300);
        EXPECT_EQ(img.GetYResolution(), 200);
    }
}

TEST(ImageBuffer, CreateRefusesNonFormatsAndImpossibleSizes) {
    CImageBuffer img;
    EXPECT_EQ(img.Create(2, 16, 4, 4, 0, 0), 0);  // product 32
    EXPECT_EQ(img.GetPixels(), nullptr);
    EXPECT_EQ(img.Create(3, 8, 0, 4, 0, 0), 0);
    EXPECT_EQ(img.Create(3, 8, 4, -1, 0, 0), 0);
    EXPECT_EQ(img.GetPixels(), nullptr);
    // w x h x 6 does not fit 64 bits.
    EXPECT_FALSE(PixelBlockBytes(48, INT_MAX, INT_MAX).has_value());
    // A real 4800 dpi A4 scan passes 2^31 pixels: the size must be exact, not wrapped.
    EXPECT_EQ(*PixelBlockBytes(48, 40800, 56100), size_t(40800) * 56100 * 6);
    // The cast comes before the multiplication because 40800 * 56100 = 2,288,880,000 would
    // overflow an int.
    EXPECT_EQ(*PixelBlockBytes(1, 40800, 56100), size_t(40800) * 56100 / 8);
}

TEST(ImageBuffer, RecreateReleasesThePalette) {
    CImageBuffer img;
    ASSERT_EQ(img.Create(1, 1, 8, 8, 0, 0), 1);
    EXPECT_NE(img.GetPalette(), nullptr);
    // The same object goes from a palette format to 24-bit colour, so a palette left from the
    // first Create would show here.
    ASSERT_EQ(img.Create(3, 8, 8, 8, 0, 0), 1);
    EXPECT_EQ(img.GetPalette(), nullptr);
}

TEST(ImageBuffer, HeadroomSitsInFrontOfThePixelsAndGoesWithTheBlock) {
    CImageBuffer img;
    ASSERT_EQ(img.CreateWithHeadroom(40, 3, 8, 4, 3, 300, 300), 1);
    EXPECT_EQ(img.GetHeadroom(), 40u);
    EXPECT_EQ(img.GetPixelBytes(), 36u);
    for (size_t i = 0; i < 36; ++i) ASSERT_EQ(img.GetPixels()[i], 0);
    for (size_t i = 0; i < 36; ++i) img.GetPixels()[i] = uint8_t(i + 1);
    // Whole block: the headroom, then the pixels where they were.
    uint8_t* pixels = img.GetPixels();
    // Ownership passes to the test, which must free the block's start; the pixel pointer lies 40
    // bytes inside the allocation and cannot be passed to free.
    uint8_t* block = img.ReleaseBlock();
    EXPECT_EQ(block + 40, pixels);
    EXPECT_EQ(img.GetPixels(), nullptr);
    EXPECT_EQ(img.GetHeadroom(), 0u);
    std::free(block);
    // The pixel block alone: the pixels move to the block's start, as a caller of a plain block expects
    // (geometry reallocates it, then hands it back).
    ASSERT_EQ(img.CreateWithHeadroom(1064, 1, 8, 5, 2, 300, 300), 1);
    for (size_t i = 0; i < 10; ++i) img.GetPixels()[i] = uint8_t(200 + i);
    uint8_t* own = img.ReleasePixels();
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(own[i], 200 + i);
    // The image takes the block back, which is why the test does not free it.
    ASSERT_EQ(img.TakePixels(own, 5, 2, 300, 300), 1);
    EXPECT_EQ(img.GetHeadroom(), 0u);
    EXPECT_EQ(img.GetPixels()[9], 209);
}

TEST(ImageBuffer, CloneCopiesEverything) {
    CImageBuffer img;
    ASSERT_EQ(img.Create(1, 1, 5, 3, 72, 96), 1);  // 15 bits: the last byte is partial
    // Byte 1 holds pixels 8 to 14 in its top seven bits; 0xFE sets them all and leaves the unused
    // last bit clear.
    img.GetPixels()[1] = 0xFE;
    img.GetPalette()[3] = 255;
    auto c = img.Clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetWidth(), 5);
    EXPECT_EQ(c->GetXResolution(), 72);
    EXPECT_EQ(c->GetYResolution(), 96);
    EXPECT_EQ(c->GetPixels()[1], 0xFE);
    EXPECT_EQ(c->GetPalette()[3], 255);
    CImageBuffer none;
    // Refused, so there are no pixels to clone.
    none.Create(2, 16, 2, 2, 0, 0);
    EXPECT_EQ(none.Clone(), nullptr);
}

TEST(ImageBuffer, DisplayOfOneBitRectangleAtAnyBitOffset) {
    CImageBuffer img;
    ASSERT_EQ(img.Create(1, 1, 13, 4, 300, 300), 1);
    // Pattern: pixel (x, y) is on when (x + 2y) % 3 == 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 13; ++x) SetBit(img.GetPixels(), size_t(y) * 13 + size_t(x), (x + 2 * y) % 3 == 0);
    // Right and bottom are exclusive: columns 3 to 9 of rows 1 and 2. Row 1 starts at bit 13 + 3 =
    // 16, on a byte boundary, and row 2 at bit 26 + 3 = 29, inside a byte, so both the aligned and
    // the shifted copy are covered.
    ASSERT_EQ(img.PrepareDisplay({3, 1, 10, 3}), 1);
    const auto& bits = img.GetDisplayBits();
    ASSERT_EQ(bits.size(), 8u);  // two rows of 4 bytes
    for (int row = 0; row < 2; ++row) {
        const int y = 2 - row;  // bottom-up
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(GetBit(bits.data() + 4 * row, size_t(x)), (x + 3 + 2 * y) % 3 == 0) << row << "," << x;
    }
    // Offsets follow BITMAPINFOHEADER: size 0, width 4, height 8, bit count 14, horizontal
    // resolution 24. A positive height marks the rows as bottom-up.
    const uint8_t* h = img.GetDisplayHeader().data();
    EXPECT_EQ(getU32(h), 40u);
    EXPECT_EQ(getU32(h + 4), 7u);
    EXPECT_EQ(getU32(h + 8), 2u);
    EXPECT_EQ(getU16(h + 14), 1);
    EXPECT_EQ(getU32(h + 24), 300u);  // dots per inch, unconverted
}

TEST(ImageBuffer, DisplayOfFourBitOddWidthStartsWithTheHighNibble) {
    CImageBuffer img;
    ASSERT_EQ(img.Create(1, 4, 5, 2, 0, 0), 1);
    // Nibble stream 0..9: row 1 starts at nibble 5, a low nibble.
    for (int i = 0; i < 10; ++i) img.GetPixels()[i / 2] |= uint8_t((i & 1) ? i : i << 4);
    img.GetPalette()[3 * 9 + 0] = 10;  // palette entry 9: R=10 G=20 B=30
    img.GetPalette()[3 * 9 + 1] = 20;
    img.GetPalette()[3 * 9 + 2] = 30;
    ASSERT_EQ(img.PrepareDisplay({1, 0, 4, 2}), 1);
    const auto& bits = img.GetDisplayBits();
    ASSERT_EQ(bits.size(), 8u);
    EXPECT_EQ(bits[0], 0x67);  // bottom row (row 1) first: nibbles 6, 7, 8
    EXPECT_EQ(bits[1] >> 4, 8);
    // Row 0 starts at nibble 1, a low one, so 0x12 is joined from two source bytes.
    EXPECT_EQ(bits[4], 0x12);
    EXPECT_EQ(bits[5] >> 4, 3);
    const uint8_t* table = img.GetDisplayHeader().data() + 40;
    // Four bytes per entry, so entry 9 starts at 36.
    EXPECT_EQ(table[36], 30);  // blue, green, red, 0
    EXPECT_EQ(table[37], 20);
    EXPECT_EQ(table[38], 10);
}

TEST(ImageBuffer, DisplayShowsHighBytesAndSwapsToBgr) {
    CImageBuffer img;
    ASSERT_EQ(img.Create(3, 16, 2, 2, 0, 0), 1);
    auto* p = reinterpret_cast<uint16_t*>(img.GetPixels());
    // The low byte 0x55 must not reach the display; sample 6 is 0x7055 and shows as 0x70.
    for (int i = 0; i < 12; ++i) p[i] = uint16_t((i + 1) * 0x1000 + 0x55);
    ASSERT_EQ(img.PrepareDisplay({0, 0, 2, 2}), 1);
    const auto& bits = img.GetDisplayBits();
    ASSERT_EQ(bits.size(), 16u);  // stride 8
    // Bottom row (row 1: samples 6..11) first, each pixel B G R.
    const uint8_t row0[6] = {0x90, 0x80, 0x70, 0xC0, 0xB0, 0xA0};
    // Two pixels fill 6 of the 8 stride bytes; the padding is not compared.
    EXPECT_EQ(0, std::memcmp(bits.data(), row0, 6));
    EXPECT_EQ(getU16(img.GetDisplayHeader().data() + 14), 24);
    EXPECT_EQ(getU32(img.GetDisplayHeader().data() + 20), 16u);

    CImageBuffer grey;
    ASSERT_EQ(grey.Create(1, 16, 3, 1, 0, 0), 1);
    auto* g = reinterpret_cast<uint16_t*>(grey.GetPixels());
    // The high byte is taken without rounding, which would give 0x13.
    g[0] = 0x12FF;
    g[1] = 0x3400;
    g[2] = 0xFFFF;
    ASSERT_EQ(grey.PrepareDisplay({0, 0, 3, 1}), 1);
    EXPECT_EQ(grey.GetDisplayBits()[0], 0x12);
    EXPECT_EQ(grey.GetDisplayBits()[2], 0xFF);
    // 16-bit grey has no palette of its own, so the display header carries a generated one.
    EXPECT_EQ(grey.GetDisplayColourEntries(), 256);
    EXPECT_EQ(grey.GetDisplayHeader()[40 + 4 * 200], 200);  // grey ramp
}

TEST(ImageBuffer, DisplayClipsAndIgnoresEmptyRectangles) {
    CImageBuffer img;
    ASSERT_EQ(img.Create(1, 8, 4, 4, 0, 0), 1);
    // Left equals right, so the rectangle is empty and no bits are produced.
    EXPECT_EQ(img.PrepareDisplay({2, 2, 2, 3}), 0);
    EXPECT_TRUE(img.GetDisplayBits().empty());
    EXPECT_EQ(img.PrepareDisplay({-5, -5, 100, 2}), 1);  // clipped to (0,0)-(4,2)
    EXPECT_EQ(getU32(img.GetDisplayHeader().data() + 4), 4u);
    EXPECT_EQ(getU32(img.GetDisplayHeader().data() + 8), 2u);
    CImageBuffer none;
    EXPECT_EQ(none.PrepareDisplay({0, 0, 1, 1}), 0);
}

TEST(ImageBuffer, FlipRowsLeavesASingleRowAndSwapsTwo) {
    uint8_t one[4] = {1, 2, 3, 4};
    CImageBuffer::FlipRows(one, 4, 1);
    EXPECT_EQ(one[0], 1);
    uint8_t two[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    // Swaps in place, with a row length of 4 bytes.
    CImageBuffer::FlipRows(two, 4, 2);
    EXPECT_EQ(two[0], 2);
    EXPECT_EQ(two[4], 1);
}
