/*
 * Checks the BMP converter by working out each page a second time and comparing pixels. A test
 * describes a picture as a BmpPicture, makeBmp turns it into a file, convert runs the converter
 * component on it with the fax sender's options, and decodeApf reads the result, which
 * expectDecodesTo compares with expectedPage. That function and level repeat the placing, row
 * dropping and dithering on their own, so a change to the engine's geometry or thresholds has to
 * be made here too. Other tests feed damaged files, hit a file size limit, or call the raster
 * reader directly.
 */
#include "FaxTestSupport.h"

#include "fax_sender/engine/apf/ApfReader.h"
#include "fax_sender/engine/convert/BmpInput.h"
#include "fax_sender/engine/convert/FaxConverterComponent.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

namespace k470::kelvane::test {
namespace {

namespace fs = std::filesystem;

// The dither level as the threshold pattern is defined: four steps over the low bits of the
// column a and the row b.
int level(int a, int b) {
    // Bit 0 of a and b is taken first and ends up highest. As r is doubled, not quadrupled,
    // neighbouring bit pairs overlap and the result stays within 0 to 31. For a = 0, b = 1 the
    // steps give 3, 6, 12, 24.
    int r = 0;
    for (int i = 0; i < 4; ++i) {
        r = (2 * r) | (((a >> i) & 1) != ((b >> i) & 1) ? 2 : 0) | ((b >> i) & 1);
    }
    return r;
}

struct Settings {
    bool fine = false;
    bool wide = false;
    bool center = true;
    bool halfHeight = true;  // the fax sender always sets it
};

// What the receiver must see: margin, centring, pixels one to one, cut at the line's end, and at
// standard resolution with half height only rows 1, 3, 5...
std::vector<std::vector<bool>> expectedPage(const BmpPicture& s, const Settings& st) {
    const int L = st.wide ? 2048 : 1728;
    int M = 50;
    // The offset counts whole bytes, hence the division by 16 for half the free space. 1600 pixels
    // on a 1728 line leave 78, so 4 bytes, and the picture starts at 50 + 32 = 82.
    int offset = 0;
    // On a 1728 line a width of 1678 still takes the full margin, as 1678 + 50 just fits; from
    // 1679 to 1728 the margin gives way.
    if (s.width <= L && s.width + M > L)
        M = st.center ? (L - s.width) / 2 : L - s.width;  // the margin never cuts a picture that fits
    else if (st.center && L - s.width - M > 0)
        offset = (L - s.width - M) / 16;
    std::vector<std::vector<bool>> rows;
    for (int y = 0; y < s.height; ++y) {
        if (!st.fine && st.halfHeight && y % 2 == 1) continue;
        std::vector<bool> row(L, false);
        for (int x = 0; x < s.width; ++x) {
            const int fx = M + 8 * offset + x;
            if (fx >= L) break;
            const Rgb c = s.pixel(x, y);
            bool black;
            // With one or eight bits a pixel, the red field is a palette index. 383 is just above
            // half of 765, the sum of white.
            if (s.bpp == 1) {
                const Rgb e = s.palette[c.r & 1];
                black = e.r + e.g + e.b < 383;
            } else {
                const Rgb e = s.bpp == 8 ? s.palette[c.r] : c;
                // Black needs a sum strictly below the threshold, so at level 0 even pure black
                // stays white.
                black = e.r + e.g + e.b < 10 * level(x % 32, y % 32);
            }
            row[fx] = black;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

class BmpConvertTest : public ::testing::Test {
protected:
    fs::path dir() const { return root_.path(); }

    // Converts as the fax sender does; answers the exception code (0 when none).
    int convert(const fs::path& bmp, const Settings& st, fs::path* out = nullptr) {
        TFxFaxConverter c;
        c.InputDocumentType = idBmp;
        c.optionByte() = optionBit(coHalfHeight) | optionBit(coYield) | optionBit(coYieldOften) |
                         (st.center ? optionBit(coCenterImage) : 0);
        if (!st.halfHeight) c.optionByte() &= ~optionBit(coHalfHeight);
        c.Resolution = st.fine ? frHigh : frNormal;
        c.Width = st.wide ? fwWide : fwNormal;
        c.setDocumentFile(bmp.string());
        // setDocumentFile has already derived the output name, so the caller learns the path even
        // when the conversion fails.
        if (out) *out = c.OutFileName;
        try {
            c.ConvertToFile();
        } catch (const EFaxError& e) {
            return e.code();
        }
        return 0;
    }

    void expectDecodesTo(const BmpPicture& picture, const Settings& st, const std::string& label) {
        SCOPED_TRACE(label);
        const fs::path bmp = dir() / "page.bmp";
        writeFile(bmp, makeBmp(picture));
        fs::path apf;
        ASSERT_EQ(convert(bmp, st, &apf), 0);
        EXPECT_EQ(apf, dir() / "page.APF");
        const Decoded d = decodeApf(apf);
        ASSERT_EQ(d.warnings + d.errors, 0) << d.messages;
        ASSERT_EQ(d.pages.size(), 1u);
        const auto want = expectedPage(picture, st);
        const DecodedPage& page = d.pages[0];
        EXPECT_EQ(page.width, st.wide ? 2048u : 1728u);
        EXPECT_FLOAT_EQ(page.yResolution, st.fine ? 196.0f : 98.0f);
        ASSERT_EQ(page.rows.size(), want.size());
        std::size_t bad = 0;
        for (std::size_t y = 0; y < want.size(); ++y) bad += mismatches(page.rows[y], want[y]);
        EXPECT_EQ(bad, 0u);
    }

    k470::test::TempRoot root_;
};

BmpPicture oneBitPicture(int w, int h, bool invertedPalette) {
    BmpPicture s;
    s.width = w;
    s.height = h;
    s.bpp = 1;
    s.palette =
        invertedPalette ? std::vector<Rgb>{{255, 255, 255}, {0, 0, 0}} : std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}};
    s.pixel = [invertedPalette](int x, int y) {
        // Text-like strokes and a frame, mapped to black or white through the palette.
        const bool black = x == 0 || y == 0 || ((x / 3 + y) % 7 == 0) || ((x * 13 + y * 7) % 29 < 4);
        // The value is a palette index. Black is entry 0 in the plain palette and entry 1 in the
        // inverted one, so index 1 means black only when the palette is inverted.
        return Rgb{uint8_t(black == invertedPalette ? 1 : 0), 0, 0};
    };
    return s;
}

BmpPicture colourPicture(int w, int h, int bpp = 24) {
    BmpPicture s;
    s.width = w;
    s.height = h;
    s.bpp = bpp;
    s.pixel = [](int x, int y) {
        // A ramp through every sum the thresholds can meet, with some colour noise.
        const uint32_t n = uint32_t(x * 2654435761u ^ y * 40503u);
        return Rgb{uint8_t((x + y) % 120), uint8_t((x * 3) % 110), uint8_t(n % 100)};
    };
    return s;
}

TEST_F(BmpConvertTest, PagesDecodeExactlyThroughLibtiff) {
    for (int bpp : {1, 24}) {
        for (bool wide : {false, true}) {
            for (bool fine : {false, true}) {
                for (bool center : {false, true}) {
                    const Settings st{fine, wide, center};
                    // Both widths are awkward: 1501 pixels end inside a byte, and 1333 pixels take
                    // 3999 bytes, which BMP pads to 4000. The wide one-bit runs also use the
                    // inverted palette.
                    const BmpPicture picture = bpp == 1 ? oneBitPicture(1501, 41, wide) : colourPicture(1333, 40);
                    expectDecodesTo(picture, st,
                                    "bpp " + std::to_string(bpp) + (wide ? " wide" : "") + (fine ? " fine" : "") +
                                        (center ? " centred" : ""));
                }
            }
        }
    }
}

TEST_F(BmpConvertTest, OtherDepthsAndLayoutsDecodeExactly) {
    BmpPicture grey;
    grey.width = 900;
    grey.height = 33;
    grey.bpp = 8;
    for (int i = 0; i < 256; ++i) grey.palette.push_back({uint8_t(i / 2), uint8_t(i / 2), uint8_t(i / 2)});
    grey.pixel = [](int x, int y) { return Rgb{uint8_t((x + 3 * y) & 255), 0, 0}; };
    expectDecodesTo(grey, {}, "8-bit grey palette");

    BmpPicture topDown = colourPicture(700, 21, 32);
    topDown.topDown = true;
    expectDecodesTo(topDown, {true, false, true}, "32-bit top-down");

    // Wider than the line: cut at the right end (no centring, offset 0).
    expectDecodesTo(oneBitPicture(2100, 9, false), {false, false, true}, "1-bit wider than the line");
    expectDecodesTo(colourPicture(2200, 9), {true, true, true}, "24-bit wider than the wide line");
}

TEST_F(BmpConvertTest, CentringAndRowSelectionFollowTheLineGeometry) {
    // A 1600-pixel picture centred at 1728 starts at pixel 50 + 8 * 4 = 82. An 8.5-in page at
    // 200 dpi (1700 pixels) fits the line but not beside the whole margin: centred it starts at
    // 14 and keeps its last pixel at 1713; left justified it ends on the line's last pixel. Only a
    // picture wider than the line loses pixels.
    struct Case {
        int width;
        bool centred;
        int start;
    };
    for (const Case c : {Case{1600, true, 82}, Case{1700, true, 14}, Case{1700, false, 28}, Case{1728, true, 0},
                         Case{1678, false, 50}, Case{1690, false, 38}}) {
        SCOPED_TRACE(std::to_string(c.width) + (c.centred ? " centred" : " left"));
        const int w = c.width, start = c.start;
        BmpPicture s;
        s.width = w;
        // An odd height shows the rounding: dropping every second row of 2001 keeps 1001, since
        // the first row stays.
        s.height = 2001;
        s.bpp = 1;
        s.palette = {{0, 0, 0}, {255, 255, 255}};
        s.pixel = [](int, int) { return Rgb{0, 0, 0}; };  // all black
        const fs::path bmp = dir() / "solid.bmp";
        writeFile(bmp, makeBmp(s));
        for (bool fine : {false, true}) {
            fs::path apf;
            ASSERT_EQ(convert(bmp, {fine, false, c.centred}, &apf), 0);
            const Decoded d = decodeApf(apf);
            ASSERT_EQ(d.warnings + d.errors, 0) << d.messages;
            ASSERT_EQ(d.pages.size(), 1u);
            EXPECT_EQ(d.pages[0].rows.size(), fine ? 2001u : 1001u);
            const auto& row = d.pages[0].rows[0];
            EXPECT_EQ(std::count(row.begin(), row.end(), true), w);
            if (start > 0) EXPECT_FALSE(row[start - 1]);
            EXPECT_TRUE(row[start]);
            EXPECT_TRUE(row[start + w - 1]);
        }
    }
}

TEST_F(BmpConvertTest, ThresholdTableMatchesItsPublishedColumns) {
    ThresholdTable t;
    fillThresholdTable(t);
    // Each entry is ten times the level: row 1, column 0 has level 24 and so 240. The table is 32
    // wide but repeats after 16, as only four bits of row and column count.
    const int col0[16] = {0, 240, 120, 280, 60, 300, 140, 300, 30, 270, 150, 310, 70, 310, 150, 310};
    const int col1[16] = {160, 80, 280, 120, 220, 140, 300, 140, 190, 110, 310, 150, 230, 150, 310, 150};
    for (int y = 0; y < 32; ++y) {
        EXPECT_EQ(t[y][0], col0[y % 16]);
        EXPECT_EQ(t[y][1], col1[y % 16]);
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(t[y][x], t[y % 16][x % 16]);
            EXPECT_LE(t[y][x], 310);
        }
    }
}

TEST_F(BmpConvertTest, BlackDitherLeavesOneWhitePixelPerBlock) {
    // Black has a sum of 0, which falls below each threshold but 0, and that one occurs once in 16
    // by 16 pixels. The 64 by 32 picture holds 4 * 2 such blocks, hence 8 white pixels.
    BmpPicture s = colourPicture(64, 32);
    s.pixel = [](int, int) { return Rgb{0, 0, 0}; };
    const fs::path bmp = dir() / "black.bmp";
    writeFile(bmp, makeBmp(s));
    fs::path apf;
    // Fine, without centring: no row is dropped and the picture starts at the margin, so decoded
    // pixel 50 + x in row y is picture pixel x, y.
    ASSERT_EQ(convert(bmp, {true, false, false}, &apf), 0);
    const Decoded d = decodeApf(apf);
    ASSERT_EQ(d.pages.size(), 1u);
    int white = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            if (!d.pages[0].rows[y][50 + x]) {
                ++white;
                EXPECT_EQ(x % 16, 0);
                EXPECT_EQ(y % 16, 0);
            }
    EXPECT_EQ(white, 8);
}

TEST_F(BmpConvertTest, BadPicturesFailWithTheirCodeAndLeaveNoFile) {
    const std::vector<uint8_t> good = makeBmp(colourPicture(40, 10));
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The patched offsets are those of the BMP headers: 10 pixel data offset, 14 header size, 18
    // width, 22 height, 26 planes, 28 depth, 30 compression. INT_MIN is a case of its own because
    // negative heights mean top-down rows and this one has no positive counterpart in 32 bits.
    const Case cases[] = {
        {"truncated pixels", [](auto& f) { f.resize(f.size() - 7); }},
        {"truncated header", [](auto& f) { f.resize(30); }},
        {"empty file", [](auto& f) { f.clear(); }},
        {"not BM", [](auto& f) { f[0] = 'X'; }},
        {"depth 2", [](auto& f) { put16(f, 28, 2); }},
        {"depth 0", [](auto& f) { put16(f, 28, 0); }},
        {"RLE compression", [](auto& f) { put32(f, 30, 1); }},
        {"JPEG compression", [](auto& f) { put32(f, 30, 4); }},
        {"two planes", [](auto& f) { put16(f, 26, 2); }},
        {"absurd width", [](auto& f) { put32(f, 18, 0x7FFFFFFF); }},
        {"negative width", [](auto& f) { put32(f, 18, uint32_t(-40)); }},
        {"absurd height", [](auto& f) { put32(f, 22, 0x40000000); }},
        {"height INT_MIN", [](auto& f) { put32(f, 22, 0x80000000u); }},
        {"zero height", [](auto& f) { put32(f, 22, 0); }},
        {"pixels offset past the end", [](auto& f) { put32(f, 10, 0xFFFFFFF0u); }},
        {"header size unknown", [](auto& f) { put32(f, 14, 20); }},
        {"header size huge", [](auto& f) { put32(f, 14, 0xFFFFFFFFu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        const fs::path bmp = dir() / "fax.bmp";
        writeFile(bmp, bytes);
        EXPECT_EQ(convert(bmp, {}), ecBadGraphicsFormat);
        EXPECT_FALSE(fs::exists(dir() / "fax.APF"));
    }
    // A missing picture is reported the same way.
    fs::remove(dir() / "fax.bmp");
    EXPECT_EQ(convert(dir() / "fax.bmp", {}), ecBadGraphicsFormat);
    EXPECT_FALSE(fs::exists(dir() / "fax.APF"));
}

TEST_F(BmpConvertTest, WriteFailureIsReportedAndRemovesTheOutput) {
    const fs::path bmp = dir() / "big.bmp";
    // The picture is written before the fork, free of the limit: at 1700 by 400 pixels it is about
    // 2 MB, far above the 20000 bytes allowed later.
    writeFile(bmp, makeBmp(colourPicture(1700, 400)));
    // The file size limit is per process: run the conversion in a child.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ kills the process; ignored, it lets the write fail with EFBIG, which
        // the converter has to report as ecDiskFull and clean up after.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &lim);
        const int rc = convert(bmp, {true, false, true});
        // _exit skips destructors and exit handlers, so the child does not tidy up the fixture's
        // directory or report as a second test run. Status 0 means both the code and the removal
        // were right.
        _exit(rc == ecDiskFull && !fs::exists(dir() / "big.APF") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(dir() / "big.APF"));
}

TEST_F(BmpConvertTest, ReaderDeliversRowsTopFirstAndEndsThePage) {
    BmpPicture s = oneBitPicture(13, 3, false);
    s.pixel = [](int x, int y) { return Rgb{uint8_t(x == y ? 0 : 1), 0, 0}; };  // diagonal in black
    const fs::path bmp = dir() / "diag.bmp";
    writeFile(bmp, makeBmp(s));
    FaxCvtPtr rec;
    ASSERT_EQ(bcInitBmpConverter(rec), ecOK);
    acOptionsOff(*rec, fcCenterImage);
    ASSERT_EQ(bcOpenFile(*rec, bmp.string()), ecOK);
    // 13 pixels need 2 bytes without the padding BMP adds to each row, times 3 rows.
    EXPECT_EQ(rec->bytesToRead, 2 * 3);
    std::vector<uint8_t> raster(kRasterLineSize);
    for (int y = 0; y < 3; ++y) {
        std::fill(raster.begin(), raster.end(), 0);
        int n = 0;
        // Preset to the opposite of what is expected, so the reader has to set both.
        bool end = true, more = true;
        ASSERT_EQ(bcGetBitmapRasterLine(*rec, raster.data(), n, end, more), ecOK);
        EXPECT_FALSE(end);
        EXPECT_FALSE(more);
        // The length is that of the whole 1728-pixel line, 1728 / 8 = 216, not of the picture.
        EXPECT_EQ(n, 216);
        // One black pixel at column y; the three bits past the 13th pixel stay white.
        EXPECT_EQ(raster[0], uint8_t(0x80 >> y));
        EXPECT_EQ(raster[1], 0);
        EXPECT_EQ(raster[2], 0);
    }
    // The call after the last row still answers ecOK and tells the end of the page through end
    // alone.
    int n = 0;
    bool end = false, more = true;
    ASSERT_EQ(bcGetBitmapRasterLine(*rec, raster.data(), n, end, more), ecOK);
    EXPECT_TRUE(end);
    bcCloseFile(*rec);
    bcDoneBmpConverter(rec);
    EXPECT_FALSE(rec);
}

}  // namespace
}  // namespace k470::kelvane::test
