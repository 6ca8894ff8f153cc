// The PDF printer: a held page printed fitted to A4 reads back as one A4 page holding one image of the
// page's size, renders within a PSNR bound of it, and its record holds the job's options.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "OracleTools.h"
#include "panel/imaging/FakeAcquirer.h"
#include "panel/imaging/ImagingControl.h"
#include "panel/print/PrintSize.h"
#include "panel/print/qt/QtPrintBackend.h"

namespace k470::panel::print {
namespace {

namespace fs = std::filesystem;
using panel::test::runTool;
using panel::test::TempFolder;

// A smooth colour page at 150 dpi, half an A4 page in pixels, so fitting doubles it.
std::unique_ptr<image::CImageBuffer> SmoothPage() {
    auto img = std::make_unique<image::CImageBuffer>();
    EXPECT_TRUE(img->Create(3, 8, 1240, 1754, 150, 150));
    uint8_t* p = img->GetPixels();
    for (int y = 0; y < 1754; ++y)
        for (int x = 0; x < 1240; ++x, p += 3) {
            p[0] = uint8_t(x * 255 / 1239);
            p[1] = uint8_t(y * 255 / 1753);
            p[2] = uint8_t(128 + (x - y) / 16);
        }
    return img;
}

TEST(PdfPrinter, AFittedPageIsOneA4PageWithTheHeldImage) {
    TempFolder folder;
    PdfPrintBackend printer(folder.path());
    imaging::ImagingControl control(nullptr);
    control.hold(SmoothPage());
    const auto device = printer.Metrics(PdfPrintBackend::kPrinterName, 9);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->printableWidth, 2480);
    EXPECT_EQ(device->printableHeight, 3508);
    const auto size = ComputePrintSize({1240, 1754, 150, 150, true, false, *device});
    ASSERT_TRUE(size);

    for (bool color : {true, false}) {
        PrintJob job;
        job.printer = PdfPrintBackend::kPrinterName;
        job.paperId = 9;
        job.copies = 3;
        job.quality = PrintQuality::Draft;
        job.color = color;
        job.documentName = "Image Printing ";
        job.page = &control;
        job.target = {1, 1, size->width, size->height};
        ASSERT_EQ(printer.Print(job), PrintResult::Printed);
        const fs::path pdf = printer.LastPdf();
        const auto check = runTool("qpdf", {"--check", pdf.string()});
        EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos)
            << check.out << check.err;
        const auto info = runTool("pdfinfo", {pdf.string()});
        EXPECT_EQ(info.err, "");
        EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("595 x 842 pts (A4)"), std::string::npos) << info.out;
        const auto images = runTool("pdfimages", {"-list", pdf.string()});
        std::istringstream rows(images.out);
        std::vector<std::string> lines;
        for (std::string l; std::getline(rows, l);) lines.push_back(l);
        ASSERT_EQ(lines.size(), 3u) << images.out;  // two header lines, one image
        std::istringstream row(lines[2]);
        std::string pageNo, num, type, width, height, colour;
        row >> pageNo >> num >> type >> width >> height >> colour;
        EXPECT_EQ(width + "x" + height, "1240x1754");
        EXPECT_EQ(colour, color ? "rgb" : "gray");

        fs::path record = pdf;
        record.replace_extension(".job");
        const std::string r = panel::test::readText(record);
        EXPECT_NE(r.find("copies=3\n"), std::string::npos) << r;
        EXPECT_NE(r.find("quality=draft\n"), std::string::npos) << r;
        EXPECT_NE(r.find(color ? "color=color\n" : "color=monochrome\n"), std::string::npos) << r;
        EXPECT_NE(r.find("paper=9\n"), std::string::npos) << r;
        EXPECT_NE(r.find("document=Image Printing \n"), std::string::npos) << r;
        if (!color) continue;
        // At 150 dpi the rendered page is the held page again (half a device pixel away).
        ASSERT_EQ(
            runTool("pdftoppm", {"-r", "150", "-singlefile", pdf.string(), (folder.path() / "page").string()}).exitCode,
            0);
        const panel::test::Pnm shown = panel::test::readPnm(folder.path() / "page.ppm");
        // A4 at 150 dpi rounds to 1240 x 1755: the page fills all but the last row.
        ASSERT_EQ(shown.width, 1240);
        ASSERT_GE(shown.height, 1754);
        const auto* page = control.page();
        const std::vector<uint8_t> top(shown.pixels.begin(), shown.pixels.begin() + 1240 * 1754 * 3);
        EXPECT_GT(
            panel::test::psnr(top, std::vector<uint8_t>(page->GetPixels(), page->GetPixels() + page->GetPixelBytes())),
            30.0);
    }
    // Another printer's name: gone.
    PrintJob other;
    other.printer = "Elsewhere";
    EXPECT_EQ(printer.Print(other), PrintResult::PrinterGone);
    EXPECT_EQ(printer.Metrics("Elsewhere", std::nullopt), std::nullopt);
}

TEST(SystemPrinters, APrinterTheSystemDoesNotKnowIsGone) {
    // Whatever printers this machine has, this one it has not: its papers are an error with a text,
    // it has no metrics, and a job for it answers "gone" without printing.
    QtPrintBackend system;
    const std::string name = "k470-no-such-printer";
    const auto names = system.Printers();
    ASSERT_EQ(std::count(names.begin(), names.end(), name), 0);
    EXPECT_THROW(system.Papers(name), PrintError);
    EXPECT_EQ(system.Metrics(name, 9), std::nullopt);
    imaging::ImagingControl control(nullptr);
    control.hold(SmoothPage());
    PrintJob job;
    job.printer = name;
    job.page = &control;
    job.target = {1, 1, 100, 100};
    EXPECT_EQ(system.Print(job), PrintResult::PrinterGone);
}

}  // namespace
}  // namespace k470::panel::print
