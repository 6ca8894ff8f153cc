// kelvane as a process under Xvfb, as the button panel starts it: the page handed over in the fax
// folder, the recipients in the registry, the simulated modem on a pseudo-terminal in real time.
// The script switch presses the buttons; boxes and dialogs are read from standard error.
#include "fax_sender/forms/tests/SentPageCheck.h"
#include "fax_sender/forms/KelvaneSettings.h"
#include "fax_sender/kelvane/KvJobSocket.h"
#include "platform/clock/Clock.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/sti/StillImage.h"
#include "platform/testsupport/TestRoot.h"

#include <QProcess>

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace k470::kelvane {
namespace {

namespace fs = std::filesystem;

// Runs the real program against a fresh root. The child learns of a test's setup only through
// files and its environment, so the list, the page and sim.json have to be written before start().
// What it did is then read from its standard error, the history file and the simulator's folder.
class KelvaneProcess : public ::testing::Test {
protected:
    // A failed ASSERT, or a script without an exit step, leaves the program running. It is ended
    // here, before root_ and its folders are destroyed.
    ~KelvaneProcess() override {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
    }

    // The text holds two lines for each recipient, the number and then the name: "01\nA\n02\nB\n"
    // is A at 01 and B at 02.
    void setFaxList(const std::string& text) {
        platform::registry().setString(platform::Hive::CurrentUser, kKelvaneKey, "FaxList", text);
    }
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the child can open it.
    void setSim(const std::string& json) { std::ofstream(simDir_ / "sim.json") << json; }

    // The page as the panel leaves it: A4 at 200 dpi, 1 bit.
    void writeA4() {
        test::BmpPicture p;
        // 210 mm x 297 mm at 200 dots per 25.4 mm gives 1653.5 x 2338.6, rounded up to whole
        // pixels.
        p.width = 1654;
        p.height = 2339;
        p.bpp = 1;
        p.palette = {{0, 0, 0}, {255, 255, 255}};
        // Draws a frame 8 pixels wide, a 4-row rule every 300 rows and, in the top 900 rows,
        // diagonals 3 pixels wide. At x = 100, y = 111 the sum is 211, the remainder 0, and the
        // pixel is black. Marks on all four edges and slanted lines make a shifted or cropped page
        // differ from the original.
        p.pixel = [](int x, int y) -> test::Rgb {
            const bool black =
                x < 8 || y < 8 || x >= 1646 || y >= 2331 || (y % 300 < 4) || ((x + y) % 211 < 3 && y < 900);
            return black ? test::Rgb{0, 0, 0} : test::Rgb{1, 1, 1};
        };
        test::writeFile(platform::paths::faxDir() / "fax.bmp", test::makeBmp(p));
    }

    void start(const std::string& script, const QStringList& args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        // Set even when the script is empty: the program tests whether the variable exists, so ""
        // still sends boxes and dialogs to standard error but presses no button.
        env.insert("K470_FAX_SCRIPT", QString::fromStdString(script));
        env.insert("K470_FAX_SIM", QString::fromStdString((simDir_ / "sim.json").string()));
        env.insert("K470_FAX_LINE", "sim");
        // A clock setting inherited from the test's own environment would otherwise reach the
        // child, which has to run in real time here.
        env.remove("K470_CLOCK");
        proc_.setProcessEnvironment(env);
        proc_.start(QString::fromStdString((k470::test::buildDir() / "bin" / "kelvane").string()), args);
        ASSERT_TRUE(proc_.waitForStarted(10000));
    }
    // Collects standard error until pred holds on it or the process ended (a minute at most).
    bool waitFor(const std::function<bool(const std::string&)>& pred) {
        const platform::Deadline by(60000, platform::realClock());
        for (;;) {
            proc_.waitForReadyRead(20);
            err_ += proc_.readAllStandardError().toStdString();
            // The text is judged before the process state, so a line printed just before the exit
            // still counts.
            if (pred(err_)) return true;
            if (proc_.state() == QProcess::NotRunning || by.expired()) return false;
        }
    }
    // Searches everything collected since err_ was last cleared, so text that came during an
    // earlier wait is found at once.
    bool waitForText(const std::string& text) {
        return waitFor([&](const std::string& e) { return e.find(text) != std::string::npos; });
    }
    bool waitForExit() {
        // The condition never holds, so this returns only when the process has ended or the minute
        // is over, and err_ gathers the output on the way.
        waitFor([](const std::string&) { return false; });
        return proc_.state() == QProcess::NotRunning;
    }

    // A file that does not exist reads as an empty string, so counts on it are 0.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // Declared first because simDir_ is made inside it; it is also destroyed last, after proc_.
    k470::test::TempRoot root_{{.virtualClock = false}};
    fs::path simDir_ = platform::paths::ensureDir(root_.path() / "sim");
    QProcess proc_;
    std::string err_;
};

TEST_F(KelvaneProcess, SendsTheHandedOverPageToEveryoneThroughThePtyAndEnds) {
    writeA4();
    // Two recipients: Smith at 0123, and 0456 with an empty name. The empty last line belongs to
    // the second pair, so two calls and two pages are expected, not three.
    setFaxList("0123\nSmith\n0456\n\n");
    setSim(R"({"ringMs": 200})");
    start("send");
    // The script has no exit step, so the program has to close by itself after a batch without
    // errors.
    ASSERT_TRUE(waitForExit()) << err_;
    EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc_.exitCode(), 0) << err_;
    EXPECT_NE(err_.find("kelvane: shown TkvMain"), std::string::npos) << err_;
    EXPECT_NE(err_.find("Kelvane: Finished: No error"), std::string::npos) << err_;

    const fs::path apf = platform::paths::faxDir() / "fax.APF";
    ASSERT_TRUE(fs::exists(apf));
    const test::Decoded want = test::decodeApf(apf);
    ASSERT_EQ(want.pages.size(), 1u);
    // A page of 2339 rows has to come out as more than 1000, which rules out a page cut short.
    EXPECT_GT(want.pages[0].rows.size(), 1000u);
    const std::string transcript = read(simDir_ / "transcript.txt");
    EXPECT_EQ(count(transcript, "> ATD"), 2) << transcript;
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        // An ASSERT inside the helper leaves only the helper; this wrapper ends the test too, and
        // the trace above names the page.
        ASSERT_NO_FATAL_FAILURE(test::expectReceivedIsConverted(simDir_ / ("page-" + std::to_string(n) + ".tif"), apf));
    }
    EXPECT_FALSE(fs::exists(simDir_ / "page-3.tif"));

    const std::string his = read(platform::paths::modelDir() / "KVFAX.HIS");
    EXPECT_EQ(count(his, " started at "), 2) << his;
    EXPECT_EQ(count(his, " finished OK at "), 2) << his;
    EXPECT_EQ(count(his, ")\r\n\r\n"), 2) << his;
    // Equal counts mean that no line feed stands without its carriage return.
    EXPECT_EQ(count(his, "\n"), count(his, "\r\n"));
}

