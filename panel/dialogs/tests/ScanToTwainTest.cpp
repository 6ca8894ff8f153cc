// Scan-to-File end to end in this process: the dialog's core started as a scanner button starts it
// (auto-scan), acquiring through our source manager from the built data source, which scans the
// simulated K470 on virtual time; every file type lands numbered in the day's folder and is read back
// by an independent decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "OracleTools.h"
#include "panel/dialogs/tests/DayFolderFiles.h"
#include "panel/dialogs/CScanFileDlg.h"
#include "panel/imaging/TwainAcquirer.h"
#include "platform/registry/Registry.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel {
namespace {

namespace fs = std::filesystem;
using k470::test::TempRoot;

struct NullView : IScanToView {
    int ended = 0;
    void SetDialogEnabled(bool) override {}
    void EndDialog(int r) override { ended = r; }
    void Refresh() override {}
};

class ScanToTwain : public ::testing::Test {
protected:
    TempRoot root{TempRoot::Options{.virtualClock = true, .withDeliverables = true}};
    test::TempFolder out;

    void SetUp() override {
        fs::remove_all(root.modelDir() / "ColorICM");
        ::setenv("K470_TWAIN_DIR", (root.path() / "windows" / "twain_32").string().c_str(), 1);
        ::setenv("K470_UI_SCRIPT", "", 1);
        for (const char* n : {"K470_TB01LLD", "K470_SIM_DOCUMENT", "K470_PROGRESS_CANCEL_AT_PUMP"}) ::unsetenv(n);
    }
    // A File dialog opened from a scanner button: it scans at once; the file it wrote, or empty when
    // it stayed open or showed a box.
    static fs::path ScanAsButton() {
        PanelState panel;
        panel.m_bAutoScanFile = 1;
        imaging::ImagingControl control(std::make_unique<imaging::TwainAcquirer>());
        control.setSourceName(kScannerName);
        PosixScanFileSystem fsys;
        platform::RecordingMessageSink sink;
        NullView view;
        CScanFileDlg dlg(ScanFlowContext{control, fsys, sink, panel}, view);
        if (!dlg.OnInitDialog() || !sink.boxes().empty() || view.ended != IDCANCEL_SCANTO) return {};
        return dlg.LastOutput();
    }
    void TearDown() override {
        for (const char* n : {"K470_TWAIN_DIR", "K470_UI_SCRIPT"}) ::unsetenv(n);
    }
};

TEST_F(ScanToTwain, EveryTypeFromTheSimulatedScannerInAutoScan) {
    const std::string key = "Software\\K470\\Quintaven\\File";
    auto& reg = platform::registry();
    reg.setString(platform::Hive::LocalMachine, key, "Filepath", out.path().string());
    reg.setDword(platform::Hive::LocalMachine, key, "Usedate", 1);
    reg.setDword(platform::Hive::LocalMachine, key, "Imagequality", 0);  // 50 dpi keeps the run short
    std::vector<fs::path> files;
    for (uint32_t type = 0; type < FileConfig().fileTypes.size(); ++type) {
        reg.setDword(platform::Hive::LocalMachine, key, "Filetype", type);
        reg.setDword(platform::Hive::LocalMachine, key, "Scanmode", type % 3);
        const char* ext = FileConfig().fileTypes[type].ext;
        const std::string started = DayFolderName(LocalToday());
        const fs::path written = ScanAsButton();
        const fs::path file = test::DayFile(out.path(), started, std::string("File0001.") + ext);
        ASSERT_EQ(written, file) << ext << ": the dialog closes after its scan";
        files.push_back(file);
        if (type == 9) {
            EXPECT_EQ(test::pdfProblems(file, 1), "");
        } else if (type == 7 || type == 8) {
            EXPECT_GT(fs::file_size(file), 1000u) << ext;
        } else {
            // Pillow names the format it found and a page of about 8.5 x 11.7 in at 50 dpi.
            static const char* const kFormats[] = {"BMP", "TIFF", "JPEG", "GIF", "PCX", "TGA", "PNG"};
            const auto r = test::runTool("/usr/bin/python3",
                                         {K470_READ_IMAGE_SCRIPT, file.string(), (out.path() / "raw").string()});
            EXPECT_EQ(r.exitCode, 0) << ext << ": " << r.err;
            std::string format, mode;
            int w = 0, h = 0;
            std::istringstream(r.out) >> format >> mode >> w >> h;
            EXPECT_EQ(format, kFormats[type]) << r.out;
            EXPECT_NEAR(w, 425, 12) << r.out;
            EXPECT_NEAR(h, 584, 12) << r.out;
        }
    }
    // The scanned pages as one document, through the same PDF writer.
    const fs::path all = out.path() / "all.pdf";
    const auto made =
        test::runTool(K470_PDF_TOOL, {all.string(), files[0].string(), files[1].string(), files[2].string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(test::pdfProblems(all, 3), "");

    // A second scan of one type takes the next number.
    reg.setDword(platform::Hive::LocalMachine, key, "Filetype", 0);
    const std::string started = DayFolderName(LocalToday());
    const fs::path again = ScanAsButton();
    EXPECT_EQ(again, test::NextDayFile(out.path(), started, files[0], "File0002.Bmp"));
}

}  // namespace
}  // namespace k470::panel
