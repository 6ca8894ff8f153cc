// The scan engine's slow lamp, calibration, driver faults and cancel, seen from a host program: k470-scan
// drives the data source on the fake driver adapter, whose call log shows what the engine asked of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"
#include "tools/k470-scan/tests/SanitizerPreload.h"

namespace fs = std::filesystem;
using k470::test::TempRoot;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

struct FaultRun {
    int exitCode = -1;
    std::string json;    // the host's record of every call and event
    std::string calls;   // the fake adapter's call log
    std::string errors;  // standard error: the source's message boxes in a headless host
};

class EngineFaults : public ::testing::Test {
protected:
    TempRoot root{TempRoot::Options{.virtualClock = false, .withDeliverables = true}};

    // Colour profiles are left out so that matching passes lines through untouched.
    void SetUp() override { fs::remove_all(root.modelDir() / "ColorICM"); }

    // A grey (or colour) scan of 2 x 3 in at 300 dpi with the given transfer and fake adapter settings.
    // The source's clock is virtual, so the lamp's waits take no time.
    FaultRun scan(const std::string& mech, std::vector<std::string> env, const std::string& pixelType = "gray",
                  std::string ext = "") {
        const fs::path json = root.path() / "record.json";
        const fs::path log = root.path() / "lld.log";
        const fs::path err = root.path() / "stderr.txt";
        for (const fs::path& p : {json, log, err}) fs::remove(p);
        k470::platform::SpawnOptions o;
        o.wait = true;
        o.workingDir = root.path();
        o.extraEnv = {"K470_ROOT=" + root.path().string(),
                      "K470_TWAIN_DIR=" + (root.path() / "windows" / "twain_32").string(),
                      "K470_TB01LLD=libTB01LLD_fake.so",
                      "K470_CLOCK=virtual",
                      "K470_UI_SCRIPT=",
                      "K470_FAKE_LLD_LOG=" + log.string()};
        o.extraEnv.insert(o.extraEnv.end(), env.begin(), env.end());
        if (const std::string preload = k470::test::sanitizerPreload(); !preload.empty()) o.extraEnv.push_back(preload);
        if (ext.empty()) ext = pixelType == "gray" ? ".pgm" : ".ppm";
        const std::vector<std::string> args = {
            "--transfer", mech,      "--pixel-type", pixelType,    "--dpi",
            "300",        "--frame", "0,0,2,3",      "--out",      (root.path() / ("out" + ext)).string(),
            "--timeout",  "60",      "--json",       json.string()};
        FaultRun r;
        {
            // The child inherits this process's standard error.
            std::fflush(stderr);
            const int saved = ::dup(2);
            const int to = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(to, 2);
            ::close(to);
            const auto p =
                k470::platform::startProgram((k470::test::buildDir() / "bin" / "k470-scan").string(), args, o);
            std::fflush(stderr);
            ::dup2(saved, 2);
            ::close(saved);
            EXPECT_TRUE(p.started) << p.error;
            r.exitCode = p.exitCode;
        }
        r.json = readText(json);
        r.calls = readText(log);
        r.errors = readText(err);
        return r;
    }
};

// DAT_IMAGEMEMXFER, DAT_IMAGENATIVEXFER and DAT_IMAGEFILEXFER with MSG_GET.
std::string xferCall(const std::string& mech) {
    const char* dat = mech == "memory" ? "259" : mech == "native" ? "260" : "261";
    return std::string(R"("dat":)") + dat + R"(,"msg":1,"rc":)";
}

TEST_F(EngineFaults, SlowLampIsWaitedForAndANeverReadyLampFailsTheScan) {
    // Five polls of a lamp that is still warming up, then a normal scan.
    FaultRun r = scan("memory", {"K470_FAKE_LLD_LAMP_POLLS=5"});
    ASSERT_EQ(r.exitCode, 0) << r.json << r.errors;
    EXPECT_EQ(count(r.calls, "SetTPUMode warming"), 5u) << r.calls;
    EXPECT_EQ(count(r.calls, "SetTPUMode ready"), 1u) << r.calls;
    EXPECT_EQ(count(r.calls, "GetScannerStatus"), 5u) << r.calls;
    EXPECT_LT(r.calls.find("SetTPUMode ready"), r.calls.find("StartScan")) << r.calls;
    EXPECT_NE(r.json.find(xferCall("memory") + "6"), std::string::npos) << r.json;  // TWRC_XFERDONE

    // A lamp that never gets ready: the engine gives up after half a minute of polling (one a second)
    // without starting the scan and without a message, as the status said nothing was wrong.
    r = scan("memory", {"K470_FAKE_LLD_LAMP_POLLS=1000000"});
    EXPECT_EQ(r.exitCode, 1) << r.json;
    const size_t polls = count(r.calls, "SetTPUMode warming");
    EXPECT_GE(polls, 30u) << r.calls;
    EXPECT_LE(polls, 32u) << r.calls;
    EXPECT_EQ(r.calls.find("ReadScan"), std::string::npos) << r.calls;
    EXPECT_EQ(r.errors.find("Warmup Scanner Error!"), std::string::npos) << r.errors;
}