TEST_F(KelvaneProcess, ABusyLastJobKeepsTheProgramOpenAndTheList) {
    writeA4();
    setFaxList("01\nA\n02\nB\n03\nC\n");
    // With one attempt the busy number is not dialled again: three calls give three starts, two
    // good ends and one failure.
    platform::registry().setString(platform::Hive::CurrentUser, kKelvaneKey, "DialAttempts", "1");
    setSim(R"({"ringMs": 200, "dialOutcomes": ["Fax", "Fax", "Busy"]})");
    // The exit step is held back while a send is running, so it is pressed only after the batch
    // has finished.
    start("send,exit");
    ASSERT_TRUE(waitForExit()) << err_;
    EXPECT_EQ(proc_.exitCode(), 0) << err_;
    const auto finished = err_.find("Kelvane: Finished: Called fax number was busy");
    ASSERT_NE(finished, std::string::npos) << err_;
    // Still open after the finish: it took the script's Exit to end it.
    EXPECT_GT(err_.find("kelvane: script exit"), finished) << err_;
    EXPECT_EQ(KelvaneRegistry(platform::registry()).faxList(), "01\nA\n02\nB\n03\nC\n");
    const std::string his = read(platform::paths::modelDir() / "KVFAX.HIS");
    EXPECT_EQ(count(his, " started at "), 3) << his;
    EXPECT_EQ(count(his, " finished OK at "), 2) << his;
    EXPECT_EQ(count(his, "Transmit failed at "), 1) << his;
}

