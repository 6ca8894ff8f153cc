// The real quintaven started as a scanner button starts it, each button mapped to one of the
// hand-over functions: the dialog scans at once through the source manager, the data source and the
// simulated K470, hands the page over and closes. Email writes a draft into an .eml folder, Copy
// prints into the PDF printer, Fax leaves fax.bmp for a stand-in sender that converts it.
#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>
#include <sstream>

#include "OracleTools.h"
#include "fax_sender/engine/tiff/ApfTiff.h"
#include "panel/dialogs/CScanEmailDlg.h"
#include "platform/clock/Clock.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/sti/StillImage.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

uint32_t Le32(const std::string& s, size_t at) {
    return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

struct PanelRun {
    std::string trace;
    bool closed = false;
};

// Starts quintaven as scanner button `button` does and waits until the function's dialog closed.
PanelRun RunButton(const k470::test::TempRoot& root, int button, const std::string& function,
                   const std::vector<std::pair<QString, QString>>& env) {
    const fs::path trace = root.path() / ("trace-" + function);
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("K470_ROOT", QString::fromStdString(root.path().string()));
    e.insert("K470_TWAIN_DIR", QString::fromStdString((root.path() / "windows" / "twain_32").string()));
    e.insert("XDG_RUNTIME_DIR", QString::fromStdString((root.path() / "run").string()));
    e.insert("K470_PANEL_TRACE", QString::fromStdString(trace.string()));
    e.insert("K470_CLOCK", "virtual");
    e.insert("K470_UI_SCRIPT", "");
    e.insert("QT_QPA_PLATFORM", "offscreen");
    for (const auto& [k, v] : env) e.insert(k, v);
    p.setProcessEnvironment(e);
    QStringList args;
    for (const auto& a : platform::stiLaunchArguments(platform::kStillImageDeviceId, button))
        args << QString::fromStdString(a);
    p.start(QString::fromStdString((k470::test::buildDir() / "bin" / "quintaven").string()), args);
    EXPECT_TRUE(p.waitForStarted(5000));
    PanelRun run;
    const platform::Deadline deadline(90000, platform::realClock());
    while (!deadline.expired()) {
        run.trace = panel::test::readText(trace);
        if (run.trace.find("closed " + function) != std::string::npos) break;
        p.waitForFinished(50);
    }
    p.kill();
    p.waitForFinished(5000);
    run.closed = run.trace.find("closed " + function) != std::string::npos;
    return run;
}

struct HandOverRoot {
    k470::test::TempRoot root{{.virtualClock = false, .withDeliverables = true}};
    panel::test::TempFolder out;
    HandOverRoot() { fs::remove_all(root.modelDir() / "ColorICM"); }
    void Section(const std::string& section, const std::vector<std::pair<std::string, uint32_t>>& dwords) {
        const std::string key = "Software\\K470\\Quintaven\\" + section;
        platform::registry().setString(Hive::LocalMachine, key, "Filepath", out.path().string());
        for (const auto& [name, v] : dwords) platform::registry().setDword(Hive::LocalMachine, key, name, v);
    }
};

TEST(QuintavenHandOver, EmailButtonWritesADraftHoldingTheScannedFile) {
    HandOverRoot h;
    const fs::path drafts = h.root.path() / "drafts";
    fs::create_directories(drafts);
    platform::registry().setString(Hive::LocalMachine, kMailAppPathKey, "", "eml:" + drafts.string());
    h.Section("Email", {{"Imagequality", 0}});
    const PanelRun run = RunButton(h.root, 4, "Email", {{"K470_OPEN_COMMAND", "/bin/true"}});
    ASSERT_TRUE(run.closed) << run.trace;
    const fs::path scan = h.out.path() / "Email.Jpg";
    ASSERT_TRUE(fs::exists(scan));
    const fs::path eml = drafts / "Message0001.eml";
    ASSERT_TRUE(fs::exists(eml));
    const fs::path parsed = h.root.path() / "parsed";
    fs::create_directories(parsed);
    platform::SpawnOptions o;
    o.wait = true;
    ASSERT_EQ(platform::startProgram("python3", {K470_READ_MAIL, eml.string(), parsed.string()}, o).exitCode, 0);
    const std::string summary = panel::test::readText(parsed / "summary.txt");
    EXPECT_NE(summary.find("content_type=multipart/mixed\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("x_unsent=1\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("part1=image/jpeg|base64|attachment|456d61696c2e4a7067|0\n"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("part2="), std::string::npos) << summary;
    EXPECT_EQ(panel::test::readText(parsed / "part1.bin"), panel::test::readText(scan));
}

TEST(QuintavenHandOver, CopyButtonPrintsTheFittedPageIntoThePdfPrinter) {
    HandOverRoot h;
    const fs::path printed = h.root.path() / "printed";
    // 100 dpi grey, fitted to A4, three copies in draft quality and black and white, a little brighter.
    h.Section("Copy", {{"Imagequality", 1},
                       {"Scanmode", 1},
                       {"Fit to paper", 1},
                       {"Print Quality", 3},
                       {"Print Mode", 1},
                       {"Brightness", 30}});
    platform::registry().setString(Hive::LocalMachine, "Software\\K470\\Quintaven\\Copy", "Print Number", "3");
    const PanelRun run =
        RunButton(h.root, 2, "Copy", {{"K470_PRINTER", QString::fromStdString("pdf:" + printed.string())}});
    ASSERT_TRUE(run.closed) << run.trace;
    const fs::path pdf = printed / "Copy0001.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    const auto info = panel::test::runTool("pdfinfo", {pdf.string()});
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("595 x 842 pts (A4)"), std::string::npos) << info.out;
    const auto images = panel::test::runTool("pdfimages", {"-list", pdf.string()});
    std::istringstream rows(images.out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(rows, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << images.out;
    std::istringstream row(lines[2]);
    std::string pageNo, num, type, width, height, colour;
    row >> pageNo >> num >> type >> width >> height >> colour;
    // The held page of a 100 dpi scan over the panel's frame (8.5 x 11.69 inches: 850 x 1169), as
    // the source delivers it (its lines a few pixels shorter, to whole words).
    EXPECT_GE(std::stoi(width), 846) << images.out;
    EXPECT_LE(std::stoi(width), 850) << images.out;
    EXPECT_GE(std::stoi(height), 1165) << images.out;
    EXPECT_LE(std::stoi(height), 1169) << images.out;
    EXPECT_EQ(colour, "gray");
    const std::string record = panel::test::readText(printed / "Copy0001.job");
    EXPECT_NE(record.find("copies=3\n"), std::string::npos) << record;
    EXPECT_NE(record.find("quality=draft\n"), std::string::npos) << record;
    EXPECT_NE(record.find("color=monochrome\n"), std::string::npos) << record;
    EXPECT_NE(record.find("paper=9\n"), std::string::npos) << record;
    EXPECT_TRUE(
        panel::test::runTool("pdftoppm", {"-r", "20", "-gray", pdf.string(), (h.root.path() / "shown").string()})
            .err.empty());
}

TEST(QuintavenHandOver, FaxButtonLeavesTheFaxPageForTheSenderItStarts) {
    HandOverRoot h;
    // The stand-in takes the built sender's place in this root.
    fs::copy_file(K470_STANDIN, h.root.modelDir() / "kelvane", fs::copy_options::overwrite_existing);
    // Button 1 set to Fax (the third entry of its list); the lists' stored values do not matter.
    platform::registry().setDword(Hive::LocalMachine, "Software\\K470\\Quintaven\\Setting", "File", 2);
    h.Section("Fax", {{"Scanmode", 0}, {"Imagequality", 4}});
    const PanelRun run = RunButton(h.root, 1, "Fax", {});
    ASSERT_TRUE(run.closed) << run.trace;
    EXPECT_TRUE(fs::exists(h.out.path() / "Fax.Bmp"));
    const fs::path faxBmp = h.root.path() / "windows" / "twain_32" / "K470" / "fax" / "fax.bmp";
    const std::string bmp = panel::test::readText(faxBmp);
    ASSERT_GT(bmp.size(), 62u);
    // 8.5 inches at 200 dpi is 1700 pixels; the source delivers 1-bit lines of whole bytes (1696).
    EXPECT_GE(Le32(bmp, 18), 1696u);
    EXPECT_LE(Le32(bmp, 18), 1700u);
    EXPECT_EQ(panel::test::readText(h.out.path() / "Fax.Bmp").size(), bmp.size());
    EXPECT_EQ(uint8_t(bmp[28]), 1);
    EXPECT_EQ(Le32(bmp, 38), 7874u);
    EXPECT_EQ(Le32(bmp, 42), 7874u);
    EXPECT_EQ(bmp.substr(54, 3), std::string(3, '\0'));
    EXPECT_EQ(bmp.substr(58, 3), std::string(3, '\xff'));
    // The sender runs detached: wait for its record.
    const fs::path log = faxBmp.parent_path() / "kelvane-standin.log";
    const platform::Deadline deadline(20000, platform::realClock());
    while (panel::test::readText(log).find('\n') == std::string::npos && !deadline.expired())
        platform::realClock().sleepMs(20);
    const std::string record = panel::test::readText(log);
    ASSERT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;
    EXPECT_EQ(record.rfind("start args=0 cwd=", 0), 0u) << record;
    const size_t apfAt = record.find(" apf=");
    ASSERT_NE(apfAt, std::string::npos) << record;
    const std::string apf = record.substr(apfAt + 5, record.find('\n') - apfAt - 5);
    const fs::path tiff = h.root.path() / "fax.tif";
    std::string error;
    ASSERT_EQ(kelvane::writeApfAsTiff(apf, tiff.string(), error), 0) << error;
    const auto info = panel::test::runTool("tiffinfo", {"-D", tiff.string()});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.err, "");
}

}  // namespace
}  // namespace k470::panel
