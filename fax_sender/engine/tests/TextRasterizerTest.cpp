/*
 * Checks how header text becomes raster rows, with the built-in bitmap fonts and with a QFont. A
 * drawing test first initialises the record, then loads or sets a font, and only then asks for
 * rows; the font state sits in the record's inputState, which the tests cast to TTextInputState.
 * Rows are compared with the font resource's own bytes, with other rows, or with the pixels
 * libtiff decodes after a conversion to APF.
 */
#include "FaxTestSupport.h"

#include "fax_sender/engine/text/FaxFontData.h"
#include "fax_sender/engine/text/TextRasterizer.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>
#include <set>

namespace k470::kelvane::test {
namespace {

// The leftmost pixel is the top bit: x = 10 is bit 5 of byte 1.
bool pixel(const std::vector<uint8_t>& raster, std::size_t x) { return (raster[x / 8] >> (7 - x % 8)) & 1; }

class TextRasterizerTest : public ::testing::Test {
protected:
    std::vector<uint8_t> row(const char* text, int r) {
        // Each call draws into a fresh white raster, so nothing carries over from the row before.
        // Here r counts from 1, while glyphPixel counts from 0.
        std::vector<uint8_t> raster(kRasterLineSize, 0);
        fcRasterizeText(*rec_, text, r, raster.data());
        return raster;
    }

    // Row r of glyph `code` of the resource font at `offset` (cell width w, bytes per row bpr).
    static bool glyphPixel(std::size_t offset, int bytesPerGlyph, int bpr, uint8_t code, int r, int x) {
        // Glyphs lie one after another by character code: row 3 of 'K' (75) in the small font
        // starts at 75 * 16 + 3 * 2 = 1206.
        const uint8_t* g = faxFontResource().data() + offset + code * bytesPerGlyph + r * bpr;
        return (g[x / 8] >> (7 - x % 8)) & 1;
    }

