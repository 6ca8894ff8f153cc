/*
 * Checks the table parser and the picture painter together, since the painter's input is built by
 * parsing short tables written as strings. The table tests look at the parsed fields and at the
 * errors raised for malformed rows. The painter tests read pixels back from the images and test
 * sizes, rough colours and differences between pictures, so they need no stored reference images.
 * The last test compares two paintings of one text, in a tight picture and in a wide one.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tools/skin-gen/SkinPainter.h"
#include "tools/skin-gen/SkinTable.h"

using namespace k470::skingen;

namespace {

// A SkinTableError from the parser passes straight through, which the test of bad rows relies on.
std::vector<SkinRow> parse(const std::string& text) {
    std::istringstream in(text);
    return parseSkinTable(in);
}

}  // namespace

TEST(SkinTable, RowsWithLabelsAndOptions) {
    const auto rows = parse(
        "# comment\n"
        "\n"
        "10124 110 33 button.normal skin \"OK\"   # trailing comment\n"
        "10176 410 220 background skin title=\"Velkaro\" text=24,40,\"Line one\\nand \\\"two\\\"\" band=23 "
        "frame=1,2,3,4\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 10124);
    EXPECT_EQ(rows[0].width, 110);
    EXPECT_EQ(rows[0].kind, "button.normal");
    EXPECT_EQ(rows[0].label, "OK");
    EXPECT_EQ(rows[1].first("title"), "Velkaro");
    // The option keeps its raw form until parseTextItem splits it: 24 and 40 become the corner,
    // and the escapes in the quoted part become a real line break and plain quotes.
    const auto t = parseTextItem(rows[1].all("text").at(0));
    EXPECT_EQ(t.x, 24);
    EXPECT_EQ(t.y, 40);
    EXPECT_EQ(t.text, "Line one\nand \"two\"");
    EXPECT_EQ(parseInts(*rows[1].first("frame")), (std::vector<int>{1, 2, 3, 4}));
}

TEST(SkinTable, BadRowsNameTheirLine) {
    const char* bad[] = {
        "1 10 10 button.normal\n",                 // no palette
        "1 10 10 sparkle skin\n",                  // unknown kind
        "1 10 10 background mauve\n",              // unknown palette
        "1 0 10 background skin\n",                // no size
        "x 10 10 background skin\n",               // bad id
        "1 10 10 background skin \"open\n",        // unclosed string
        "1 10 10 background skin text=1,\"a\"\n",  // text without y
        "1 10 10 background skin frame=1,2\n",
        "1 10 10 background skin colour=red\n",
        "1 10 10 check.empty skin\n1 10 10 check.ticked skin\n",  // id twice
    };
    // Each text must raise SkinTableError itself; another exception type is not caught here and
    // fails the test.
    for (const char* text : bad) {
        try {
            parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const SkinTableError& e) {
            EXPECT_NE(std::string(e.what()).find("line "), std::string::npos) << e.what();
        }
    }
}

TEST(SkinPainter, PicturesHaveTheirSizesAndStatesDiffer) {
    const auto rows = parse(
        "1 110 33 button.normal skin \"OK\"\n"
        "2 110 33 button.down skin \"OK\"\n"
        "3 16 16 check.empty skin\n"
        "4 16 16 check.ticked skin\n"
        "5 410 220 background skin text=10,40,\"Text\"\n");
    std::vector<QImage> img;
    for (const auto& r : rows) img.push_back(paintSkinPicture(r));
    EXPECT_EQ(img[0].size(), QSize(110, 33));
    EXPECT_EQ(img[4].size(), QSize(410, 220));
    EXPECT_LT(qGray(img[1].pixel(5, 5)), qGray(img[0].pixel(5, 5)));  // pressed is darker
    // The two check boxes have the same size, so the inequality has to come from their pixels.
    EXPECT_NE(img[2], img[3]);
    EXPECT_EQ(img[2].pixel(8, 8), qRgb(255, 255, 255));  // an empty box is empty
    // Painting has to be repeatable, because skin-gen compares PNG bytes to decide whether a file
    // needs rewriting.
    EXPECT_EQ(paintSkinPicture(rows[0]), img[0]);
}

TEST(SkinPainter, GlyphsAreGreenTickAndRedCrossOnAClearGround) {
    const auto rows = parse("1 16 16 glyph.tick skin\n2 16 16 glyph.cross skin\n");
    const QImage tick = paintSkinPicture(rows[0]), cross = paintSkinPicture(rows[1]);
    EXPECT_EQ(qAlpha(tick.pixel(0, 15)), 0);
    EXPECT_EQ(qAlpha(cross.pixel(8, 0)), 0);
    int green = 0, red = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QColor t = tick.pixelColor(x, y), c = cross.pixelColor(x, y);
            // Each condition adds 0 or 1. The alpha limit leaves out the faint pixels at the edges
            // of a stroke, whose colour says little.
            green += t.alpha() > 200 && t.green() > 100 && t.red() < 60;
            red += c.alpha() > 200 && c.red() > 150 && c.green() < 60;
        }
    EXPECT_GT(green, 10);
    EXPECT_GT(red, 10);
    EXPECT_GT(qAlpha(cross.pixel(8, 8)), 200);  // the strokes cross in the middle
}

// A word is never cut by its box: in a narrow label and near a background's right edge it covers the
// same pixels as in a picture with room to spare.
TEST(SkinPainter, TextsAreNotCutAtTheirBox) {
    // The columns that hold the text's ink (darker than the skin's face), from `x0` on.
    const auto inkColumns = [](const QImage& img, int x0) {
        std::vector<int> cols;
        for (int x = x0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (qGray(img.pixel(x, y)) < 100) {
                    // Columns are stored relative to x0 and once each, however many dark pixels
                    // they hold.
                    cols.push_back(x - x0);
                    break;
                }
        return cols;
    };
    const struct {
        const char* row;
        int x;
    } kCases[] = {
        {"1 44 23 background skin band=0 text=2,4,\"Sharp\"", 2},
        {"1 245 170 background skin band=0 text=197,98,\"Output\"", 197},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.row);
        const QImage narrow = paintSkinPicture(parse(std::string(c.row) + "\n")[0]);
        std::string wide = c.row;
        // Swaps the second field, the width, for 400: "1 44 23 ..." becomes "1 400 23 ...", with
        // everything else unchanged.
        wide.replace(wide.find(' ') + 1, wide.find(' ', wide.find(' ') + 1) - wide.find(' ') - 1, "400");
        const QImage roomy = paintSkinPicture(parse(wide + "\n")[0]);
        ASSERT_EQ(roomy.width(), 400);
        const std::vector<int> ink = inkColumns(narrow, c.x);
        // Without this check, two pictures with no text at all would compare equal and pass.
        ASSERT_FALSE(ink.empty());
        EXPECT_EQ(ink, inkColumns(roomy, c.x));
    }
}
