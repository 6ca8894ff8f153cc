// k470-scan against our source manager and the built data source in a fresh run-time root.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/process/Process.h"
#include "platform/testsupport/OutputPolicy.h"
#include "platform/testsupport/TestRoot.h"
#include "tools/k470-scan/tests/SanitizerPreload.h"

namespace fs = std::filesystem;
using k470::test::TempRoot;

namespace {

using k470::test::sanitizerPreload;

// Sends this process's standard output or error (and so a child's) to a file while it lives.
class StreamToFile {
public:
    StreamToFile(int fd, const fs::path& file) : fd_(fd), saved_(::dup(fd)) {
        flush();
        const int to = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (to >= 0) {
            ::dup2(to, fd_);
            ::close(to);
        }
    }
    ~StreamToFile() {
        flush();
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    StreamToFile(const StreamToFile&) = delete;
    StreamToFile& operator=(const StreamToFile&) = delete;

private:
    static void flush() {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    int fd_, saved_;
};

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ScanRun {
    int exitCode = -1;
    std::string json;
};

class K470Scan : public ::testing::Test {
protected:
    TempRoot root{TempRoot::Options{.virtualClock = false, .withDeliverables = true}};
    const fs::path profiles = root.modelDir() / "ColorICM";

    // Content is checked without colour profiles: colour matching then passes lines through.
    void SetUp() override { fs::remove_all(profiles); }

    // With `realDriver`, the source runs on the real adapter, scanner access library and simulated K470
    // (on the virtual clock, so the lamp's warm-up takes no time).
    k470::platform::SpawnOptions hostOptions(std::vector<std::string> env, bool realDriver) {
        k470::platform::SpawnOptions o;
        o.wait = true;
        o.workingDir = root.path();
        o.extraEnv = {"K470_ROOT=" + root.path().string(),
                      "K470_TWAIN_DIR=" + (root.path() / "windows" / "twain_32").string()};
        o.extraEnv.push_back(realDriver ? "K470_CLOCK=virtual" : "K470_TB01LLD=libTB01LLD_fake.so");
        if (const std::string preload = sanitizerPreload(); !preload.empty()) o.extraEnv.push_back(preload);
        if (env.empty()) env.push_back("K470_UI_SCRIPT=");
        o.extraEnv.insert(o.extraEnv.end(), env.begin(), env.end());
        return o;
    }

    static std::string hostProgram() { return (k470::test::buildDir() / "bin" / "k470-scan").string(); }
    static std::string cycleHost() { return (k470::test::buildDir() / "tests" / "k470-cycle-host").string(); }

    ScanRun scan(std::vector<std::string> args, std::vector<std::string> env = {}, bool realDriver = false) {
        const fs::path json = root.path() / "record.json";
        fs::remove(json);
        args.push_back("--json");
        args.push_back(json.string());
        const auto r = k470::platform::startProgram(hostProgram(), args, hostOptions(std::move(env), realDriver));
        EXPECT_TRUE(r.started) << r.error;
        return {r.exitCode, readText(json)};
    }

    // A run of the host with what it printed on its standard error.
    std::pair<ScanRun, std::string> scanWithErrors(std::vector<std::string> args, std::vector<std::string> env = {}) {
        const fs::path err = root.path() / "err.txt";
        ScanRun r;
        {
            StreamToFile capture(2, err);
            r = scan(std::move(args), std::move(env));
        }
        return {r, readText(err)};
    }
};

TEST_F(K470Scan, ListsTheSourceWithItsProtocol) {
    const ScanRun r = scan({"--list"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.json.find(R"("name":"Velkaro_K470","protocol":"1.8","manufacturer":"Marzen Group")"), std::string::npos)
        << r.json;
}

// The main scan window's Exit asks the host to close, for a host that hears it through the callback,
// one that polls with MSG_PROCESSEVENT, and one that never sends an event (the window then runs on
// the source's own). Exit and the disable both save the window's settings files, the same bytes.
TEST_F(K470Scan, MainWindowExitReachesEveryKindOfHostAndSavesItsSettings) {
    const fs::path mainFile = root.modelDir() / "MainSettings.dat", simpleFile = root.modelDir() / "SimpleSettings.dat";
    std::string firstMain, firstSimple;
    for (const char* mode : {"", "--poll", "--no-events"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"--ui", "show", "--timeout", "10"};
        if (*mode) args.push_back(mode);
        const fs::path dsmLog = root.path() / "dsm.log";
        fs::remove(dsmLog);
        const ScanRun r = scan(args, {"K470_UI_SCRIPT=exit", "TWAINDSM_LOG=" + dsmLog.string()});
        EXPECT_EQ(r.exitCode, 0) << r.json;
        const std::string via = std::string(mode) == "--poll" ? "processevent" : "callback";
        EXPECT_NE(r.json.find(R"("name":"MSG_CLOSEDSREQ","via":")" + via + "\""), std::string::npos) << r.json;
        // Disable (0x501) and close (0x402) both succeeded.
        EXPECT_NE(r.json.find(R"("dat":9,"msg":1281,"rc":0)"), std::string::npos) << r.json;
        EXPECT_NE(r.json.find(R"("dat":3,"msg":1026,"rc":0)"), std::string::npos) << r.json;
        if (std::string(mode) == "--no-events")
            EXPECT_EQ(readText(dsmLog).find("DAT=0x0002 MSG=0x0601"), std::string::npos) << readText(dsmLog);
        const std::string mainBytes = readText(mainFile), simpleBytes = readText(simpleFile);
        EXPECT_EQ(mainBytes.size(), 40u);
        EXPECT_EQ(simpleBytes.size(), 24u);
        if (firstMain.empty()) {
            firstMain = mainBytes;
            firstSimple = simpleBytes;
        }
        // Each run reads what the one before saved and saves it again unchanged.
        EXPECT_EQ(mainBytes, firstMain);
        EXPECT_EQ(simpleBytes, firstSimple);
    }
}

// A host that hides the window leaves the window's settings files as they were.
TEST_F(K470Scan, HiddenWindowLeavesTheSettingsFilesUntouched) {
    const fs::path mainFile = root.modelDir() / "MainSettings.dat";
    const std::string marker(40, '\x07');
    std::ofstream(mainFile, std::ios::binary) << marker;
    const ScanRun r = scan({"--ui", "hide", "--frame", "0,0,1,1", "--out", (root.path() / "h.bmp").string()});
    EXPECT_EQ(r.exitCode, 0) << r.json;
    EXPECT_EQ(readText(mainFile), marker);
    EXPECT_FALSE(fs::exists(root.modelDir() / "SimpleSettings.dat"));
}

// The scanned image keeps the output policy of every writer.
TEST_F(K470Scan, KeepsTheOutputPolicy) {
    const std::vector<std::string> env = hostOptions({}, false).extraEnv;
    k470::test::expectOutputPolicy(
        [&](const fs::path& out, const k470::test::Limits& limits) {
            return k470::test::runProgram(
                {hostProgram(), "--ui", "hide", "--frame", "0,0,1,1", "--timeout", "20", "--out", out.string()}, limits,
                env);
        },
        root.path(), ".bmp", 1000);
}

// With the window hidden the source announces an image at once, through the manager.
TEST_F(K470Scan, HiddenWindowAnnouncesATransferThroughTheManager) {
    const ScanRun r = scan({"--ui", "hide", "--pixel-type", "gray", "--depth", "16", "--dpi", "300", "--frame",
                            "1,1,3,2", "--timeout", "10"});
    EXPECT_NE(r.json.find(R"("name":"MSG_XFERREADY","via":"callback")"), std::string::npos) << r.json;
    // Every negotiation step was taken: pixel type, depth, resolutions, mechanism, layout.
    EXPECT_EQ(r.json.find(R"("dat":1,"msg":6,"rc":1)"), std::string::npos) << r.json;
    EXPECT_NE(r.json.find(R"("dat":258,"msg":6,"rc":0)"), std::string::npos) << r.json;
}

// Two hosts: while host A holds the source enabled, host B's enable is refused with the "in use" message
// and B scans nothing; once A has closed, B scans.
TEST_F(K470Scan, SecondHostIsRefusedWhileTheFirstHoldsTheSourceAndScansAfterItCloses) {
    const fs::path held = root.path() / "held";
    const fs::path jsonA = root.path() / "a.json";
    k470::platform::SpawnOptions o = hostOptions({"K470_UI_SCRIPT="}, false);
    o.wait = false;
    const auto a = k470::platform::startProgram(
        hostProgram(), {"--ui", "show", "--hold-while", held.string(), "--timeout", "60", "--json", jsonA.string()}, o);
    ASSERT_TRUE(a.started) << a.error;
    // The process layer reaps a program nobody waits for, so A's end shows in its record, which it
    // writes once it has closed the source and the manager.
    const auto waitFor = [](const auto& done) {
        for (k470::platform::Deadline d(30000); !done() && !d.expired();) k470::platform::sleepMs(20);
        return done();
    };
    const auto aEnded = [&] {
        const std::string text = readText(jsonA);
        return text.size() > 4 && text.compare(text.size() - 4, 4, "\n]}\n") == 0;
    };
    ASSERT_TRUE(waitFor([&] { return fs::exists(held) || aEnded(); }));
    ASSERT_FALSE(aEnded()) << "host A did not hold the source: " << readText(jsonA);

    const fs::path outB = root.path() / "b.bmp";
    const std::vector<std::string> argsB = {"--ui", "hide", "--frame", "0,0,1,1", "--out", outB.string()};
    const fs::path errB = root.path() / "b.err";
    ScanRun b;
    {
        StreamToFile capture(2, errB);
        b = scan(argsB);
    }
    EXPECT_EQ(b.exitCode, 1) << b.json;
    // MSG_ENABLEDS (0x502) failed with TWCC_OPERATIONERROR.
    EXPECT_NE(b.json.find(R"("dat":9,"msg":1282,"rc":1,"cc":5)"), std::string::npos) << b.json;
    EXPECT_EQ(b.json.find(R"("type":"imageinfo")"), std::string::npos) << b.json;
    const std::string errText = readText(errB);
    EXPECT_NE(errText.find("Can't open data source, Please make sure that no other application is using it."),
              std::string::npos)
        << errText;
    EXPECT_EQ(errText.find("connected correctly"), std::string::npos) << errText;
    EXPECT_NE(
        errText.find("DG_CONTROL / DAT_USERINTERFACE / MSG_ENABLEDS failed with condition code TWCC_OPERATIONERROR"),
        std::string::npos)
        << errText;
    EXPECT_FALSE(fs::exists(outB));

    fs::remove(held);
    ASSERT_TRUE(waitFor(aEnded)) << "host A did not close";
    const std::string recordA = readText(jsonA);
    EXPECT_NE(recordA.find(R"({"result":"ok")"), std::string::npos) << recordA;
    EXPECT_NE(recordA.find(R"({"type":"held"})"), std::string::npos) << recordA;
    EXPECT_NE(recordA.find(R"("dat":9,"msg":1281,"rc":0)"), std::string::npos) << recordA;
    EXPECT_NE(recordA.find(R"("dat":3,"msg":1026,"rc":0)"), std::string::npos) << recordA;

    b = scan(argsB);
    EXPECT_EQ(b.exitCode, 0) << b.json;
    EXPECT_NE(b.json.find(R"("type":"dib","width":)"), std::string::npos) << b.json;
    EXPECT_TRUE(fs::exists(outB));
}

// A value its option does not take is refused before anything is opened, never read in part.
TEST_F(K470Scan, NumericOptionsAreReadWholeAndInRange) {
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--dpi", "3x"}, "--dpi must be a number, not \"3x\""},
        {{"--dpi", "300,300,300"}, "--dpi must be 1 to 2 comma-separated numbers"},
        {{"--depth", "8bit"}, "--depth must be a whole number, not \"8bit\""},
        {{"--count", "0"}, "--count takes -1 (every image) or 1 to 32767, not 0"},
        {{"--membuf", "-5"}, "--membuf must be between 1 and 4294967295, not -5"},
        {{"--frame", "0,0,1"}, "--frame must be 4 comma-separated numbers"},
        {{"--timeout", "10s"}, "--timeout must be a number, not \"10s\""},
    };
    for (const auto& c : cases) {
        const auto [r, errors] = scanWithErrors(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.said;
        EXPECT_NE(errors.find("k470-scan: " + c.said), std::string::npos) << errors;
        EXPECT_TRUE(r.json.empty()) << r.json;
        EXPECT_FALSE(fs::exists(root.path() / "scan.bmp"));
    }
}

// A host without Qt of its own that exits with the source left open, enabled (its window hidden or
// shown) or disabled ends as any program does: the source's window thread stops before the process
// takes Qt down around it.
TEST_F(K470Scan, AHostExitingWithTheSourceInAnyStateExitsCleanly) {
    const struct {
        const char* state;
        const char* ui;
    } cases[] = {{"open", "hide"}, {"enabled", "hide"}, {"enabled", "show"}, {"disabled", "show"}};
    for (const auto& c : cases) {
        for (int run = 0; run < 10; ++run) {
            const auto r = k470::platform::startProgram(cycleHost(), {"--exit-in", c.state, "--ui", c.ui},
                                                        hostOptions({"K470_UI_SCRIPT="}, false));
            ASSERT_TRUE(r.started) << r.error;
            EXPECT_EQ(r.exitCode, 0) << "left " << c.state << " with the window " << c.ui << ", run " << run + 1;
        }
    }
}

// A host that showed the window on a screen ends without Qt complaining at its exit: the pixmap
// cache's flush timer, started on the source's window thread, is stopped there before the exiting
// thread destroys the cache.
TEST_F(K470Scan, AHostThatShowedTheWindowExitsWithoutTimerComplaints) {
    std::vector<std::string> env = hostOptions({"K470_UI_SCRIPT="}, false).extraEnv;
    env.push_back("QT_QPA_PLATFORM=xcb");
    // A sanitizer preload is for the host alone: in xvfb-run's shell and the X server the leak check
    // would report their own leaks and fail the run.
    std::vector<std::string> command = {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "env"};
    std::erase_if(env, [&](const std::string& e) {
        const bool preload = e.starts_with("LD_PRELOAD=");
        if (preload) command.push_back(e);
        return preload;
    });
    command.insert(command.end(), {cycleHost(), "--exit-in", "", "--ui", "show"});
    for (const char* state : {"enabled", "disabled"}) {
        command[command.size() - 3] = state;
        const auto r = k470::test::runProgram(command, {}, env);
        EXPECT_EQ(r.exitCode, 0) << state << ": " << r.err;
        EXPECT_EQ(r.err.find("Timers cannot be stopped"), std::string::npos) << state << ": " << r.err;
    }
}

// A host that opens, enables, disables and closes the source a hundred times runs the source's
// window on one thread and one application for them all: no thread per load, memory flat.
TEST_F(K470Scan, HundredOpenCloseCyclesKeepThreadsAndMemoryFlat) {
    const fs::path out = root.path() / "cycles.txt";
    k470::platform::SpawnResult r;
    {
        StreamToFile capture(1, out);
        r = k470::platform::startProgram(cycleHost(), {"--cycles", "100", "--ui", "show"},
                                         hostOptions({"K470_UI_SCRIPT="}, false));
    }
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_EQ(r.exitCode, 0) << readText(out);
    int start = 0, after1 = 0, after10 = 0, end = 0;
    long rss10 = 0, rssEnd = 0;
    ASSERT_EQ(std::sscanf(readText(out).c_str(), "threads %d %d %d %d rss-kib %ld %ld", &start, &after1, &after10, &end,
                          &rss10, &rssEnd),
              6)
        << readText(out);
    // Counted from the first session on (the source's one window thread is made then), and without
    // Qt's worker pool, which grows and shrinks on its own timing, at most one thread per core.
    EXPECT_LE(end, after1 + 2) << readText(out);
#if !defined(__SANITIZE_ADDRESS__)
    // Not under AddressSanitizer: its quarantine holds every freed block back for a while, so the
    // process grows with what it frees and the figure says nothing about what it keeps.
    EXPECT_LT(rssEnd - rss10, 20 * 1024) << readText(out);
#endif
}

// The Photo task over the whole bed is large enough for the window to ask whether to go on. A
// script's answer clicks the box's button: OK scans, Cancel abandons the scan and leaves the window
// open. With no answer the box waits for a user, and the host's time-out still ends the run, for a
// host that sends events, one that polls and one that never calls the source while it waits.
TEST_F(K470Scan, TheLargeScanQuestionIsAnsweredByTheScriptOrEndedByTheTimeOut) {
    const fs::path out = root.path() / "large.bmp";
    const ScanRun answered =
        scan({"--ui", "show", "--timeout", "60", "--out", out.string()}, {"K470_UI_SCRIPT=answer:ok,task:0"});
    EXPECT_EQ(answered.exitCode, 0) << answered.json;
    EXPECT_NE(answered.json.find(R"("name":"MSG_XFERREADY")"), std::string::npos) << answered.json;
    EXPECT_TRUE(fs::exists(out));
    fs::remove(out);

    const ScanRun cancelled =
        scan({"--ui", "show", "--timeout", "60", "--out", out.string()}, {"K470_UI_SCRIPT=answer:cancel,task:0,exit"});
    EXPECT_EQ(cancelled.exitCode, 0) << cancelled.json;
    EXPECT_NE(cancelled.json.find(R"("name":"MSG_CLOSEDSREQ")"), std::string::npos) << cancelled.json;
    EXPECT_FALSE(fs::exists(out));

    for (const char* mode : {"", "--poll", "--no-events"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"--ui", "show", "--timeout", "2", "--out", out.string()};
        if (*mode) args.push_back(mode);
        const auto [unanswered, errors] = scanWithErrors(args, {"K470_UI_SCRIPT=task:0"});
        EXPECT_EQ(unanswered.exitCode, 1) << unanswered.json;
        EXPECT_NE(errors.find("within the time-out (a box of its window may be waiting for an answer)"),
                  std::string::npos)
            << errors;
        EXPECT_NE(unanswered.json.find("within the time-out (a box of its window may be waiting for an answer)"),
                  std::string::npos)
            << unanswered.json;
        EXPECT_FALSE(fs::exists(out));
    }
}

// The record is an output like the image: a record that cannot be written fails the run, naming it,
// and what stood at its name is left as it was.
TEST_F(K470Scan, TheRecordKeepsTheOutputPolicy) {
    const std::vector<std::string> env = hostOptions({}, false).extraEnv;
    k470::test::expectOutputPolicy(
        [&](const fs::path& out, const k470::test::Limits& limits) {
            return k470::test::runProgram({hostProgram(), "--list", "--json", out.string()}, limits, env);
        },
        root.path(), ".json", 100);
}

// What escapes the run (here memory for a host buffer the address space cannot hold) fails it with
// the output named, instead of aborting.
TEST_F(K470Scan, WhatEscapesTheRunEndsItNamingTheOutput) {
    if (!sanitizerPreload().empty()) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space";
    const fs::path out = root.path() / "big.bmp";
    const auto r =
        k470::test::runProgram({"prlimit", "--as=1500000000", hostProgram(), "--ui", "hide", "--transfer", "memory",
                                "--membuf", "4000000000", "--frame", "0,0,1,1", "--out", out.string()},
                               {}, hostOptions({}, false).extraEnv);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("k470-scan: " + out.string() + ": "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(K470Scan, UnknownSourceFailsWithAClearMessage) {
    const ScanRun r = scan({"--source", "Nope"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.json.find("no source named"), std::string::npos) << r.json;
}

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The pixels of a binary Netpbm file after its three header lines.
std::vector<uint8_t> pnmPixels(const fs::path& p) {
    const std::vector<uint8_t> d = readFile(p);
    size_t at = 0;
    for (int lines = 0; lines < 3 && at < d.size(); ++at)
        if (d[at] == '\n') ++lines;
    return {d.begin() + static_cast<long>(at), d.end()};
}

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The fake adapter's target in grey: a horizontal and a vertical ramp and a 16-pixel checker.
uint8_t fakeGrey(unsigned x, unsigned y, unsigned w, unsigned h) {
    return static_cast<uint8_t>((x * 255 / w + y * 255 / h + (((x / 16 + y / 16) & 1) ? 255 : 0)) / 3);
}

TEST_F(K470Scan, WithoutOptionsAnA4ColourPageArrivesAsABitmap) {
    const ScanRun r = scan({});
    ASSERT_EQ(r.exitCode, 0) << r.json;
    EXPECT_NE(r.json.find(R"("type":"dib","width":1272,"height":1752,"bitCount":24,"xPelsPerMeter":5905)"),
              std::string::npos)
        << r.json;
    const std::vector<uint8_t> bmp = readFile(root.path() / "scan.bmp");
    ASSERT_EQ(bmp.size(), 54u + 1272u * 3 * 1752);
    // Stored rows are bottom-up in blue, green, red: red ramps across, green down, blue is the checker.
    for (unsigned y : {0u, 700u, 1751u})
        for (unsigned x : {0u, 17u, 1000u, 1271u}) {
            const uint8_t* px = &bmp[54 + size_t(1751 - y) * 1272 * 3 + x * 3];
            EXPECT_EQ(px[2], x * 255 / 1272) << x << "," << y;
            EXPECT_EQ(px[1], y * 255 / 1752) << x << "," << y;
            EXPECT_EQ(px[0], ((x / 16 + y / 16) & 1) ? 255 : 0) << x << "," << y;
        }
}

TEST_F(K470Scan, GreyMemoryNativeAndFileTransfersGiveTheTargetPixels) {
    const fs::path log = root.path() / "lld.log";
    std::vector<uint8_t> first;
    for (const std::string mech : {"memory", "native", "file"}) {
        fs::remove(log);
        const fs::path out = root.path() / (mech + ".pgm");
        const ScanRun r = scan({"--transfer", mech, "--pixel-type", "gray", "--depth", "8", "--dpi", "300", "--frame",
                                "0,0,2,3", "--out", out.string()},
                               {"K470_UI_SCRIPT=", "K470_FAKE_LLD_LOG=" + log.string()});
        ASSERT_EQ(r.exitCode, 0) << r.json;
        EXPECT_NE(r.json.find(R"("type":"imageinfo","xres":300,"yres":300,"width":600,"length":900)"),
                  std::string::npos);
        const std::vector<uint8_t> px = pnmPixels(out);
        ASSERT_EQ(px.size(), 600u * 900) << mech;
        for (unsigned y = 0; y < 900; y += 3)
            for (unsigned x = 0; x < 600; x += 7)
                ASSERT_EQ(px[y * 600 + x], fakeGrey(x, y, 600, 900)) << mech << x << "," << y;
        if (first.empty()) first = px;
        EXPECT_EQ(px, first) << mech;
        std::ifstream in(log);
        const std::string calls((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(count(calls, "StopScan"), 1u) << mech << calls;
        EXPECT_NE(calls.find("SetScanParameter x=300 y=300 w=2400 h=3600 bits=8"), std::string::npos) << calls;
        if (mech == "memory") {
            EXPECT_EQ(count(r.json, R"("rows":109,)"), 8u);
            EXPECT_NE(r.json.find(R"("rows":28,"xOffset":0,"yOffset":872,"bytesWritten":16800)"), std::string::npos);
        }
    }
}

// A memory transfer's strips go into the BMP file at their places as they come: the file is the one
// the native transfer writes, whole-row strips or (a row longer than the host's buffer) pieces of rows.
TEST_F(K470Scan, MemoryTransferWritesTheBitmapOfTheNativeOne) {
    struct Case {
        std::vector<std::string> args;
        const char* pieces;  // in the record: a strip as this transfer cuts it
    };
    const Case cases[] = {
        {{"--pixel-type", "rgb", "--dpi", "300", "--frame", "0.3,0.2,2.3,3.2"}, R"("rows":36,"xOffset":0,)"},
        {{"--pixel-type", "gray", "--dpi", "150", "--frame", "0,0,1.5,2"}, R"("rows":292,"xOffset":0,)"},
        {{"--pixel-type", "bw", "--dpi", "300", "--frame", "0,0,2,3"}, R"("rows":896,"xOffset":0,)"},
        {{"--pixel-type", "rgb", "--dpi", "1200", "--frame", "0,0,8.5,0.05", "--membuf", "16384"},
         R"("rows":1,"xOffset":5461,)"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> native;
        for (const std::string mech : {"native", "memory"}) {
            const fs::path out = root.path() / (mech + ".bmp");
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--transfer", mech, "--out", out.string()});
            const ScanRun r = scan(args);
            ASSERT_EQ(r.exitCode, 0) << r.json;
            if (mech == "native") {
                native = readFile(out);
                ASSERT_GT(native.size(), 54u);
                continue;
            }
            EXPECT_NE(r.json.find(c.pieces), std::string::npos) << r.json.substr(0, 2000);
            EXPECT_TRUE(readFile(out) == native) << c.args[1] << " " << c.args[3];
        }
    }
}

TEST_F(K470Scan, FileTransferLeavesNoTailOfALongerFile) {
    const fs::path out = root.path() / "out.bmp";
    std::ofstream(out, std::ios::binary) << std::string(800000, 'z');
    const ScanRun r = scan(
        {"--transfer", "file", "--pixel-type", "gray", "--dpi", "300", "--frame", "0,0,2,3", "--out", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.json;
    EXPECT_EQ(fs::file_size(out), 541078u);
}

TEST_F(K470Scan, BlackAndWhiteArrivesInOneMemoryPieceAndAsA1BitBitmap) {
    ScanRun r = scan({"--transfer", "memory", "--pixel-type", "bw", "--dpi", "300", "--frame", "0,0,2,3", "--out",
                      (root.path() / "bw.pbm").string()});
    ASSERT_EQ(r.exitCode, 0) << r.json;
    EXPECT_NE(r.json.find(R"("width":576,"length":896)"), std::string::npos) << r.json;
    EXPECT_EQ(count(r.json, R"("type":"strip")"), 1u);
    EXPECT_NE(r.json.find(R"("rows":896,"xOffset":0,"yOffset":0,"bytesWritten":64512)"), std::string::npos);
    r = scan({"--pixel-type", "bw", "--dpi", "300", "--frame", "0,0,2,3", "--out", (root.path() / "bw.bmp").string()});
    ASSERT_EQ(r.exitCode, 0) << r.json;
    EXPECT_NE(r.json.find(R"("bitCount":1,"xPelsPerMeter":11811,"colours":2,"bytes":64560)"), std::string::npos)
        << r.json;
}

// With the window shown, its own task is scanned when its Scan button is pressed (after a preview):
// advanced mode at 100 dpi in colour, over the frame the preview's automatic crop found (the fake
// adapter's page has no white margin, so the whole glass).
TEST_F(K470Scan, ShownWindowPreviewsThenHandsOverItsTask) {
    const ScanRun r = scan({"--ui", "show", "--out", (root.path() / "s.bmp").string()},
                           {"K470_UI_SCRIPT=advanced,res:1,preview,scan"});
    ASSERT_EQ(r.exitCode, 0) << r.json;
    EXPECT_NE(r.json.find(R"("type":"imageinfo","xres":100,"yres":100,"width":848,"length":1168)"), std::string::npos)
        << r.json;
    EXPECT_NE(r.json.find(R"("type":"dib","width":848,"height":1168,"bitCount":24)"), std::string::npos) << r.json;
}

// A lock that cannot be made is not another program using the scanner: the user is told which it is.
TEST_F(K470Scan, ALockThatCannotBeMadeIsNotReportedAsTheScannerInUse) {
    std::ofstream(root.path() / "plain") << "not a folder";
    const fs::path err = root.path() / "err.txt";
    ScanRun r;
    {
        StreamToFile capture(2, err);
        r = scan({"--ui", "hide", "--frame", "0,0,1,1", "--out", (root.path() / "l.bmp").string()},
                 {"K470_UI_SCRIPT=", "XDG_RUNTIME_DIR=" + (root.path() / "plain" / "run").string()});
    }
    EXPECT_EQ(r.exitCode, 1);
    const std::string text = readText(err);
    EXPECT_NE(text.find("the scanner's lock could not be made"), std::string::npos) << text;
    EXPECT_EQ(text.find("no other application is using it"), std::string::npos) << text;
    EXPECT_EQ(text.find("connected correctly"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(root.path() / "l.bmp"));
}

// A refused setting names the capability, the value asked and what the source allows.
TEST_F(K470Scan, ARefusedSettingNamesTheCapabilityTheValueAndTheAllowedValues) {
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--dpi", "75"},
         "the source refused ICAP_XRESOLUTION = 75 (condition code TWCC_BADVALUE); allowed: 50, 100, 150, 200, 300,"},
        {{"--count", "30"},
         "the source refused CAP_XFERCOUNT = 30 (condition code TWCC_BADVALUE); the source lists no allowed values "
         "(its current value is 1)"},
        {{"--pixel-type", "bw", "--depth", "8"},
         "the source refused ICAP_BITDEPTH = 8 (condition code TWCC_BADVALUE); allowed: 1"},
    };
    for (const auto& c : cases) {
        const auto [r, text] = scanWithErrors(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.said;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
}

// The preview's lamp warm-up runs some forty seconds of the simulator's virtual time inside the host's
// idle calls; the host's own time-out is wall time, so the scan still arrives.
TEST_F(K470Scan, HostTimeOutIsWallTimeNotTheSimulatorsTime) {
    const ScanRun r = scan({"--ui", "show", "--pixel-type", "gray", "--out", (root.path() / "p.pgm").string()},
                           {"K470_UI_SCRIPT=advanced,colour:1,preview,scan,exit"}, true);
    EXPECT_EQ(r.exitCode, 0) << r.json;
    EXPECT_NE(r.json.find(R"("name":"MSG_XFERREADY")"), std::string::npos) << r.json;
    EXPECT_TRUE(fs::exists(root.path() / "p.pgm"));
}

// The script is a user's hands: Scan in simple mode, where no Scan button shows, is a step no user
// could take. The host ends at once with a failed status and the step named, instead of waiting.
TEST_F(K470Scan, AScriptStepOnAHiddenControlEndsTheHostNamingTheStep) {
    const auto [r, err] = scanWithErrors({"--ui", "show", "--timeout", "60", "--out", (root.path() / "s.bmp").string()},
                                         {"K470_UI_SCRIPT=simple,scan"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(err.find("K470_UI_SCRIPT: step \"scan\" cannot be taken: it is hidden"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(root.path() / "s.bmp"));
}

// A driver error in the middle of a memory transfer fails it, and the scan is stopped once.
// Neither the page being collected (.pgm) nor the bitmap being filled strip by strip (.bmp) is left
// behind, and an earlier file of the name stays as it was.
TEST_F(K470Scan, DriverErrorMidTransferFailsItAndStopsTheScanOnce) {
    for (const char* ext : {".pgm", ".bmp"}) {
        const fs::path log = root.path() / "lld.log", out = root.path() / (std::string("e") + ext);
        fs::remove(log);
        std::ofstream(out) << "before";
        const ScanRun r =
            scan({"--transfer", "memory", "--pixel-type", "gray", "--dpi", "300", "--frame", "0,0,2,3", "--out",
                  out.string()},
                 {"K470_UI_SCRIPT=", "K470_FAKE_LLD_LOG=" + log.string(), "K470_FAKE_LLD_STATUS=160@300"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.json.find(R"("dat":259,"msg":1,"rc":1,"cc":5)"), std::string::npos) << r.json;
        EXPECT_NE(r.json.find("the memory transfer (DG_IMAGE / DAT_IMAGEMEMXFER / MSG_GET) failed with condition code "
                              "TWCC_OPERATIONERROR; "),
                  std::string::npos)
            << r.json;
        std::ifstream in(log);
        const std::string calls((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(count(calls, "StopScan"), 1u) << calls;
        EXPECT_EQ(readText(out), "before") << ext;
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(root.path()))
            if (e.path().filename().string().rfind("e", 0) == 0) ++files;
        EXPECT_EQ(files, 1u) << ext << ": a part file was left";
        fs::remove(out);
    }
}

// The whole road: real adapter, scanner access library and the simulated K470 with its chart. The
// simulator's sensor has noise, so the three transfers agree to within one level, not exactly.
TEST_F(K470Scan, SimulatedScannerGivesTheChartByEveryTransfer) {
    // The whole road includes the generated profiles where the build made them.
    const fs::path built = k470::test::pristineModelDir() / "ColorICM";
    if (fs::exists(built)) fs::copy(built, profiles, fs::copy_options::recursive);
    std::vector<uint8_t> first;
    for (const std::string mech : {"memory", "native", "file"}) {
        const fs::path out = root.path() / (mech + ".pgm");
        const fs::path printed = root.path() / "stdout.txt";
        const fs::path errors = root.path() / "stderr.txt";
        ScanRun r;
        {
            StreamToFile capture(1, printed);
            StreamToFile captureErrors(2, errors);
            r = scan({"--transfer", mech, "--pixel-type", "gray", "--dpi", "300", "--frame", "0,0,2,3", "--out",
                      out.string(), "--timeout", "60"},
                     {"K470_UI_SCRIPT="}, true);
        }
        ASSERT_EQ(r.exitCode, 0) << r.json;
        // The host's standard output is its own: the library's calibration lines go to standard error.
        const std::string text = readText(printed);
        EXPECT_EQ(text.rfind("k470-scan: wrote ", 0), 0u) << text;
        for (const char* line : {"Warming Up Lamp", "Deciding Dark Offset", "Sampling"})
            EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
        EXPECT_NE(readText(errors).find("Deciding Dark Offset"), std::string::npos);
        if (mech == "memory") {
            EXPECT_EQ(count(r.json, R"("type":"strip")"), 9u) << r.json;
        }
        const std::vector<uint8_t> px = pnmPixels(out);
        ASSERT_EQ(px.size(), 600u * 900) << mech;
        const auto paper = std::count_if(px.begin(), px.end(), [](uint8_t v) { return v > 240; });
        const auto ink = std::count_if(px.begin(), px.end(), [](uint8_t v) { return v < 40; });
        EXPECT_GT(paper, 200000) << mech << ": the chart's paper";
        EXPECT_GT(ink, 10000) << mech << ": the chart's bars";
        if (first.empty()) {
            first = px;
            continue;
        }
        int worst = 0;
        for (size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::abs(int(px[i]) - int(first[i])));
        EXPECT_LE(worst, 2) << mech;
    }
}

}  // namespace