TEST_F(EngineFaults, CalibrationRequestIsAnsweredWithTheColourFlagAndResolution) {
    const struct {
        std::string pixelType;
        bool calibrate;
        std::string expected;  // "" for no calibration
    } cases[] = {
        {"rgb", true, "DoCalibration 1 300"},
        {"gray", true, "DoCalibration 0 300"},
        {"rgb", false, ""},
    };
    for (const auto& c : cases) {
        const FaultRun r =
            scan("native", {std::string("K470_FAKE_LLD_CALIBRATE=") + (c.calibrate ? "1" : "0")}, c.pixelType);
        ASSERT_EQ(r.exitCode, 0) << c.pixelType << r.json << r.errors;
        if (c.expected.empty()) {
            EXPECT_EQ(r.calls.find("DoCalibration"), std::string::npos) << r.calls;
            continue;
        }
        EXPECT_EQ(count(r.calls, "DoCalibration"), 1u) << r.calls;
        EXPECT_NE(r.calls.find(c.expected + "\n"), std::string::npos) << c.pixelType << r.calls;
        // Calibration comes after the status question and before the scan starts.
        EXPECT_LT(r.calls.find("GetCalibrationStatus"), r.calls.find("DoCalibration")) << r.calls;
        EXPECT_LT(r.calls.find("DoCalibration"), r.calls.find("StartScan")) << r.calls;
    }
}

// The carriage lock status at line 50: the user is told, the transfer fails and the scan is stopped once,
// whichever way the image travels.
TEST_F(EngineFaults, CarriageLockMidScanFailsTheTransferAndStopsTheScanOnce) {
    for (const std::string mech : {"memory", "native", "file"}) {
        const FaultRun r = scan(mech, {"K470_FAKE_LLD_STATUS=12@50"});
        EXPECT_EQ(r.exitCode, 1) << mech << r.json;
        EXPECT_EQ(count(r.errors, "Please open the carriage lock!"), 1u) << mech << r.errors;
        // A memory transfer answers TWRC_FAILURE; the native and file transfers end with TWRC_CANCEL and no
        // image, which the host reports as a failure.
        EXPECT_NE(r.json.find(xferCall(mech) + (mech == "memory" ? "1" : "3")), std::string::npos) << mech << r.json;
        EXPECT_EQ(r.json.find(xferCall(mech) + "6"), std::string::npos) << mech << r.json;
        EXPECT_EQ(count(r.calls, "StopScan"), 1u) << mech << r.calls;
        EXPECT_GT(r.calls.rfind("StopScan"), r.calls.rfind("ReadScan")) << mech << r.calls;
    }
}

// A device error a few lines into the scan: whichever way the image travels, the host exits with an
// error that says the file was not written, and names no output (the file transfer answers TWRC_CANCEL).
TEST_F(EngineFaults, DeviceErrorMidTransferIsNeverReportedAsWritten) {
    for (const std::string mech : {"memory", "native", "file"}) {
        const FaultRun r = scan(mech, {"K470_FAKE_LLD_STATUS=5@3"}, "gray", ".bmp");
        EXPECT_EQ(r.exitCode, 1) << mech << r.json;
        EXPECT_EQ(r.json.find(R"("result":"ok")"), std::string::npos) << mech << r.json;
        EXPECT_NE(r.json.find(R"("outputs":[])"), std::string::npos) << mech << r.json;
        EXPECT_FALSE(fs::exists(root.path() / "out.bmp")) << mech;
        EXPECT_NE(r.errors.find("out.bmp was not written"), std::string::npos) << mech << r.errors;
        EXPECT_EQ(r.errors.find("wrote"), std::string::npos) << mech << r.errors;
    }
}

// Cancel pressed in the progress form part way through: the transfer answers TWRC_CANCEL and the
// scanner is left stopped (the last thing the adapter heard about the scan was StopScan).
TEST_F(EngineFaults, CancelInTheProgressFormEndsTheScanStopped) {
    for (const std::string mech : {"memory", "native", "file"}) {
        const FaultRun r = scan(mech, {"K470_PROGRESS_CANCEL_AT_PUMP=20"});
        EXPECT_NE(r.json.find(xferCall(mech) + "3"), std::string::npos) << mech << r.json;  // TWRC_CANCEL
        EXPECT_GE(count(r.calls, "StopScan"), 1u) << mech << r.calls;
        EXPECT_GT(r.calls.rfind("StopScan"), r.calls.rfind("ReadScan")) << mech << r.calls;
        EXPECT_GT(r.calls.rfind("StopScan"), r.calls.rfind("StartScan")) << mech << r.calls;
        // Cancelled long before the last of the 900 lines.
        EXPECT_EQ(r.calls.find("from 899"), std::string::npos) << mech << r.calls;
    }
}

}  // namespace
