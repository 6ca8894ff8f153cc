// k470-buttond as a process on the simulated K470: a press written to the simulator's button control
// file starts a recording stand-in once, the real road through quintaven reaches the mapped function,
// and the monitor keeps away from a scanner the data source holds and never makes a scan fail.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/clock/Clock.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/sti/StillImage.h"
#include "platform/testsupport/TestRoot.h"
#include "tools/k470-scan/tests/SanitizerPreload.h"

namespace k470::buttond {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WaitUntil(const std::function<bool()>& done, uint32_t ms = 15000) {
    for (platform::Deadline d(ms); !done();) {
        if (d.expired()) return false;
        platform::sleepMs(10);
    }
    return true;
}

// Lets the monitor run at least this long (it polls every 20 ms in these tests).
void Pause(uint32_t ms) { platform::sleepMs(ms); }

class Buttond : public ::testing::Test {
protected:
    test::TempRoot root{{.virtualClock = false, .withDeliverables = true}};
    const fs::path buttons = root.path() / "buttons";
    const fs::path standInOut = root.path() / "started";
    const fs::path trace = root.path() / "trace";
    int monitorPid = -1;

    void SetUp() override {
        std::ofstream(buttons).flush();
        fs::remove_all(root.modelDir() / "ColorICM");  // no colour matching needed here
    }
    ~Buttond() override {
        // The monitor must be gone before the root is: a monitor still polling would find the control
        // file's record of taken presses removed and press its buttons again.
        if (monitorPid > 0) {
            ::kill(monitorPid, SIGTERM);
            WaitUntil([&] { return ::kill(monitorPid, 0) != 0; }, 5000);
        }
        for (int pid : PanelPids()) ::kill(pid, SIGKILL);
    }

    static fs::path Bin(const char* name) { return test::buildDir() / "bin" / name; }

    fs::path StandIn() {
        const fs::path script = root.path() / "stand-in";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << standInOut.string() << "'\necho --- >> '"
                              << standInOut.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    void StartMonitor(const std::vector<std::string>& args) {
        platform::SpawnOptions o;
        o.extraEnv = {"K470_SIM_BUTTONS=" + buttons.string(), "K470_DEVICE=sim", "QT_QPA_PLATFORM=offscreen",
                      "K470_PANEL_TRACE=" + trace.string()};
        const auto r = platform::startProgram(Bin("k470-buttond").string(), args, o);
        ASSERT_TRUE(r.started) << r.error;
        monitorPid = r.pid;
    }

    void Press(int button) { std::ofstream(buttons, std::ios::app) << "press " << button << "\n"; }
    // True once the simulated scanner has handed out every press written so far.
    bool PressesTaken() const {
        std::ifstream in(buttons.string() + ".taken");
        uint64_t taken = 0;
        in >> taken;
        return taken == fs::file_size(buttons);
    }

    // The panels the monitor started (their trace names them), so the test can end them.
    std::set<int> PanelPids() const {
        std::set<int> pids;
        std::istringstream in(ReadText(trace));
        std::string line;
        while (std::getline(in, line))
            if (line.find(" first instance") != std::string::npos) pids.insert(std::stoi(line));
        return pids;
    }
    // Starts of the stand-in that have written their whole record (each ends with a "---" line).
    int StandInStarts() const {
        std::istringstream in(ReadText(standInOut));
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line == "---";
        return n;
    }
    bool Traced(const std::string& what) const { return ReadText(trace).find(what) != std::string::npos; }

    platform::SpawnResult Scan(const std::vector<std::string>& args, bool wait) {
        platform::SpawnOptions o;
        o.wait = wait;
        o.extraEnv = {"K470_TWAIN_DIR=" + (root.path() / "windows" / "twain_32").string(), "K470_CLOCK=virtual",
                      "K470_DEVICE=sim", "K470_UI_SCRIPT="};
        if (const std::string preload = test::sanitizerPreload(); !preload.empty()) o.extraEnv.push_back(preload);
        return platform::startProgram(Bin("k470-scan").string(), args, o);
    }
};

TEST_F(Buttond, APressStartsThePanelOnceWithTheButtonsLaunchArguments) {
    StartMonitor({"--panel", StandIn().string(), "--interval", "20"});
    Pause(200);
    Press(3);
    // The stand-in writes its record in two steps, and a loaded machine may hold it up between them:
    // the record is looked at once the stand-in has finished it.
    ASSERT_TRUE(WaitUntil([&] { return StandInStarts() == 1 && PressesTaken(); })) << ReadText(standInOut);
    // The press lasts several polls; it must not start the panel again.
    Pause(500);
    const std::string once = "/StiDevice:K470-0\n/StiEvent:{f7277081-2e42-4e26-8e65-7ab6b0ab2ce0}\n---\n";
    EXPECT_EQ(ReadText(standInOut), once);
    // Two presses one right after the other are two more starts. The simulated scanner takes the second
    // line only after the first press has been held and let go over several reads, so the held button
    // was read again before the third start. The two starts may run at once and mix their lines.
    Press(3);
    Press(3);
    ASSERT_TRUE(WaitUntil([&] { return StandInStarts() == 3 && PressesTaken(); })) << ReadText(standInOut);
    Pause(300);
    EXPECT_EQ(StandInStarts(), 3) << ReadText(standInOut);
    EXPECT_EQ(ReadText(standInOut).size(), 3 * once.size());
}

TEST_F(Buttond, RealRoadReachesTheMappedFunction) {
    StartMonitor({"--interval", "20"});  // quintaven beside the monitor
    const std::string key = "Software\\K470\\Quintaven\\Setting";
    struct Case {
        const char* setting;
        uint32_t value;
        int button;
        const char* traced;
    };
    const Case cases[] = {
        {nullptr, 0, 3, "button 3 Ocr"},
        {"App", 5, 3, "button 3 Application"},
        {"File", 6, 1, "button 1 none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.traced);
        if (c.setting) platform::registry().setDword(platform::Hive::LocalMachine, key, c.setting, c.value);
        Press(c.button);
        ASSERT_TRUE(WaitUntil([&] { return Traced(c.traced); })) << ReadText(trace);
        // The next case finds no panel running.
        for (int pid : PanelPids()) ::kill(pid, SIGKILL);
        Pause(100);
    }
    EXPECT_EQ(PanelPids().size(), 3u) << ReadText(trace);
}

TEST_F(Buttond, APressWhileTheDataSourceHoldsTheScannerStartsNothing) {
    StartMonitor({"--panel", StandIn().string(), "--interval", "20"});
    const fs::path held = root.path() / "held";
    const auto host = Scan({"--ui", "show", "--hold-while", held.string(), "--timeout", "60"}, false);
    ASSERT_TRUE(host.started) << host.error;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(held); }));
    EXPECT_FALSE(platform::stillImage().hwNotificationsEnabled(platform::kStillImageDeviceName));
    Press(2);
    Pause(600);
    EXPECT_FALSE(fs::exists(standInOut));
    EXPECT_FALSE(PressesTaken());  // the monitor did not even look at the scanner
    fs::remove(held);
}

