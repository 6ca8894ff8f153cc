/*
 * Drives CImageFile as a PDF writer and has the result judged by exact text, by qpdf and pdfinfo,
 * and by rendering page 1. makePage builds a source image from a function of x and y, and
 * writeDocument sends the images through WritePdf and then makes the finishing call. samplesOf
 * turns the same kind of function into expected samples, which expectRendersAs compares with the
 * rendering. A CImageFile carries the state of its document from call to call, so each document
 * here gets its own object. WritePdf returns 1 for success, and after a refusal GetLastError names
 * the reason.
 */
#include "panel/imagefiles/ImageFile.h"

#include "OracleTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>

namespace k470::panel {
namespace {

using test::pdfProblems;
using test::readFile;
using test::renderPage;
using test::runTool;
using test::TempFolder;

// A page for the writer, filled by value(x, y): a bit, a grey level or index, or 0xRRGGBB. At 72 dpi
// a pixel is a point of the page.
std::unique_ptr<CImage> makePage(uint16_t channels, uint16_t bits, int w, int h,
                                 const std::function<uint32_t(int, int)>& value, int32_t dpi = 72,
                                 int32_t dpiDown = -1) {
    auto img = std::make_unique<CImage>();
    // A negative dpiDown means the same resolution in both directions. 0 cannot take that role,
    // because it stands for a page without a resolution.
    img->Create(channels, bits, w, h, dpi, dpiDown < 0 ? dpi : dpiDown);
    uint8_t* p = img->GetPixels();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixels are counted through the whole image without row padding. At width 9 and 1
            // bit, row 1 starts at bit 9, in the middle of the second byte.
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const uint32_t v = value(x, y);
            if (bits == 1) {
                // Bits are set but not cleared, which relies on Create handing over zeroed pixels.
                // Pixel 0 goes to the highest bit of its byte.
                if (v & 1) p[i / 8] |= uint8_t(0x80 >> (i % 8));
            } else if (channels == 1) {
                p[i] = uint8_t(v);
            } else {
                // Splits 0xRRGGBB into the image's byte order: red, green, blue.
                p[3 * i] = uint8_t(v >> 16);
                p[3 * i + 1] = uint8_t(v >> 8);
                p[3 * i + 2] = uint8_t(v);
            }
        }
    return img;
}

// The dialog's protocol: pages into a new file, then the finishing call on the reopened file.
// Colour JPEG pages get their JPEG from MakeJpeg, as the dialog makes its own.
bool writeDocument(CImageFile& file, const std::filesystem::path& out, const std::vector<CImage*>& pages,
                   uint8_t jpegFlag = 1) {
    // The finish flag decides what WritePdf does: at 0 a call adds its page, at 1 it completes the
    // document.
    file.SetPdfStart(1);
    file.SetPdfFinish(0);
    {
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        for (CImage* page : pages) {
            // 24-bit pages need their JPEG handed over before WritePdf. Grey pages go in without
            // one, even with jpegFlag set.
            if (jpegFlag && page->GetBitsPerPixel() == 24) {
                std::vector<uint8_t> jpeg;
                if (file.MakeJpeg(*page, jpeg) != 0) return false;
                file.SetPageJpeg(std::move(jpeg));
            }
            if (file.WritePdf(page, f, jpegFlag) != 1) return false;
        }
    }
    file.SetPdfFinish(1);
    // Append mode keeps the pages already in the file; opening it with trunc would drop them.
    std::ofstream f(out, std::ios::binary | std::ios::app);
    // The finishing call takes an image but adds no page for it: the one-page document below still
    // has a count of 1. The page list must not be empty, since back() needs an element.
    return file.WritePdf(pages.back(), f, jpegFlag) == 1;
}

std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(PdfWriter, OneBilevelPageIsTheExactDocument) {
    TempFolder dir;
    // The bit is 1 where both comparisons agree: in row 0 for x below 4, giving 0xF0, and in row 1
    // for x from 4 on, giving 0x0F.
    auto page = makePage(1, 1, 8, 2, [](int x, int y) { return uint32_t((x < 4) == (y == 0)); });
    ASSERT_EQ(page->GetPixels()[0], 0xF0);
    ASSERT_EQ(page->GetPixels()[1], 0x0F);
    const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
    std::memcpy(page->GetPalette(), blackWhite, 6);
    CImageFile file;
    ASSERT_TRUE(writeDocument(file, dir / "golden.pdf", {page.get()}));

    // Objects 1 to 5 are shared and each page here adds four: content, its length, page and image.
    // Object 6, the page tree, has its number from the start because pages name it as parent, but
    // it is written last, when all pages are known. Its offset 576 therefore stands out in the
    // table. The page content opens with q, and the shared object 3 supplies the matching Q.
    const std::string expected = std::string(
        "%PDF-1.2 \r"
        "1 0 obj\r[ /PDF /ImageB  ]\rendobj\r"
        "2 0 obj\r<<\r/Pages 6 0 R\r/Type /Catalog\r>>\rendobj\r"
        "3 0 obj\r<<\r/Length 4 0 R\r>>\rstream\r\nQ \rendstream\rendobj\r"
        "4 0 obj\r3\rendobj\r"
        "5 0 obj\r<<\r>>\rendobj\r"
        "7 0 obj\r<<\r/Length 8 0 R\r>>\rstream\r\nq \r8 0 0 2 0 0 cm \r/im1 Do\rendstream\rendobj\r"
        "8 0 obj\r26\rendobj\r"
        "9 0 obj\r<<\r/Type /Page\r/Parent 6 0 R\r/Resources <<\r/XObject <<\r/im1 10 0 R \r>>\r"
        "/ProcSet 1 0 R\r>>\r/Contents [ 7 0 R 3 0 R  ]\r>>\rendobj\r"
        "10 0 obj\r<<\r/Type /XObject\r/Subtype /Image\r/Name /im1\r/Width 8\r/Height 2"
        "\r/BitsPerComponent 1\r/ColorSpace /DeviceGray\r/Length 2\r>>\rstream\r\n\xF0\x0F\rendstream\rendobj\r"
        "6 0 obj\r<<\r/Kids [9 0 R ]\r/Count 1\r/Type /Pages\r/MediaBox [ 0 0 8 2 ]\r>>\rendobj\r"
        "xref\r0 11\r0000000000 65535 f \r"
        "0000000010 00000 n \r0000000043 00000 n \r0000000092 00000 n \r0000000148 00000 n \r"
        "0000000165 00000 n \r0000000576 00000 n \r0000000186 00000 n \r0000000266 00000 n \r"
        "0000000284 00000 n \r0000000418 00000 n \r"
        "trailer\r<<\r/Size 11\r/Root 2 0 R\r/Info 5 0 R\r>>\rstartxref\r656\r%%EOF\r");
    const std::string actual = asText(readFile(dir / "golden.pdf"));
    EXPECT_EQ(actual, expected);
    // The text before xref takes 656 bytes, the table 10 + 11 x 20 = 230 and the trailer 67, which
    // makes 953. The positions below must equal the offsets in the table, or a reader would look
    // for the objects in the wrong place.
    EXPECT_EQ(actual.size(), 953u);
    EXPECT_EQ(actual.find("1 0 obj"), 10u);
    EXPECT_EQ(actual.find("2 0 obj"), 43u);
    EXPECT_EQ(actual.find("7 0 obj"), 186u);
    EXPECT_EQ(actual.find("6 0 obj"), 576u);
    EXPECT_EQ(actual.find("xref"), 656u);

    EXPECT_EQ(pdfProblems(dir / "golden.pdf", 1), "");
    // Four white then four black over four black then four white.
    const auto shown = renderPage(dir / "golden.pdf", false, dir);
    ASSERT_EQ(shown.width, 8);
    ASSERT_EQ(shown.height, 2);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(shown.pixels[size_t(x)], x < 4 ? 255 : 0) << x;
        EXPECT_EQ(shown.pixels[size_t(8 + x)], x < 4 ? 0 : 255) << x;
    }
}