    FaxCvtPtr rec_;
};

TEST_F(TextRasterizerTest, FontResourceHasReadableDistinctGlyphsAndClearRowEnds) {
    const auto& font = faxFontResource();
    // 256 small glyphs of 16 bytes take 4096 bytes and 256 standard glyphs of 48 bytes take 12288,
    // which makes 16384.
    ASSERT_EQ(font.size(), 16384u);
    std::set<std::vector<uint8_t>> seen;
    for (int c = 0x21; c < 0x7F; ++c) {
        const std::vector<uint8_t> small(font.begin() + c * 16, font.begin() + c * 16 + 16);
        EXPECT_TRUE(seen.insert(small).second) << "glyph " << char(c) << " repeats another";
        EXPECT_NE(small, std::vector<uint8_t>(16, 0)) << char(c);
    }
    for (int c = 0; c < 256; ++c) {
        // A small row is 12 pixels in 2 bytes and a standard row is 20 pixels in 3, so the low 4
        // bits of the last byte lie outside the cell and must stay clear.
        for (int r = 0; r < 8; ++r) EXPECT_EQ(font[c * 16 + r * 2 + 1] & 0x0F, 0);
        for (int r = 0; r < 16; ++r) EXPECT_EQ(font[4096 + c * 48 + r * 3 + 2] & 0x0F, 0);
    }
}

TEST_F(TextRasterizerTest, SmallFontHeaderRowsCarryTheGlyphsFromPixelZero) {
    ASSERT_EQ(fcInitTextConverter(rec_), ecOK);
    for (bool fine : {false, true}) {
        SCOPED_TRACE(fine ? "fine" : "standard");
        ASSERT_EQ(fcLoadFont(*rec_, "KVFAX.FNT", kSmallFontCode, fine), ecOK);
        const auto& st = static_cast<TTextInputState&>(*rec_->inputState);
        const int height = fine ? 16 : 8;
        EXPECT_EQ(st.glyph.height, height);
        EXPECT_EQ(st.glyph.width, 12);
        for (int r = 1; r <= height; ++r) {
            const auto raster = row("K7", r);
            // Fine mode draws each glyph row twice: r = 1 and 2 both show glyph row 0, and r = 15
            // and 16 show row 7.
            const int glyphRow = fine ? (r - 1) / 2 : r - 1;
            for (int x = 0; x < 24; ++x)
                EXPECT_EQ(pixel(raster, x), glyphPixel(0, 16, 2, x < 12 ? 'K' : '7', glyphRow, x % 12))
                    << "row " << r << " x " << x;
            for (std::size_t x = 24; x < 64; ++x) EXPECT_FALSE(pixel(raster, x));
        }
        // Beyond the height nothing is drawn.
        EXPECT_EQ(row("K7", height + 1), std::vector<uint8_t>(kRasterLineSize, 0));
    }
}

TEST_F(TextRasterizerTest, UpperHalfCodesUseTheirOwnGlyphs) {
    ASSERT_EQ(fcInitTextConverter(rec_), ecOK);
    ASSERT_EQ(fcLoadFont(*rec_, "", kStandardFontCode, false), ecOK);
    const char accented[] = {char(0xE9), 0};
    const char unknown[] = {char(0x80), 0};
    bool differsFromE = false;
    for (int r = 1; r <= 16; ++r) {
        EXPECT_EQ(row(accented, r), row("e", r));  // drawn as its base letter
        // Single rows of two different glyphs may be equal, so one differing row among the 16 is
        // enough.
        differsFromE |= row(unknown, r) != row("e", r);
    }
    EXPECT_TRUE(differsFromE);
}

TEST_F(TextRasterizerTest, LongHeaderStaysInsideTheRasterAndCodesAtThePageWidth) {
    ASSERT_EQ(fcInitTextConverter(rec_), ecOK);
    ASSERT_EQ(fcLoadFont(*rec_, "", kStandardFontCode, true), ecOK);
    std::string text(255, 'W');
    std::vector<std::vector<uint8_t>> rows;
    for (int r = 1; r <= 32; ++r) {
        std::vector<uint8_t> raster(kRasterLineSize + 8, 0);
        fcRasterizeText(*rec_, text.c_str(), r, raster.data());
        // The 8 spare bytes never reach the coder, because linesGetLine copies at most
        // kRasterLineSize bytes of a row.
        rows.push_back(raster);
    }
    // 255 x 20 pixels = 5100: the raster holds them all.
    EXPECT_TRUE(pixel(rows[10], 254 * 20 + 2));

    k470::test::TempRoot root;
    for (uint32_t widthCode : {1u, 2u}) {
        FaxCvtPtr lines = makeLinesConverter({rows});
        acSetResolutionWidth(*lines, widthCode);
        const auto apf = root.path() / "header.APF";
        ASSERT_EQ(acConvertToFile(*lines, "header", apf.string()), ecOK);
        const Decoded d = decodeApf(apf);
        ASSERT_EQ(d.warnings + d.errors, 0) << d.messages;
        ASSERT_EQ(d.pages.size(), 1u);
        const uint32_t width = widthCode == 2 ? 2048 : 1728;
        ASSERT_EQ(d.pages[0].width, width);
        // No margin is set on this converter, and the expected picture starts at pixel 50. The x
        // >= 50 test must come first, since x - 50 would wrap around for smaller unsigned x.
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (uint32_t x = 0; x < width; ++x)
                ASSERT_EQ(d.pages[0].rows[r][x], x >= 50 && pixel(rows[r], x - 50)) << r << "," << x;
    }
}

TEST_F(TextRasterizerTest, EnhancedTextIsDrawnOnceAndHandedOutRowByRow) {
    ASSERT_EQ(fcInitTextExConverter(rec_), ecOK);
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    for (bool fine : {true, false}) {
        SCOPED_TRACE(fine ? "fine" : "standard");
        ASSERT_EQ(fcSetFont(*rec_, font, fine), ecOK);
        const auto& st = static_cast<TTextInputState&>(*rec_->inputState);
        const int height = st.glyph.height;
        EXPECT_GT(height, fine ? 20 : 10);
        EXPECT_EQ(st.bytesPerBitmapRow, 210u);  // 1678 pixels, word-aligned
        int black = 0;
        // Rows are requested upwards from 1 with the same text, and the request past the height
        // comes last.
        for (int r = 1; r <= height; ++r) {
            const auto raster = row("Wy 123", r);
            for (std::size_t x = 0; x < 1678; ++x) {
                if (!pixel(raster, x)) continue;
                ++black;
                // x ^ 1 pairs 6 with 7, so a pair starting at an odd pixel, such as 7 and 8, would
                // fail.
                if (!fine) {
                    // Stretched twice as wide: pixels come in pairs from even positions.
                    EXPECT_TRUE(pixel(raster, x ^ 1)) << "row " << r << " x " << x;
                }
            }
            // The text sits at the left: nothing near the end of the line.
            for (std::size_t x = 1000; x < 1678; ++x) ASSERT_FALSE(pixel(raster, x));
        }
        // Without this count a blank bitmap would pass the pixel checks above.
        EXPECT_GT(black, 50);
        // Rows are handed out in order; past the height nothing comes.
        EXPECT_EQ(row("Wy 123", height + 1), std::vector<uint8_t>(kRasterLineSize, 0));
    }
}

TEST_F(TextRasterizerTest, OversizedEnhancedFontIsRefusedAndKeepsThePreviousBitmap) {
    ASSERT_EQ(fcInitTextExConverter(rec_), ecOK);
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    ASSERT_EQ(fcSetFont(*rec_, font, false), ecOK);
    // st refers to the state inside the record, so the refused calls below must leave that object
    // in place.
    const auto& st = static_cast<TTextInputState&>(*rec_->inputState);
    const std::size_t size = st.rowCopy.size();
    // At 210 bytes a row, 65536 bytes hold 312 whole rows, so heights from 256 to 312 break the
    // row limit alone.
    for (int px : {260, 700}) {  // over 255 rows; over 65536 bytes
        QFont big("DejaVu Sans");
        big.setPixelSize(px);
        EXPECT_EQ(fcSetFont(*rec_, big, false), ecEnhFontTooBig) << px;
        EXPECT_EQ(st.rowCopy.size(), size);
    }
    // The plain routines refuse an enhanced record and the other way round.
    EXPECT_EQ(fcLoadFont(*rec_, "", kSmallFontCode, false), ecFontFileNotFound);
    FaxCvtPtr plain;
    ASSERT_EQ(fcInitTextConverter(plain), ecOK);
    EXPECT_EQ(fcSetFont(*plain, font, false), ecBadArgument);
    fcDoneTextConverter(plain);
    fcDoneTextExConverter(rec_);
    // The matching done routine also empties the caller's pointer.
    EXPECT_FALSE(rec_);
}

}  // namespace
}  // namespace k470::kelvane::test