// A host killed while it holds the scanner leaves its flag behind; the monitor's next look finds no
// live holder, removes the flag, and the buttons work again without another session.
TEST_F(Buttond, AHostKilledWhileScanningDoesNotLeaveTheButtonsDead) {
    StartMonitor({"--panel", StandIn().string(), "--interval", "20"});
    const fs::path held = root.path() / "held";
    const fs::path flag = platform::FlagFileStillImage::flagFile(platform::kStillImageDeviceName);
    const auto host = Scan({"--ui", "show", "--hold-while", held.string(), "--timeout", "60"}, false);
    ASSERT_TRUE(host.started) << host.error;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(held); }));
    ASSERT_TRUE(fs::exists(flag));
    Press(2);
    Pause(300);
    EXPECT_FALSE(fs::exists(standInOut));  // held off while the host lives
    EXPECT_FALSE(PressesTaken());

    ASSERT_EQ(::kill(host.pid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return ::kill(host.pid, 0) != 0; }));  // reaped by the process layer
    // The press written while the host held the scanner is still waiting in the simulator; it now
    // starts the panel once, and the stale flag is gone.
    ASSERT_TRUE(WaitUntil([&] { return StandInStarts() == 1 && PressesTaken(); })) << ReadText(standInOut);
    EXPECT_FALSE(fs::exists(flag));
    EXPECT_TRUE(platform::stillImage().hwNotificationsEnabled(platform::kStillImageDeviceName));
    EXPECT_NE(ReadText(standInOut).find("/StiEvent:{f7277080-2e42-4e26-8e65-7ab6b0ab2ce0}"), std::string::npos)
        << ReadText(standInOut);
}

TEST_F(Buttond, ScansWhileTheMonitorPollsAllOpenTheScanner) {
    StartMonitor({"--panel", StandIn().string(), "--interval", "20"});
    // The monitor is polling once it has looked at the buttons; its first looks carry the library's
    // and the simulator's start-up, so the scans begin after a few more.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(buttons.string() + ".taken"); }));
    Pause(300);
    for (int i = 0; i < 10; ++i) {
        const fs::path out = root.path() / ("scan" + std::to_string(i) + ".pnm");
        const auto r = Scan({"--ui", "hide", "--pixel-type", "gray", "--dpi", "50", "--frame", "0,0,1,1", "--out",
                             out.string(), "--timeout", "60"},
                            true);
        ASSERT_TRUE(r.started) << r.error;
        EXPECT_EQ(r.exitCode, 0) << "scan " << i;
        EXPECT_TRUE(fs::exists(out)) << "scan " << i;
    }
    EXPECT_FALSE(fs::exists(standInOut));
}

}  // namespace
}  // namespace k470::buttond