TEST(PdfWriter, ManyPagesStayValidAndCountTheirObjects) {
    // The counts cover a single page, the step to two-digit page numbers and the largest document
    // of this kind that fits.
    for (int pages : {1, 2, 10, 12, 62}) {
        SCOPED_TRACE(pages);
        TempFolder dir;
        std::vector<std::unique_ptr<CImage>> images;
        std::vector<CImage*> list;
        for (int i = 0; i < pages; ++i) {
            // Adding i turns the checkerboard over from one page to the next. The images are owned
            // here, and the raw pointers in list stay good while images grows, since the vector
            // moves the owners and not the images.
            images.push_back(makePage(1, 1, 9, 3, [i](int x, int y) { return uint32_t((x + y + i) % 2); }));
            list.push_back(images.back().get());
        }
        CImageFile file;
        ASSERT_TRUE(writeDocument(file, dir / "many.pdf", list));
        EXPECT_EQ(pdfProblems(dir / "many.pdf", pages), "");
        const std::string text = asText(readFile(dir / "many.pdf"));
        // Width 9: rows of two bytes.
        EXPECT_NE(text.find("/Width 9\r/Height 3\r/BitsPerComponent 1\r/ColorSpace /DeviceGray\r/Length 6\r"),
                  std::string::npos);
        // The carriage return after the number keeps a count of 1 from matching 10 or 12.
        EXPECT_NE(text.find("/Count " + std::to_string(pages) + "\r"), std::string::npos);
        EXPECT_NE(text.find("8 0 obj\r26\rendobj\r"), std::string::npos);
        // From the tenth page on, the page number has two digits.
        if (pages >= 10) {
            // Page n has its content in object 7 + 4(n - 1), so page ten uses 43 and keeps the
            // length in 44. The name /im10 is one byte longer than /im1, hence 27 and not 26. The
            // leading carriage return keeps 144 0 obj from matching.
            EXPECT_NE(text.find("\r44 0 obj\r27\rendobj\r"), std::string::npos);
        }
    }
}

