// The real quintaven started as scanner button 1 starts it (File by default): the File dialog scans at
// once through the source manager, the data source and the simulated K470 (virtual time), writes the
// day's numbered file of the registry's type, and closes.
#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <fstream>
#include <sstream>

#include "OracleTools.h"
#include "panel/app/CPanelApp.h"
#include "panel/dialogs/COutputNamer.h"
#include "panel/dialogs/ScanToConfig.h"
#include "panel/dialogs/tests/DayFolderFiles.h"
#include "platform/clock/Clock.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel {
namespace {

namespace fs = std::filesystem;

// The two halves share the output folder, the registry key and the trace path. The loop starts the
// panel directly, once per file type; the second half reaches it through the button monitor and
// builds on the Bmp file the first round left behind.
TEST(QuintavenScanToFile, ButtonOneScansEveryTypeIntoTheDaysFolder) {
    k470::test::TempRoot root{{.virtualClock = false, .withDeliverables = true}};
    fs::remove_all(root.modelDir() / "ColorICM");
    panel::test::TempFolder out;
    const std::string key = "Software\\K470\\Quintaven\\File";
    auto& reg = platform::registry();
    reg.setString(platform::Hive::LocalMachine, key, "Filepath", out.path().string());
    reg.setDword(platform::Hive::LocalMachine, key, "Usedate", 1);
    reg.setDword(platform::Hive::LocalMachine, key, "Imagequality", 0);
    const fs::path trace = root.path() / "trace";
    fs::path firstBmp;
    // The registry holds the type as its index in fileTypes, so a type added at the end is covered
    // by itself. The checks for 0 and 9 below rest on the order of that table.
    for (uint32_t type = 0; type < FileConfig().fileTypes.size(); ++type) {
        reg.setDword(platform::Hive::LocalMachine, key, "Filetype", type);
        // The last round's trace already contains "closed File"; left in place, it would end the
        // wait below before the new panel had scanned.
        fs::remove(trace);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("K470_ROOT", QString::fromStdString(root.path().string()));
        env.insert("K470_TWAIN_DIR", QString::fromStdString((root.path() / "windows" / "twain_32").string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root.path() / "run").string()));
        env.insert("K470_PANEL_TRACE", QString::fromStdString(trace.string()));
        env.insert("K470_CLOCK", "virtual");
        env.insert("K470_UI_SCRIPT", "");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        // Taken before the launch, so that a scan running past midnight is still looked up from
        // the day it began.
        const std::string started = DayFolderName(LocalToday());
        QStringList args;
        for (const auto& a : platform::stiLaunchArguments(platform::kStillImageDeviceId, 1))
            args << QString::fromStdString(a);
        p.start(QString::fromStdString((k470::test::buildDir() / "bin" / "quintaven").string()), args);
        ASSERT_TRUE(p.waitForStarted(5000));
        const std::string ext = FileConfig().fileTypes[type].ext;
        // The dialog closes only after a completed scan: "closed File" follows the written file.
        const platform::Deadline deadline(60000, platform::realClock());
        // Declared outside the loop so that the last text read is there for the failure message
        // after a time-out.
        std::string log;
        // Each turn reads the whole trace again; while the file does not exist yet, the text is
        // simply empty. The limit is wall time, because the panel's virtual clock runs in its own
        // process.
        while (!deadline.expired()) {
            std::ifstream in(trace);
            std::stringstream s;
            s << in.rdbuf();
            log = s.str();
            if (log.find("closed File") != std::string::npos) break;
            // Serves as the pause of up to 50 ms between two reads.
            p.waitForFinished(50);
        }
        // Done whether or not the trace showed the closing, so that a panel that hung does not
        // live on into the next round.
        p.kill();
        p.waitForFinished(5000);
        EXPECT_NE(log.find("closed File"), std::string::npos) << ext << ":\n" << log;
        // Number 0001 is expected in every round, although the earlier rounds' files lie in the
        // same output folder: the numbering has to start afresh for each extension.
        const fs::path file = test::DayFile(out.path(), started, "File0001." + ext);
        // Has to stop the test here, since file_size below throws for a missing file.
        ASSERT_TRUE(fs::exists(file)) << file;
        if (type == 0) firstBmp = file;
        EXPECT_GT(fs::file_size(file), 500u) << file;
        if (type == 9) EXPECT_EQ(panel::test::pdfProblems(file, 1), "");
    }

