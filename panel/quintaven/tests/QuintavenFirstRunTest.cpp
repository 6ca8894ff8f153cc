// A fresh install set up as the README's "Setting up" says, with k470-reg, then the scanner's buttons
// pressed on the simulated K470 with the button monitor running: scan to file lands in the documents
// folder the desktop names, OCR starts the registered engine with the page, mail reaches xdg-email with
// the page attached, and copy prints through CUPS where a CUPS PDF printer is set up. Nothing the
// monitor, the panel or the libraries they load print reaches standard output.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include "OracleTools.h"
#include "platform/clock/Clock.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel {
namespace {

namespace fs = std::filesystem;

fs::path Bin(const char* name) { return k470::test::buildDir() / "bin" / name; }

// A script that appends its arguments, one a line, and "---" to record.
fs::path RecordingScript(const fs::path& script, const fs::path& record) {
    fs::create_directories(script.parent_path());
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\necho --- >> '"
                          << record.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

bool WaitFor(const std::function<bool()>& done, uint32_t ms = 120000) {
    for (platform::Deadline d(ms, platform::realClock()); !done();) {
        if (d.expired()) return false;
        platform::realClock().sleepMs(20);
    }
    return true;
}

class FirstRun : public ::testing::Test {
protected:
    k470::test::TempRoot root{{.virtualClock = false, .withDeliverables = true}};
    const fs::path home = root.path() / "home";
    const fs::path documents = home / "Documents";
    const fs::path tools = root.path() / "tools";
    const fs::path buttons = root.path() / "buttons";
    const fs::path trace = root.path() / "trace";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess monitor;

    void SetUp() override {
        fs::remove_all(root.modelDir() / "ColorICM");
        // The desktop's own set-up: a home with the user's folders named.
        fs::create_directories(home / ".config");
        fs::create_directories(documents);
        std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
        std::ofstream(buttons).flush();
        const auto set = [&](const char* k, const fs::path& v) { env.insert(k, QString::fromStdString(v.string())); };
        set("K470_ROOT", root.path());
        set("K470_TWAIN_DIR", root.path() / "windows" / "twain_32");
        set("XDG_RUNTIME_DIR", root.path() / "run");
        set("K470_PANEL_TRACE", trace);
        set("K470_SIM_BUTTONS", buttons);
        set("HOME", home);
        env.remove("XDG_CONFIG_HOME");
        env.remove("XDG_DOCUMENTS_DIR");
        env.insert("K470_DEVICE", "sim");
        env.insert("K470_CLOCK", "virtual");
        env.insert("K470_UI_SCRIPT", "");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PATH", QString::fromStdString(tools.string()) + ":" + env.value("PATH"));
    }
    void TearDown() override {
        // The panel the monitor started stays open after its function, as it does for a user.
        std::istringstream lines(panel::test::readText(trace));
        for (std::string l; std::getline(lines, l);)
            if (l.find(" first instance") != std::string::npos) ::kill(std::stoi(l), SIGKILL);
        if (monitor.state() != QProcess::NotRunning) {
            monitor.terminate();
            if (!monitor.waitForFinished(5000)) monitor.kill();
            monitor.waitForFinished(5000);
        }
    }

    // k470-reg as a user runs it, on the same root.
    void Reg(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(Bin("k470-reg").string()), args);
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    void StartMonitor() {
        monitor.setProcessEnvironment(env);
        monitor.start(QString::fromStdString(Bin("k470-buttond").string()), {"--interval", "20"});
        ASSERT_TRUE(monitor.waitForStarted(5000));
    }
    // Presses a scanner button and waits until the function's dialog closed after its scan (a later
    // press reaches the panel already running).
    void Press(int button, const std::string& function) {
        std::ofstream(buttons, std::ios::app) << "press " << button << "\n";
        ASSERT_TRUE(WaitFor([&] {
            return panel::test::readText(trace).find("closed " + function) != std::string::npos;
        })) << panel::test::readText(trace);
    }
};

TEST_F(FirstRun, FileOcrAndMailButtonsReachTheirFunctions) {
    const fs::path ocrRecord = root.path() / "ocr-record";
    const fs::path mailRecord = root.path() / "mail-record";
    const fs::path ocrEngine = RecordingScript(root.path() / "ocr" / "ocr-engine", ocrRecord);
    RecordingScript(tools / "xdg-email", mailRecord);
    // The README's set-up: the OCR program and the mail program (empty: xdg-email). Low resolutions
    // keep the scans short.
    const QString apps = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    Reg({"set", apps + "Winocr32.exe", "", "SZ", QString::fromStdString(ocrEngine.string())});
    Reg({"set", apps + "OUTLOOK.exe", "", "SZ", ""});
    for (const char* section : {"File", "Ocr", "Email"})
        Reg({"set", QString("HKLM\\Software\\K470\\Quintaven\\") + section, "Imagequality", "DWORD", "0"});
    StartMonitor();

    Press(1, "File");
    EXPECT_TRUE(fs::exists(documents / "File.Bmp")) << panel::test::readText(trace);

    Press(3, "Ocr");
    ASSERT_TRUE(WaitFor([&] { return panel::test::readText(ocrRecord).find("---") != std::string::npos; }));
    EXPECT_EQ(panel::test::readText(ocrRecord), (documents / "Ocr.Tif").string() + "\n---\n");
    EXPECT_TRUE(fs::exists(documents / "Ocr.Tif"));

    Press(4, "Email");
    EXPECT_EQ(panel::test::readText(mailRecord), "--attach\n" + (documents / "Email.Jpg").string() + "\n---\n");

    monitor.terminate();
    ASSERT_TRUE(monitor.waitForFinished(10000));
    // The monitor's standard output, which the panels it started shared: nothing of anyone's.
    EXPECT_EQ(monitor.readAllStandardOutput().toStdString(), "");
}

// Copy through CUPS: runs where the machine's only printer is a CUPS PDF printer (cups-pdf), so the
// dialog's choice is that printer whatever it stores; the job must reach CUPS and complete there.
TEST_F(FirstRun, CopyButtonPrintsThroughCups) {
    const auto destinations = panel::test::runTool("lpstat", {"-e"});
    if (destinations.exitCode != 0) GTEST_SKIP() << "CUPS is not here (lpstat: " << destinations.err << ")";
    std::istringstream names(destinations.out);
    std::vector<std::string> printers;
    for (std::string n; std::getline(names, n);)
        if (!n.empty()) printers.push_back(n);
    const auto devices = panel::test::runTool("lpstat", {"-v"});
    if (printers.size() != 1 || devices.out.find("cups-pdf:/") == std::string::npos)
        GTEST_SKIP() << "this machine's CUPS has no single CUPS PDF printer:\n" << devices.out;
    const auto completed = [&] {
        const auto jobs = panel::test::runTool("lpstat", {"-W", "completed", "-o", printers[0]});
        return std::count(jobs.out.begin(), jobs.out.end(), '\n');
    };
    const auto before = completed();
    Reg({"set", "HKLM\\Software\\K470\\Quintaven\\Copy", "Imagequality", "DWORD", "0"});
    StartMonitor();
    Press(2, "Copy");
    EXPECT_TRUE(WaitFor([&] { return completed() > before; }, 60000)) << "no completed job on " << printers[0];
}

}  // namespace
}  // namespace k470::panel