// A page is as large as the scanned original: its pixels at the scan's resolution.
TEST(PdfWriter, AnA4PageAt300DpiIsAnA4Page) {
    // A point is 1/72 inch, so 2480 pixels at 300 dpi are 2480 x 72 / 300 = 595.2 points, and 3508
    // are 841.92.
    TempFolder dir;
    auto page = makePage(
        1, 1, 2480, 3508, [](int x, int y) { return uint32_t((x / 8 + y / 8) % 2); }, 300);
    CImageFile file;
    ASSERT_TRUE(writeDocument(file, dir / "a4.pdf", {page.get()}));
    const std::string text = asText(readFile(dir / "a4.pdf"));
    // "q \r595.2 0 0 841.92 0 0 cm \r/im1 Do": 24 + 5 + 6 bytes.
    EXPECT_NE(text.find("stream\r\nq \r595.2 0 0 841.92 0 0 cm \r/im1 Do\rendstream"), std::string::npos);
    EXPECT_NE(text.find("\r8 0 obj\r35\rendobj\r"), std::string::npos);
    EXPECT_NE(text.find("/MediaBox [ 0 0 595.2 841.92 ]"), std::string::npos);
    // The pixels stay as they were.
    EXPECT_NE(text.find("/Width 2480\r/Height 3508\r"), std::string::npos);
    // A row of 2480 bits fills 310 bytes exactly, so the raw image takes 310 x 3508 bytes.
    EXPECT_NE(text.find("/Length " + std::to_string(310 * 3508) + "\r>>"), std::string::npos);
    EXPECT_EQ(pdfProblems(dir / "a4.pdf", 1), "");
    const auto info = runTool("pdfinfo", {(dir / "a4.pdf").string()});
    EXPECT_NE(info.out.find("595.2 x 841.92 pts (A4)"), std::string::npos) << info.out;
}

