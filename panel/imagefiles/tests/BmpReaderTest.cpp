/*
 * Checks that CImageFile turns a BMP into the right CImage, refuses a damaged one without touching
 * the caller's image, and tells file types apart. makeBmp lays out a file byte by byte from a
 * function giving the value at (x, y), and pixelAt reads the same coordinate back from the decoded
 * image, so a test compares the two without knowing about row order or padding. Further input
 * comes from stored fixtures and from the project's own BMP writer. The refusal tests start from
 * one valid file and damage a copy of it, so the damage is what gets it refused.
 */
#include "panel/imagefiles/ImageFile.h"

#include "OracleTools.h"

#include "common/image/CImageBuffer.h"
#include "common/image/CImageFileCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace k470::panel {
namespace {

// Stores the low 16 bits, low byte first, as BMP fields are kept; higher bits are dropped, which
// lets put32 pass v >> 16 directly. There is no bounds check: at + 1 must already lie inside the
// vector.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A BMP as a plain writer makes it: 40-byte header, colour table, bottom-up rows padded to 4.
// value(x, y) is the index (1, 4, 8 bits) or 0xRRGGBB (24 bits) of image pixel (x, y), y from the top.
std::vector<uint8_t> makeBmp(int w, int h, int bpp, int tableEntries, const std::function<uint32_t(int, int)>& value) {
    // Rounds the row's bits up to whole 32-bit units: 33 pixels of 1 bit give (33 + 31) / 32 * 4 =
    // 8 bytes, 3 pixels of 24 bits give 12.
    const size_t stride = (size_t(w) * bpp + 31) / 32 * 4;
    // The 14-byte file header and the 40-byte info header make 54; the colour table follows at 4
    // bytes an entry, so 256 entries put the pixels at 1078.
    const size_t offset = 54 + size_t(tableEntries) * 4;
    // Zero fill matters twice: the compression field at byte 30 is never set and so reads as
    // uncompressed, and the 1- and 4-bit cases below OR their pixels into clear bytes.
    std::vector<uint8_t> b(offset + stride * size_t(h), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, uint32_t(offset));
    put32(b, 14, 40);
    put32(b, 18, uint32_t(w));
    put32(b, 22, uint32_t(h));
    put16(b, 26, 1);
    put16(b, 28, uint32_t(bpp));
    // Pixels per metre: 7874 * 0.0254 is about 200 dpi across and 3937 about 100 down. The two
    // differ so that swapped axes would show.
    put32(b, 38, 7874);
    put32(b, 42, 3937);
    put32(b, 46, bpp <= 8 ? uint32_t(tableEntries) : 0);
    // Each channel follows its own formula, so a swapped channel order shows in the palette
    // checks. Entry 11 is blue 33, green 55, red 244; the fourth byte stays 0.
    for (int i = 0; i < tableEntries; ++i) {
        b[54 + i * 4 + 0] = uint8_t(i * 3);    // blue
        b[54 + i * 4 + 1] = uint8_t(i * 5);    // green
        b[54 + i * 4 + 2] = uint8_t(255 - i);  // red
    }
    for (int y = 0; y < h; ++y) {
        // Image row 0 goes last in the file: with h = 3, y = 0 lands in file row 2.
        uint8_t* row = b.data() + offset + size_t(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = value(x, y);
            switch (bpp) {
                // The leftmost pixel takes the top bit; in the 4-bit case below an even x takes
                // the high nibble.
                case 1: row[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
                case 4: row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
                case 8: row[x] = uint8_t(v); break;
                case 24:
                    // The file holds blue first, so the low byte of 0xRRGGBB is written first.
                    row[3 * x] = uint8_t(v);
                    row[3 * x + 1] = uint8_t(v >> 8);
                    row[3 * x + 2] = uint8_t(v >> 16);
                    break;
            }
        }
        // Padding bytes hold junk in the wild; the reader must not let it into the image.
        for (size_t i = (size_t(w) * bpp + 7) / 8; i < stride; ++i) row[i] = 0xA5;
        // The loop above starts at the first byte with no pixel in it; this sets the spare low
        // bits of the byte the row ends in. For 3 pixels of 1 bit that is 0xFF >> 3 = 0x1F in byte
        // 0.
        if (bpp < 8 && (w * bpp) % 8) row[(size_t(w) * bpp) / 8] |= uint8_t(0xFF >> ((w * bpp) % 8));
    }
    return b;
}

// Pixel (x, y) of a CImage in its continuous layouts.
uint32_t pixelAt(const CImage& img, int x, int y) {
    // Rows follow each other with no padding, so i counts pixels from the start of the image and a
    // row may begin inside a byte. In a 3-pixel-wide 1-bit image, pixel (0, 1) has i = 3 and sits
    // in bit 4 of byte 0.
    const size_t i = size_t(y) * size_t(img.GetWidth()) + size_t(x);
    const uint8_t* p = img.GetPixels();
    switch (img.GetBitsPerPixel()) {
        case 1: return (p[i / 8] >> (7 - i % 8)) & 1;
        case 4: return (i % 2) ? (p[i / 2] & 15) : (p[i / 2] >> 4);
        case 8: return p[i];
        case 24: return uint32_t(p[3 * i]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i + 2];
    }
    // An unexpected depth gives a value that no pixel of up to 24 bits can equal, so the
    // comparison fails.
    return 0xFFFFFFFF;
}

uint32_t pattern(int x, int y) { return uint32_t(x * 7 + y * 13 + (x * y) % 5); }

TEST(ReadBmp, EveryDepthAndAwkwardWidthReadsBack) {
    struct Case {
        int bpp, tableEntries;
        uint32_t mask;
    };
    const Case cases[] = {{1, 2, 1}, {4, 16, 15}, {8, 256, 255}, {24, 0, 0xFFFFFF}};
    for (const auto& c : cases) {
        // Widths on both sides of a byte boundary, plus 33, where a 1-bit file row needs a second
        // 4-byte unit.
        for (int w : {1, 3, 7, 8, 9, 16, 17, 33}) {
            for (int h : {1, 2, 5}) {
                SCOPED_TRACE(testing::Message() << c.bpp << " bits " << w << "x" << h);
                // The unsigned product wraps modulo 2^32; the shift takes bits from higher up and
                // the mask cuts them to the depth, so a value always fits its pixel.
                const auto value = [&](int x, int y) { return (pattern(x, y) * 2654435761u >> 7) & c.mask; };
                const auto bmp = makeBmp(w, h, c.bpp, c.tableEntries, value);
                CImageFile file;
                std::unique_ptr<CImage> img;
                ASSERT_EQ(file.ReadBmp(bmp, img), 0);
                ASSERT_TRUE(img);
                EXPECT_EQ(img->GetBitsPerPixel(), c.bpp);
                EXPECT_EQ(img->GetChannels(), c.bpp == 24 ? 3 : 1);
                EXPECT_EQ(img->GetWidth(), w);
                EXPECT_EQ(img->GetHeight(), h);
                // 7874 and 3937 pels per metre.
                EXPECT_EQ(img->GetXResolution(), 200);
                EXPECT_EQ(img->GetYResolution(), 100);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) ASSERT_EQ(pixelAt(*img, x, y), value(x, y)) << x << "," << y;
                // The stream ends with the last pixel: spare bits of the last byte stay clear.
                if (c.bpp < 8 && (size_t(w) * h * c.bpp) % 8) {
                    // For 3 x 5 pixels of 1 bit, 15 % 8 = 7 bits are used and the mask 0xFF >> 7
                    // tests only bit 0.
                    const unsigned used = unsigned((size_t(w) * h * c.bpp) % 8);
                    EXPECT_EQ(img->GetPixels()[img->GetPixelBytes() - 1] & (0xFF >> used), 0);
                }
                // The file's blue, green, red order must come out as red, green, blue. For entry
                // 255 that is 0, 1275 % 256 = 251 and 765 % 256 = 253.
                if (c.tableEntries) {
                    const uint8_t* pal = img->GetPalette();
                    const int last = c.tableEntries - 1;
                    EXPECT_EQ(pal[last * 3 + 0], uint8_t(255 - last));
                    EXPECT_EQ(pal[last * 3 + 1], uint8_t(last * 5));
                    EXPECT_EQ(pal[last * 3 + 2], uint8_t(last * 3));
                }
            }
        }
    }
}

TEST(ReadBmp, ContinuousStreamsMatchTheLayout) {
    CImageFile file;
    std::unique_ptr<CImage> img;
    // 1 bit, 3 x 3, all set: row 0 in bits 7-5, row 1 in 4-2, row 2 in 1-0 and bit 7 of byte 1.
    ASSERT_EQ(file.ReadBmp(makeBmp(3, 3, 1, 2, [](int x, int y) { return uint32_t(y == 1 || x == 2); }), img), 0);
    ASSERT_EQ(img->GetPixelBytes(), 2u);
    // Row 1 and column 2 are set, so the rows 001, 111 and 001 join into 00111100 1; the ninth
    // pixel opens the second byte and the rest of it is clear.
    EXPECT_EQ(img->GetPixels()[0], 0b00111100);
    EXPECT_EQ(img->GetPixels()[1], 0b10000000);
    // 4 bits, 3 x 2: nibbles 1 2 3 / 4 5 6.
    ASSERT_EQ(file.ReadBmp(makeBmp(3, 2, 4, 16, [](int x, int y) { return uint32_t(1 + x + 3 * y); }), img), 0);
    ASSERT_EQ(img->GetPixelBytes(), 3u);
    // Pixel 3, the last of row 0, shares byte 1 with pixel 4 of the next row, although the file
    // starts that row on a new 4-byte unit.
    EXPECT_EQ(img->GetPixels()[0], 0x12);
    EXPECT_EQ(img->GetPixels()[1], 0x34);
    EXPECT_EQ(img->GetPixels()[2], 0x56);
}

TEST(ReadBmp, ShortColourTableGivesA256EntryPalette) {
    CImageFile file;
    std::unique_ptr<CImage> img;
    ASSERT_EQ(file.ReadBmp(makeBmp(4, 2, 8, 16, [](int x, int) { return uint32_t(x); }), img), 0);
    // 256 entries of 3 bytes, though the file's table has only 16; entry 15 has red 255 - 15 =
    // 240.
    ASSERT_EQ(img->GetPaletteBytes(), 768u);
    EXPECT_EQ(img->GetPalette()[15 * 3], 240);
    // Entries the file does not have are black, never bytes of the pixel data.
    for (int i = 16 * 3; i < 768; ++i) ASSERT_EQ(img->GetPalette()[i], 0) << i;
    EXPECT_EQ(pixelAt(*img, 3, 1), 3u);
}

TEST(ReadBmp, TopDownRowsAreHonoured) {
    const auto value = [](int x, int y) { return uint32_t(x * 40 + y); };
    auto bmp = makeBmp(5, 3, 8, 256, value);
    // Turn the bottom-up file into a top-down one.
    const size_t stride = 8;
    std::vector<uint8_t> flipped(bmp);
    for (int r = 0; r < 3; ++r)
        std::memcpy(&flipped[54 + 1024 + r * stride], &bmp[54 + 1024 + (2 - r) * stride], stride);
    // A negative height marks the rows as top-down; the image must still report 3. Without this
    // edit the flipped rows would read back upside down.
    put32(flipped, 22, uint32_t(-3));
    CImageFile file;
    std::unique_ptr<CImage> img;
    ASSERT_EQ(file.ReadBmp(flipped, img), 0);
    EXPECT_EQ(img->GetHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(pixelAt(*img, x, y), value(x, y));
}

TEST(ReadBmp, BadFilesAreRefusedWithTheMessage) {
    // 9 pixels pad to 12 bytes a row, so the file is 1078 + 4 * 12 = 1126 bytes.
    const auto good = makeBmp(9, 4, 8, 256, [](int x, int y) { return uint32_t(x + y); });
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // Each edit patches one part of the header or the length: pixel offset at 10, header size at
    // 14, width at 18, height at 22, depth at 28, compression at 30, colour count at 46. The
    // wrapping offset is chosen because 0xFFFFFFF0 + 48 is 32 in 32-bit arithmetic, which would
    // pass a naive end check. The most negative height has no positive 32-bit counterpart.
    const std::pair<const char*, Edit> cases[] = {
        {"16-bit", [](auto& b) { put16(b, 28, 16); }},
        {"32-bit", [](auto& b) { put16(b, 28, 32); }},
        {"0-bit", [](auto& b) { put16(b, 28, 0); }},
        {"run-length", [](auto& b) { put32(b, 30, 1); }},
        {"bit fields", [](auto& b) { put32(b, 30, 3); }},
        {"not BM", [](auto& b) { b[0] = 'X'; }},
        {"core header", [](auto& b) { put32(b, 14, 12); }},
        {"header past end", [](auto& b) { put32(b, 14, 0x7FFFFFFF); }},
        {"offset past end", [](auto& b) { put32(b, 10, uint32_t(b.size())); }},
        {"offset wraps", [](auto& b) { put32(b, 10, 0xFFFFFFF0); }},
        {"offset in header", [](auto& b) { put32(b, 10, 20); }},
        {"zero width", [](auto& b) { put32(b, 18, 0); }},
        {"negative width", [](auto& b) { put32(b, 18, uint32_t(-9)); }},
        {"zero height", [](auto& b) { put32(b, 22, 0); }},
        {"most negative height", [](auto& b) { put32(b, 22, 0x80000000); }},
        {"huge width", [](auto& b) { put32(b, 18, 0x7FFFFFFF); }},
        {"huge height", [](auto& b) { put32(b, 22, 0x7FFFFFFF); }},
        {"huge both",
         [](auto& b) {
             // A row rounds up to 2^31 bytes, so the pixel data comes to about 2^62 bytes, far
             // beyond 32-bit arithmetic.
             put32(b, 18, 0x7FFFFFFF);
             put32(b, 22, 0x7FFFFFFF);
         }},
        {"one row short", [](auto& b) { b.resize(b.size() - 1); }},
        {"table too long", [](auto& b) { put32(b, 46, 257); }},
        {"table past end",
         [](auto& b) {
             // A 1 x 1 image needs just 4 bytes at offset 54, so the pixels alone would fit. The
             // colour count is still 256, and its 1024 bytes do not fit in the 100 left after the
             // headers.
             b.resize(54 + 100);
             put32(b, 10, 54);
             put32(b, 22, 1);
             put32(b, 18, 1);
         }},
    };
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        // A fresh copy for each case keeps one edit from leaking into the next.
        auto bad = good;
        edit(bad);
        CImageFile file;
        // Starts with a real image, since a null pointer could not show that a failed read leaves
        // the caller's image in place.
        auto keep = std::make_unique<CImage>();
        CImage* before = keep.get();
        EXPECT_EQ(file.ReadBmp(bad, keep), 1);
        EXPECT_EQ(keep.get(), before);  // the caller's pointer is not touched
        EXPECT_EQ(file.GetLastError(), "Can not open this BMP format");
    }
    // Every truncation of a valid file.
    for (size_t n = 0; n < good.size(); ++n) {
        CImageFile file;
        std::unique_ptr<CImage> img;
        // The last length, 1125, loses only a padding byte of the final file row, and even that is
        // refused.
        ASSERT_EQ(file.ReadBmp(std::span(good.data(), n), img), 1) << n;
        ASSERT_FALSE(img);
    }
    CImageFile file;
    std::unique_ptr<CImage> img;
    // Takes the path overload, which fails while loading the file, before any decoding.
    EXPECT_EQ(file.ReadBmp(std::filesystem::path("/nonexistent/page.bmp"), img), 1);
}

TEST(ReadBmp, KeepPaletteClearExpandsEightBitToRgb) {
    CImageFile file;
    file.SetKeepPalette(0);
    std::unique_ptr<CImage> img;
    // The two pixels have indices 10 and 11; with the palette not kept, ReadBmp replaces each
    // index by its three palette bytes.
    ASSERT_EQ(file.ReadBmp(makeBmp(2, 1, 8, 256, [](int x, int) { return uint32_t(10 + x); }), img), 0);
    EXPECT_EQ(img->GetBitsPerPixel(), 24);
    // Entry 11: red 255 - 11, green 55, blue 33.
    EXPECT_EQ(pixelAt(*img, 1, 0), uint32_t(244 << 16 | 55 << 8 | 33));
}

std::filesystem::path data(const char* name) { return std::filesystem::path(K470_IMAGEFILES_TEST_DATA) / name; }

TEST(ReadBmp, FilesFromAnIndependentWriter) {
    // Patterns as the fixture generator made them (13 x 7).
    const auto grey = [](int x, int y) { return uint32_t((x * 7 + y * 13) % 256); };
    const auto bit = [](int x, int y) { return uint32_t((x + 2 * y) % 3 == 0); };
    const auto rgb = [](int x, int y) {
        return uint32_t((x * 5) % 256) << 16 | uint32_t((y * 9) % 256) << 8 | uint32_t(((x + y) * 3) % 256);
    };
    struct Case {
        const char* file;
        int bpp;
        std::function<uint32_t(int, int)> value;
    };
    const Case cases[] = {{"pillow_1bit.bmp", 1, bit},
                          {"pillow_8bit.bmp", 8, grey},
                          {"pillow_8bit_palette.bmp", 8, grey},
                          {"pillow_24bit.bmp", 24, rgb}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CImageFile file;
        uint16_t type = 0;
        // The path overload reads the first bytes from disk; "BM" decides here, as a name ending
        // in bmp is not looked at.
        ASSERT_EQ(file.DetectFileType(data(c.file), type), 0);
        EXPECT_EQ(type, kFileTypeBmp);
        std::unique_ptr<CImage> img;
        ASSERT_EQ(file.ReadBmp(data(c.file), img), 0);
        ASSERT_EQ(img->GetBitsPerPixel(), c.bpp);
        ASSERT_EQ(img->GetWidth(), 13);
        ASSERT_EQ(img->GetHeight(), 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(pixelAt(*img, x, y), c.value(x, y)) << x << "," << y;
        if (c.bpp == 1) {
            // Index 0 must be black and index 1 white; byte 3 is the red of entry 1.
            EXPECT_EQ(img->GetPalette()[0], 0);
            EXPECT_EQ(img->GetPalette()[3], 255);
        }
    }
    // The paletted file's colours: entry i = (3i, 255 - i, 11i).
    CImageFile file;
    std::unique_ptr<CImage> img;
    ASSERT_EQ(file.ReadBmp(data("pillow_8bit_palette.bmp"), img), 0);
    // Entry 100 is 300 % 256 = 44, then 255 - 100 = 155, then 1100 % 256 = 76.
    EXPECT_EQ(img->GetPalette()[100 * 3 + 0], 300 % 256);
    EXPECT_EQ(img->GetPalette()[100 * 3 + 1], 155);
    EXPECT_EQ(img->GetPalette()[100 * 3 + 2], 1100 % 256);
}

// Writer and reader must agree here on bit order, padding and channel order. A mistake made alike
// in both would cancel out, which is why the independent fixtures are tested as well.
TEST(ReadBmp, FilesFromTheProjectsOwnWriter) {
    const std::pair<uint16_t, uint16_t> formats[] = {{1, 1}, {1, 8}, {3, 8}};
    for (auto [channels, bits] : formats) {
        for (int w : {1, 5, 8, 13}) {
            SCOPED_TRACE(testing::Message() << channels * bits << " bits, width " << w);
            image::CImageBuffer source;
            // Create reports success with 1, while WriteBmp and ReadBmp report it with 0.
            ASSERT_EQ(source.Create(channels, bits, w, 3, 200, 200), 1);
            // Fills whole bytes, including the spare bits after the last 1-bit pixel; the
            // comparison below stops at w * 3 pixels and never looks at those.
            for (size_t i = 0; i < source.GetPixelBytes(); ++i) source.GetPixels()[i] = uint8_t(i * 37 + 11);
            test::TempFolder dir;
            image::CImageFileCodec codec;
            ASSERT_EQ(codec.WriteBmp(&source, dir / "own.bmp"), 0);
            CImageFile file;
            std::unique_ptr<CImage> img;
            ASSERT_EQ(file.ReadBmp(dir / "own.bmp", img), 0);
            ASSERT_EQ(img->GetBitsPerPixel(), channels * bits);
            ASSERT_EQ(img->GetWidth(), w);
            ASSERT_EQ(img->GetHeight(), 3);
            const size_t pixels = size_t(w) * 3;
            for (size_t i = 0; i < pixels; ++i) {
                // Turns the running index back into coordinates for pixelAt: with w = 5, i = 7 is
                // x = 2, y = 1.
                const int x = int(i % size_t(w)), y = int(i / size_t(w));
                uint32_t expected = 0;
                const uint8_t* p = source.GetPixels();
                if (bits == 1)
                    expected = (p[i / 8] >> (7 - i % 8)) & 1;
                else if (channels == 1)
                    expected = p[i];
                else
                    expected = uint32_t(p[3 * i]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i + 2];
                ASSERT_EQ(pixelAt(*img, x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(DetectFileType, ByLeadingBytesThenByName) {
    struct Case {
        std::string head;
        std::string name;
        int result;
        uint16_t type;
    };
    // Leading bytes win over the name, so "BMx" in page.jpg is a BMP. The "MM" literal ends at its
    // zero byte, leaving a 2-byte head, which is enough for TIFF. Only the last three letters of a
    // name count: "jpeg" ends in "peg" and is refused, while a bare "jpg" passes without a dot.
    // "B" is too short for a two-byte magic and "pg" too short for an extension.
    const Case cases[] = {
        {"II*", "x.png", 0, kFileTypeTiff},
        {"MM\0", "x", 0, kFileTypeTiff},
        {"BMx", "page.jpg", 0, kFileTypeBmp},
        {"GIF", "a.jpg", 0, kFileTypeGif},
        {"\xFF\xD8\xFF", "scan.JPG", 0, kFileTypeJpeg},
        {"abc", "scan.jPg", 0, kFileTypeJpeg},
        {"abc", "scan.jpeg", 1, 0},
        {"abc", "scan.png", 1, 0},
        {"", "jpg", 0, kFileTypeJpeg},
        {"B", "x.bmp", 1, 0},
        {"abc", "pg", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImageFile file;
        uint16_t type = 0;
        const std::span<const uint8_t> head(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size());
        EXPECT_EQ(file.DetectFileType(head, c.name, type), c.result);
        EXPECT_EQ(type, c.type);
    }
    CImageFile file;
    // An unlikely starting value shows that a failed call leaves type alone. The name alone would
    // say JPEG, but the file must open first, so the result is 1.
    uint16_t type = 77;
    EXPECT_EQ(file.DetectFileType(std::filesystem::path("/nonexistent/x.jpg"), type), 1);
    EXPECT_EQ(type, 77);
}

}  // namespace
}  // namespace k470::panel