TEST_F(KelvaneProcess, AMissingPageFailsEveryJobVisiblyAndDialsNobody) {
    // No writeA4() here: the fax folder holds no page to convert.
    setFaxList("01\nA\n02\nB\n");
    setSim(R"({"ringMs": 200})");
    start("send,exit");
    ASSERT_TRUE(waitForExit()) << err_;
    EXPECT_EQ(proc_.exitCode(), 0) << err_;
    const auto error = err_.find("Kelvane: Error: Unsupported graphics file format");
    const auto finished = err_.find("Kelvane: Finished: File not found");
    ASSERT_NE(error, std::string::npos) << err_;
    ASSERT_NE(finished, std::string::npos) << err_;
    // The error box has to come before the closing one, so the user sees the cause first.
    EXPECT_LT(error, finished);
    EXPECT_FALSE(fs::exists(platform::paths::faxDir() / "fax.APF"));
    const std::string his = read(platform::paths::modelDir() / "KVFAX.HIS");
    // Both recipients get a failure record, though the missing page is one shared cause.
    EXPECT_EQ(count(his, "Transmit failed at "), 2) << his;
    // Holds whether the simulator wrote a transcript without a dial or wrote none at all.
    EXPECT_EQ(count(read(simDir_ / "transcript.txt"), "> ATD"), 0);
}