TEST(PdfWriter, PagesTakeTheirSizeFromEachDirectionsResolution) {
    TempFolder dir;
    const auto bit = [](int x, int y) { return uint32_t((x + y) % 3 == 0); };
    // 30 x 20 pixels at 300 dpi: 7.2 x 4.8 points, shown pixel for pixel at 300 dpi.
    auto square = makePage(1, 1, 30, 20, bit, 300);
    CImageFile file;
    ASSERT_TRUE(writeDocument(file, dir / "square.pdf", {square.get()}));
    EXPECT_NE(asText(readFile(dir / "square.pdf")).find("/MediaBox [ 0 0 7.2 4.8 ]"), std::string::npos);
    TempFolder scratch;
    // Rendering at the scan's own 300 dpi brings back one output pixel per image pixel, although
    // the page is just 7.2 points wide.
    const auto shown = renderPage(dir / "square.pdf", false, scratch, 300);
    ASSERT_EQ(shown.width, 30);
    ASSERT_EQ(shown.height, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) EXPECT_EQ(shown.pixels[size_t(y * 30 + x)], bit(x, y) ? 255 : 0) << x << "," << y;

    // Another resolution down than across; a page without a resolution takes a point per pixel.
    auto tall = makePage(
        1, 8, 60, 40, [](int x, int) { return uint32_t(x * 4); }, 300, 150);
    auto unknown = makePage(
        1, 8, 60, 40, [](int x, int) { return uint32_t(x * 4); }, 0);
    CImageFile two;
    ASSERT_TRUE(writeDocument(two, dir / "two.pdf", {tall.get(), unknown.get()}));
    const std::string text = asText(readFile(dir / "two.pdf"));
    // Across, 60 x 72 / 300 = 14.4 points; down, 40 x 72 / 150 = 19.2.
    EXPECT_NE(text.find("q \r14.4 0 0 19.2 0 0 cm \r/im1 Do"), std::string::npos);
    // The first page's size stands in the page tree, whose dictionary ends right after it, and
    // page 1 inherits it from there.
    EXPECT_NE(text.find("/MediaBox [ 0 0 14.4 19.2 ]\r>>\rendobj"), std::string::npos);
    EXPECT_NE(text.find("q \r60 0 0 40 0 0 cm \r/im2 Do"), std::string::npos);
    // A page of another size carries its own MediaBox next to its parent entry, which overrides
    // the inherited one.
    EXPECT_NE(text.find("/Parent 6 0 R\r/MediaBox [ 0 0 60 40 ]\r"), std::string::npos);
    EXPECT_EQ(pdfProblems(dir / "two.pdf", 2), "");
}

TEST(PdfWriter, TheObjectTableRefusesPagesItCannotHold) {
    struct Case {
        uint16_t bits;
        uint8_t jpeg;
        int fits;
    };
    // A bilevel page takes 4 objects and an 8-bit page without JPEG takes 6. With the 6 shared
    // ones, 62 pages make 254 objects and 41 make 252; one more page would bring either document
    // to 258.
    for (const Case c : {Case{1, 1, 62}, Case{8, 0, 41}}) {
        SCOPED_TRACE(c.fits);
        TempFolder dir;
        auto page = makePage(1, c.bits, 4, 4, [](int x, int y) { return uint32_t(x * 60 + y); });
        CImageFile file;
        file.SetPdfFinish(0);
        std::ofstream f(dir / "full.pdf", std::ios::binary);
        for (int i = 0; i < c.fits; ++i) ASSERT_EQ(file.WritePdf(page.get(), f, c.jpeg), 1) << i;
        // The position is kept to show that the refused page leaves no bytes behind, not even a
        // part of its objects.
        const auto before = f.tellp();
        EXPECT_EQ(file.WritePdf(page.get(), f, c.jpeg), 0);
        EXPECT_EQ(file.GetLastError(), kPdfFullError);
        EXPECT_EQ(f.tellp(), before);
        file.SetPdfFinish(1);
        // A full document can still be finished, so a refusal does not cost the pages already
        // written.
        ASSERT_EQ(file.WritePdf(page.get(), f, c.jpeg), 1);
        f.close();
        EXPECT_EQ(pdfProblems(dir / "full.pdf", c.fits), "");
    }
}