    // A press of button 1 on the simulated scanner, seen by the button monitor, starts the panel the
    // same way; the scan takes the day's next number. (The wrapper only puts the panel on virtual
    // time; the monitor polls on real time.)
    reg.setDword(platform::Hive::LocalMachine, key, "Filetype", 0);
    // As in the loop, the last round's "closed File" must be gone before the wait starts.
    fs::remove(trace);
    const fs::path buttons = root.path() / "buttons";
    // Creates the button file empty; the press is appended to it once the monitor is running.
    std::ofstream(buttons).flush();
    const fs::path wrapper = root.path() / "panel";
    // With exec the panel replaces the shell and keeps its process id, so a signal to that id
    // reaches the panel itself. "$@" passes the monitor's arguments on unchanged.
    std::ofstream(wrapper) << "#!/bin/sh\nK470_CLOCK=virtual exec '"
                           << (k470::test::buildDir() / "bin" / "quintaven").string() << "' \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    platform::SpawnOptions o;
    o.extraEnv = {"K470_SIM_BUTTONS=" + buttons.string(),
                  "K470_DEVICE=sim",
                  "QT_QPA_PLATFORM=offscreen",
                  "K470_PANEL_TRACE=" + trace.string(),
                  "K470_TWAIN_DIR=" + (root.path() / "windows" / "twain_32").string(),
                  "K470_UI_SCRIPT=",
                  "XDG_RUNTIME_DIR=" + (root.path() / "run").string()};
    const auto monitor = platform::startProgram((k470::test::buildDir() / "bin" / "k470-buttond").string(),
                                                {"--panel", wrapper.string(), "--interval", "20"}, o);
    ASSERT_TRUE(monitor.started) << monitor.error;
    const platform::Deadline started(10000, platform::realClock());
    while (!fs::exists(buttons.string() + ".taken") && !started.expired()) platform::realClock().sleepMs(10);
    // Read just before the press for the same reason as in the loop: the day may change while the
    // scan runs.
    const std::string pressed = DayFolderName(LocalToday());
    std::ofstream(buttons, std::ios::app) << "press 1\n";
    const platform::Deadline deadline(60000, platform::realClock());
    std::string log;
    while (!deadline.expired()) {
        std::ifstream in(trace);
        std::stringstream s;
        s << in.rdbuf();
        log = s.str();
        if (log.find("closed File") != std::string::npos) break;
        platform::realClock().sleepMs(20);
    }
    ::kill(monitor.pid, SIGTERM);
    // The monitor started this panel, so the test holds no process handle for it and takes the id
    // from the trace. std::stoi reads the number at the start of the line and stops at the first
    // other character: "4711 first instance" gives 4711.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" first instance") != std::string::npos) ::kill(std::stoi(line), SIGKILL);
    // Signal 0 delivers nothing and only tells whether the process still exists, which gives the
    // monitor up to 5 s to end after SIGTERM.
    const platform::Deadline gone(5000, platform::realClock());
    while (::kill(monitor.pid, 0) == 0 && !gone.expired()) platform::realClock().sleepMs(10);
    EXPECT_NE(log.find("closed File"), std::string::npos) << log;
    // 0002 follows from the File0001 of the loop's first round, which is why that file is passed
    // along with the day of the press.
    const fs::path next = test::NextDayFile(out.path(), pressed, firstBmp, "File0002.Bmp");
    EXPECT_TRUE(fs::exists(next)) << next;
}

}  // namespace
}  // namespace k470::panel