TEST_F(KelvaneProcess, ExactlySlashCapitalSStartsOnlyTheSettings) {
    setFaxList("01\nA\n");
    setSim("{}");
    // The settings branch returns before any script step is looked at. Its dialog is named and
    // cancelled, which ends the program with 0.
    start("", {"/S"});
    ASSERT_TRUE(waitForExit()) << err_;
    EXPECT_EQ(proc_.exitCode(), 0) << err_;
    EXPECT_NE(err_.find("kelvane: dialog TkvSetup"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("shown TkvMain"), std::string::npos) << err_;

    // The first run's dialog name would otherwise still be in the text and fail the last check
    // below.
    err_.clear();
    // The lower-case switch opens the main window, which stays open until the exit step presses
    // its button.
    start("exit", {"/s"});
    ASSERT_TRUE(waitForExit()) << err_;
    EXPECT_EQ(proc_.exitCode(), 0) << err_;
    EXPECT_NE(err_.find("kelvane: shown TkvMain"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("dialog TkvSetup"), std::string::npos) << err_;
}

TEST_F(KelvaneProcess, AJobMessageOpensTheAddDialogWithTheHandedOverName) {
    setFaxList("01\nA\n");
    setSim("{}");
    // Two keys are written but only job 3 is sent, so the check at the end shows that the other
    // key stays as it was.
    std::ofstream(platform::paths::windowsDir() / "KELVANE.INI") << "[FaxJobs]\r\nJob 3=Smith & Co\r\nJob 4=Other\r\n";
    // With no steps the window stays open to receive the message; the fixture's destructor ends
    // the program.
    start("");
    ASSERT_TRUE(waitForText("kelvane: shown TkvMain")) << err_;
    std::string error;
    ASSERT_TRUE(KvJobSocket::sendJob(3, 5000, &error)) << error;
    ASSERT_TRUE(waitForText("kelvane: dialog TkvFaxList")) << err_;
    EXPECT_NE(err_.find("Smith & Co"), std::string::npos) << err_;
    // The key is deleted before the dialog opens, so once the dialog has been named the file can
    // be compared without a further wait.
    EXPECT_EQ(read(platform::paths::windowsDir() / "KELVANE.INI"), "[FaxJobs]\r\nJob 4=Other\r\n");
}

// What escapes the program before its window runs (a settings hive that is a folder) ends it with a
// failing exit and the program and the file named, not with an abort.
TEST_F(KelvaneProcess, AnUnreadableHiveEndsTheProgramNamingIt) {
    setSim("{}");
    const fs::path hive = platform::registry().hiveFile(platform::Hive::LocalMachine);
    // The hive is a file; a folder under the same name exists but cannot be read as one.
    fs::remove(hive);
    fs::create_directory(hive);
    start("exit");
    ASSERT_TRUE(waitForExit()) << err_;
    // An abort would show as a crash exit, so this and the code 1 below together prove an orderly
    // end.
    EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit) << err_;
    EXPECT_EQ(proc_.exitCode(), 1) << err_;
    EXPECT_NE(err_.find("kelvane: cannot read registry hive " + hive.string()), std::string::npos) << err_;
}

// The whole road: the panel's Fax button scans a page on the simulated K470, leaves it in the fax
// folder and starts the staged kelvane, which sends it to the simulated modem (on virtual time
// here, as the panel's scan is) and ends.
TEST(KelvaneWholeRoad, ThePanelsFaxScanReachesTheModem) {
    // The test's own process keeps real time, while the variable set below puts the programs it
    // starts on virtual time.
    k470::test::TempRoot root{{.virtualClock = false, .withDeliverables = true}};
    ASSERT_TRUE(fs::exists(root.modelDir() / "kelvane"));
    const fs::path simDir = platform::paths::ensureDir(root.path() / "sim");
    std::ofstream(simDir / "sim.json") << "{}";
    const fs::path out = platform::paths::ensureDir(root.path() / "scans");
    auto& reg = platform::registry();
    // Button 1 does Fax (the third entry of its list).
    reg.setDword(platform::Hive::LocalMachine, "Software\\K470\\Quintaven\\Setting", "File", 2);
    reg.setString(platform::Hive::LocalMachine, "Software\\K470\\Quintaven\\Fax", "Filepath", out.string());
    reg.setString(platform::Hive::CurrentUser, kKelvaneKey, "FaxList", "0123\nSmith\n");

    const fs::path trace = root.path() / "panel-trace";
    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("K470_TWAIN_DIR", QString::fromStdString(platform::paths::twainDir().string()));
    env.insert("K470_PANEL_TRACE", QString::fromStdString(trace.string()));
    env.insert("K470_CLOCK", "virtual");
    env.insert("K470_UI_SCRIPT", "");
    env.insert("QT_QPA_PLATFORM", "xcb");
    // These three variables are meant for kelvane, which gets them by inheriting the panel's
    // environment.
    env.insert("K470_FAX_SCRIPT", "send");
    env.insert("K470_FAX_SIM", QString::fromStdString((simDir / "sim.json").string()));
    env.insert("K470_FAX_LINE", "sim");
    panel.setProcessEnvironment(env);
    QStringList args;
    for (const auto& a : platform::stiLaunchArguments(platform::kStillImageDeviceId, 1))
        args << QString::fromStdString(a);
    panel.start(QString::fromStdString((k470::test::buildDir() / "bin" / "quintaven").string()), args);
    ASSERT_TRUE(panel.waitForStarted(5000));

    // kelvane runs detached from the panel: its history tells when the fax went through.
    const fs::path his = platform::paths::modelDir() / "KVFAX.HIS";
    auto readText = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // Measured on the real clock, so the two minutes are a true limit however fast virtual time
    // runs in the programs.
    const platform::Deadline by(120000, platform::realClock());
    while (readText(his).find(" finished OK at ") == std::string::npos && !by.expired()) panel.waitForFinished(50);
    // The panel has no further part once the history has been written or the time is over;
    // kelvane, being detached, is not ended by this.
    panel.kill();
    panel.waitForFinished(5000);
    const std::string record = readText(his);
    // On a failure the panel's trace is printed with the history, to show how far the chain got.
    ASSERT_NE(record.find(" finished OK at "), std::string::npos) << readText(trace) << record;

    const fs::path apf = platform::paths::faxDir() / "fax.APF";
    EXPECT_GT(test::decodeApf(apf).pages.at(0).rows.size(), 1000u);  // a whole page, not a strip
    // The modem keeps the page when the line closes, a moment after the history line.
    const fs::path page = simDir / "page-1.tif";
    for (platform::Deadline d(10000, platform::realClock()); !fs::exists(page) && !d.expired();)
        platform::realClock().sleepMs(20);
    ASSERT_NO_FATAL_FAILURE(test::expectReceivedIsConverted(page, apf));
}

}  // namespace
}  // namespace k470::kelvane