// Every value of the rendered page against the source.
void expectRendersAs(const std::filesystem::path& pdf, bool colour, const std::vector<uint8_t>& source, double minPsnr,
                     int w, int h) {
    TempFolder scratch;
    const auto shown = renderPage(pdf, colour, scratch);
    ASSERT_EQ(shown.width, w);
    ASSERT_EQ(shown.height, h);
    // The 99 that psnr gives for equal data serves as a demand for an exact match: on pages as
    // small as these, a single sample off by one stays below 80.
    const double quality = test::psnr(shown.pixels, source);
    EXPECT_GE(quality, minPsnr);
}

// Lists the samples row by row in the order readPnm delivers them, one byte a pixel for grey and
// three for colour, so that both sides can be compared byte by byte.
std::vector<uint8_t> samplesOf(int w, int h, int channels, const std::function<uint32_t(int, int)>& value) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = value(x, y);
            if (channels == 1)
                out.push_back(uint8_t(v));
            else
                out.insert(out.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        }
    return out;
}

TEST(PdfWriter, GreyAndColourJpegPagesShowTheirImage) {
    const int w = 96, h = 64;
    // The largest value is 190 + 63 = 253, so the ramp does not wrap. A jump from white to black
    // would cost JPEG quality and blur the limit below.
    const auto grey = [](int x, int y) { return uint32_t((x * 2 + y) % 256); };
    const auto colour = [](int x, int y) {
        // Each divisor is the largest coordinate value, 95, 63 and 95 + 63 = 158, so each channel
        // rises smoothly from 0 to 255.
        return uint32_t(x * 255 / 95) << 16 | uint32_t(y * 255 / 63) << 8 | uint32_t((x + y) * 255 / 158);
    };
    TempFolder dir;
    auto greyPage = makePage(1, 8, w, h, grey);
    auto colourPage = makePage(3, 8, w, h, colour);
    CImageFile greyFile;
    ASSERT_TRUE(writeDocument(greyFile, dir / "grey.pdf", {greyPage.get()}));
    EXPECT_EQ(pdfProblems(dir / "grey.pdf", 1), "");
    EXPECT_NE(
        asText(readFile(dir / "grey.pdf")).find("/Filter /DCTDecode\r/BitsPerComponent 8\r/ColorSpace /DeviceGray \r"),
        std::string::npos);
    EXPECT_NE(asText(readFile(dir / "grey.pdf")).find("1 0 obj\r[ /PDF /ImageC /ImageI  ]\rendobj\r"),
              std::string::npos);
    // JPEG loses detail, so the match is a limit: 35 dB allows a root mean square error of about
    // 4.5 levels, and the 32 dB for colour about 6.4.
    expectRendersAs(dir / "grey.pdf", false, samplesOf(w, h, 1, grey), 35.0, w, h);

    CImageFile colourFile;
    ASSERT_TRUE(writeDocument(colourFile, dir / "colour.pdf", {colourPage.get()}));
    EXPECT_EQ(pdfProblems(dir / "colour.pdf", 1), "");
    EXPECT_NE(asText(readFile(dir / "colour.pdf")).find("1 0 obj\r[ /PDF /ImageC  ]\rendobj\r"), std::string::npos);
    expectRendersAs(dir / "colour.pdf", true, samplesOf(w, h, 3, colour), 32.0, w, h);

    // Grey and colour pages of one size share a document.
    CImageFile mixed;
    // The grey image is passed twice, since a page may come from an image that was written before.
    // The colour page in the middle is the one that needs a JPEG set.
    ASSERT_TRUE(writeDocument(mixed, dir / "mixed.pdf", {greyPage.get(), colourPage.get(), greyPage.get()}));
    EXPECT_EQ(pdfProblems(dir / "mixed.pdf", 3), "");
}

