#include "OracleTools.h"

#include "common/image/CImageBuffer.h"
#include "common/image/CImageFileCodec.h"
#include "panel/imagefiles/ImageFile.h"

#include "platform/testsupport/OutputPolicy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace k470::panel {
namespace {

using test::runTool;
using test::TempFolder;

std::filesystem::path data(const char* name) { return std::filesystem::path(K470_IMAGEFILES_TEST_DATA) / name; }

TEST(K470Pdf, EveryInputKindBecomesAPage) {
    TempFolder dir;
    // A 16-bit grey TIFF from the project's writer and a grey JPEG, both 13 x 7 like the BMPs.
    image::CImageBuffer deep;
    ASSERT_EQ(deep.Create(1, 16, 13, 7, 300, 300), 1);
    for (size_t i = 0; i < deep.GetPixelBytes(); ++i) deep.GetPixels()[i] = uint8_t(i * 5);
    image::CImageFileCodec codec;
    ASSERT_EQ(codec.WriteTiff(&deep, dir / "deep.tif"), 0);
    CImage grey;
    grey.Create(1, 8, 13, 7, 72, 72);
    CImageFile maker;
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(maker.MakeJpeg(grey, jpeg), 0);
    std::ofstream(dir / "grey.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));

    const auto out = dir / "all.pdf";
    const auto run = runTool(
        K470_PDF_TOOL, {out.string(), data("pillow_1bit.bmp").string(), data("pillow_8bit_palette.bmp").string(),
                        data("pillow_24bit.bmp").string(), (dir / "deep.tif").string(), (dir / "grey.jpg").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::pdfProblems(out, 5), "");
    const auto list = runTool("pdfimages", {"-list", out.string()});
    EXPECT_NE(list.out.find("gray    1   1  image"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("rgb     3   8  jpeg"), std::string::npos) << list.out;

    // The bilevel page shows the pattern exactly.
    // Pillow's BMPs say 96 dpi: the page is shown pixel for pixel at that resolution.
    const auto shown = test::renderPage(out, false, dir, 96);
    ASSERT_EQ(shown.width, 13);
    ASSERT_EQ(shown.height, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(shown.pixels[size_t(y * 13 + x)], (x + 2 * y) % 3 == 0 ? 255 : 0) << x << "," << y;
}

TEST(K470Pdf, AFailedInputLeavesNoFile) {
    TempFolder dir;
    std::ofstream(dir / "notes.txt") << "not an image";
    auto truncated = test::readFile(data("pillow_24bit.bmp"));
    truncated.resize(truncated.size() / 2);
    std::ofstream(dir / "cut.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(truncated.data()), std::streamsize(truncated.size()));
    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {{(dir / "notes.txt").string(), "not a BMP, TIFF or JPEG image"},
                          {(dir / "cut.bmp").string(), "Can not open this BMP format"},
                          {(dir / "missing.bmp").string(), "the file does not exist"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto out = dir / "out.pdf";
        const auto run = runTool(K470_PDF_TOOL, {out.string(), data("pillow_1bit.bmp").string(), c.input});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.input + ": " + c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_EQ(runTool(K470_PDF_TOOL, {(dir / "x.pdf").string()}).exitCode, 2);
}

// Nothing the user had is lost: an output naming an input is refused before anything is written, and
// a failed input leaves an existing document as it was.
TEST(K470Pdf, InputsAndAnExistingDocumentSurviveAFailure) {
    TempFolder dir;
    const auto page = dir / "q.bmp";
    std::filesystem::copy_file(data("pillow_24bit.bmp"), page);
    const auto original = test::readFile(page);
    auto run = runTool(K470_PDF_TOOL, {page.string(), page.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("the output can not be one of the inputs"), std::string::npos) << run.err;
    EXPECT_EQ(test::readFile(page), original);

    const auto old = dir / "old.pdf";
    ASSERT_EQ(runTool(K470_PDF_TOOL, {old.string(), page.string()}).exitCode, 0);
    const auto before = test::readFile(old);
    run = runTool(K470_PDF_TOOL, {old.string(), (dir / "missing.bmp").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(test::readFile(old), before);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".k470-") && e.path().extension() == ".tmp")
            << "left behind: " << e.path();
}

// Pages of different sizes keep their own sizes (the page tree's box is inherited only by pages of the
// first page's size), as another reader sees them.
TEST(K470Pdf, PagesOfDifferentSizesKeepTheirOwnSize) {
    TempFolder dir;
    image::CImageBuffer big;
    ASSERT_EQ(big.Create(1, 8, 40, 30, 72, 72), 1);
    image::CImageFileCodec codec;
    ASSERT_EQ(codec.WriteTiff(&big, dir / "big.tif"), 0);
    const auto out = dir / "mixed.pdf";
    const auto small = data("pillow_1bit.bmp").string();  // 13 x 7
    ASSERT_EQ(runTool(K470_PDF_TOOL, {out.string(), small, (dir / "big.tif").string(), small}).exitCode, 0);
    EXPECT_EQ(test::pdfProblems(out, 3), "");
    const auto info = runTool("pdfinfo", {"-f", "1", "-l", "3", out.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    std::string text;  // spaces collapsed: the column widths are pdfinfo's own
    for (char c : info.out)
        if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    // 13 x 7 pixels at 96 dpi, 40 x 30 at 72.
    for (const char* w : {"Page 1 size: 9.75 x 5.25 pts", "Page 2 size: 40 x 30 pts", "Page 3 size: 9.75 x 5.25 pts"})
        EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << info.out;
}

TEST(K470Pdf, KeepsTheOutputPolicy) {
    TempFolder dir;
    k470::test::expectOutputPolicy(
        [&](const std::filesystem::path& out, const k470::test::Limits& limits) {
            return k470::test::runProgram({K470_PDF_TOOL, out.string(), data("pillow_24bit.bmp").string()}, limits);
        },
        dir.path(), ".pdf", 200);
}

// An input that is no file is refused at once, named, and leaves no document.
TEST(K470Pdf, InputsThatAreNoFilesAreRefused) {
    TempFolder dir;
    const auto fifo = dir / "pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string input : {std::string("/dev/zero"), fifo.string(), dir.path().string()}) {
        SCOPED_TRACE(input);
        const auto out = dir / "out.pdf";
        const auto run = runTool(K470_PDF_TOOL, {out.string(), input});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(input + ": "), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A JPEG is read only as far as its header's image can take: one whose file runs on for megabytes
// past what its frame could code is refused, not embedded.
TEST(K470Pdf, AJpegLargerThanItsHeaderAllowsIsRefused) {
    TempFolder dir;
    CImage grey;
    grey.Create(1, 8, 13, 7, 72, 72);
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(CImageFile().MakeJpeg(grey, jpeg), 0);
    const auto input = dir / "padded.jpg";
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    ASSERT_EQ(::truncate(input.c_str(), 20 << 20), 0);
    const auto out = dir / "out.pdf";
    const auto run = runTool(K470_PDF_TOOL, {out.string(), input.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(input.string() + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("more than"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace k470::panel