TEST(PdfWriter, PagesShowWhatThePaletteShows) {
    TempFolder dir;
    const int w = 40, h = 24;
    const auto bit = [](int x, int y) { return uint32_t(((x / 3) + (y / 2)) % 2); };
    // A bilevel page whose index 0 is white is turned over so that it still shows white there.
    for (bool zeroIsWhite : {false, true}) {
        SCOPED_TRACE(zeroIsWhite);
        auto page = makePage(1, 1, w, h, bit);
        const uint8_t pal[6] = {0, 0, 0, 255, 255, 255};
        const uint8_t inverted[6] = {255, 255, 255, 0, 0, 0};
        std::memcpy(page->GetPalette(), zeroIsWhite ? inverted : pal, 6);
        CImageFile file;
        ASSERT_TRUE(writeDocument(file, dir / "bits.pdf", {page.get()}));
        EXPECT_EQ(pdfProblems(dir / "bits.pdf", 1), "");
        // White is expected where the bit differs from the flag: with index 0 white, bit 0 gives
        // 255. These pages are written without loss, so the match must be exact.
        expectRendersAs(dir / "bits.pdf", false,
                        samplesOf(w, h, 1, [&](int x, int y) { return (bit(x, y) != zeroIsWhite) ? 255u : 0u; }), 99.0,
                        w, h);
    }
    // An 8-bit page whose palette is not the grey ramp is coded through it.
    auto indexed = makePage(1, 8, 64, 32, [](int x, int y) { return uint32_t(x * 4 + y % 4); });
    // Sets red, green and blue of entry i to 255 - i, the grey ramp turned over. Writing the
    // indices as grey levels would show the negative image and fail the comparison.
    for (int i = 0; i < 256; ++i) std::memset(indexed->GetPalette() + i * 3, 255 - i, 3);
    CImageFile file;
    ASSERT_TRUE(writeDocument(file, dir / "mapped.pdf", {indexed.get()}));
    expectRendersAs(dir / "mapped.pdf", false,
                    samplesOf(64, 32, 1, [](int x, int y) { return uint32_t(255 - (x * 4 + y % 4)); }), 35.0, 64, 32);
}

TEST(PdfWriter, RawWritersWithoutJpeg) {
    TempFolder dir;
    // The largest values are 220, 210 and 77, so no channel runs over into its neighbour in the
    // packed number.
    const auto colour = [](int x, int y) { return uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | uint32_t(x * y); };
    auto rgb = makePage(3, 8, 12, 8, colour);
    CImageFile rawFile;
    // With a jpegFlag of 0 a colour page is written as raw samples and needs no JPEG, so the
    // rendering must match exactly.
    ASSERT_TRUE(writeDocument(rawFile, dir / "rgb.pdf", {rgb.get()}, 0));
    EXPECT_EQ(pdfProblems(dir / "rgb.pdf", 1), "");
    expectRendersAs(dir / "rgb.pdf", true, samplesOf(12, 8, 3, colour), 99.0, 12, 8);

    auto indexed = makePage(1, 8, 12, 8, [](int x, int y) { return uint32_t(x + 12 * y); });
    for (int i = 0; i < 256; ++i) {
        // The three channels follow different rules, so a palette written in the wrong channel
        // order does not render as expected.
        indexed->GetPalette()[i * 3 + 0] = uint8_t(i);
        indexed->GetPalette()[i * 3 + 1] = uint8_t(255 - i);
        indexed->GetPalette()[i * 3 + 2] = uint8_t(i * 2);
    }
    CImageFile indexedFile;
    ASSERT_TRUE(writeDocument(indexedFile, dir / "indexed.pdf", {indexed.get(), indexed.get()}, 0));
    EXPECT_EQ(pdfProblems(dir / "indexed.pdf", 2), "");
    const std::string text = asText(readFile(dir / "indexed.pdf"));
    // Indexed pages keep their samples as indices and refer to a palette in an object of its own,
    // number 11 for the first page.
    EXPECT_NE(text.find("/ColorSpace [ /Indexed /DeviceRGB 255 11 0 R ]"), std::string::npos);
    // The page objects are 9 and 15, which shows the step of six objects per indexed page.
    EXPECT_NE(text.find("/Kids [9 0 R 15 0 R ]"), std::string::npos);
    expectRendersAs(dir / "indexed.pdf", true,
                    samplesOf(12, 8, 3,
                              [](int x, int y) {
                                  // Looks the index up by the same formulas as the palette above;
                                  // the mask repeats the cut to one byte made there.
                                  const uint32_t i = uint32_t(x + 12 * y);
                                  return i << 16 | (255 - i) << 8 | ((i * 2) & 255);
                              }),
                    99.0, 12, 8);
}

TEST(PdfWriter, FailedCallsWriteNothingAndKeepTheDocument) {
    TempFolder dir;
    auto colour = makePage(3, 8, 16, 8, [](int x, int) { return uint32_t(x * 16) << 8; });
    auto grey = makePage(1, 8, 16, 8, [](int x, int) { return uint32_t(x * 16); });
    auto deep = makePage(1, 16, 16, 8, [](int, int) { return 0u; });
    CImageFile file;
    file.SetPdfFinish(0);
    std::ofstream f(dir / "doc.pdf", std::ios::binary);

    // No pages yet: no finishing, and no page-less document.
    file.SetPdfFinish(1);
    // The colour page has no JPEG yet either, but the missing pages are reported first.
    EXPECT_EQ(file.WritePdf(colour.get(), f, 1), 0);
    EXPECT_EQ(file.GetLastError(), kPdfNoPagesError);
    file.SetPdfFinish(0);
    // The colour page without its JPEG, with a JPEG of another page, with a broken one.
    EXPECT_EQ(file.WritePdf(colour.get(), f, 1), 0);
    EXPECT_EQ(file.GetLastError(), kPdfNoJpegError);
    std::vector<uint8_t> greyJpeg, colourJpeg;
    ASSERT_EQ(file.MakeJpeg(*grey, greyJpeg), 0);
    ASSERT_EQ(file.MakeJpeg(*colour, colourJpeg), 0);
    // The grey JPEG has the right 16 x 8 size, so it is the number of components that does not fit
    // the colour page.
    file.SetPageJpeg(greyJpeg);
    EXPECT_EQ(file.WritePdf(colour.get(), f, 1), 0);
    EXPECT_EQ(file.GetLastError(), kPdfJpegMismatchError);
    // Without its last 10 bytes the JPEG has no end marker, and it is refused with the same error
    // as one that belongs to another page.
    file.SetPageJpeg(std::vector<uint8_t>(colourJpeg.begin(), colourJpeg.end() - 10));
    EXPECT_EQ(file.WritePdf(colour.get(), f, 1), 0);
    EXPECT_EQ(file.GetLastError(), kPdfJpegMismatchError);
    EXPECT_EQ(file.WritePdf(deep.get(), f, 1), 0);
    EXPECT_EQ(file.GetLastError(), kPdfDepthError);
    EXPECT_EQ(file.WritePdf(nullptr, f, 1), 0);
    // A stream that refuses bytes.
    std::ofstream broken(dir / "no-such-folder" / "x.pdf", std::ios::binary);
    // A good JPEG is set first, so that the stream is the one thing left to fail.
    file.SetPageJpeg(colourJpeg);
    EXPECT_EQ(file.WritePdf(colour.get(), broken, 1), 0);
    EXPECT_EQ(file.GetLastError(), kPdfWriteError);
    // Bytes still waiting in the stream's buffer would not show in the file size, so they are
    // pushed out before it is read.
    f.flush();
    EXPECT_EQ(std::filesystem::file_size(dir / "doc.pdf"), 0u);

    // The same object still makes a sound document afterwards.
    file.SetPageJpeg(colourJpeg);
    ASSERT_EQ(file.WritePdf(colour.get(), f, 1), 1);
    ASSERT_EQ(file.WritePdf(grey.get(), f, 1), 1);
    // Indexed pages number their objects differently: they cannot join this document.
    EXPECT_EQ(file.WritePdf(grey.get(), f, 0), 0);
    EXPECT_EQ(file.GetLastError(), kPdfMixedError);
    file.SetPdfFinish(1);
    ASSERT_EQ(file.WritePdf(grey.get(), f, 1), 1);
    f.close();
    // Two pages are counted: none of the refused calls left a trace in the page tree or the object
    // numbers.
    EXPECT_EQ(pdfProblems(dir / "doc.pdf", 2), "");
}

}  // namespace
}  // namespace k470::panel
