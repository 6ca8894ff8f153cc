// The engine against the fake driver adapter library, loaded and bound by name as the data source does.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/module/Module.h"
#include "twain_source/engine/tests/CallLog.h"
#include "twain_source/engine/tests/EngineFixture.h"

namespace k470::ds::test {
namespace {

// Replaces the fixture's scripted driver with entry points bound from a shared library, so the
// engine is tested through real exported functions. A test sets its environment switches, calls
// open(), fills the task and starts; results are read from the image or from the log the library
// writes.
class FakeAdapter : public EngineFixture {
protected:
    void SetUp() override {
        log = root.path() / "fake-lld.log";
        // The log goes into the test's own directory, so counts start from zero in each test.
        setenv("K470_FAKE_LLD_LOG", log.c_str(), 1);
        std::string error;
        // Test programs live in <build>/tests, libraries in <build>/lib.
        const auto lib = platform::executableFile().parent_path().parent_path() / "lib" / "libTB01LLD_fake.so";
        module = platform::Module::load(lib, error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with
        // unbound pointers.
        ASSERT_TRUE(module) << error;
        platform::Module& m = *module;
        drv.DoCalibration = m.bind<PFN_DoCalibration>("DoCalibration");
        drv.GetADFMode = m.bind<PFN_GetADFMode>("GetADFMode");
        drv.GetDataStatus = m.bind<PFN_GetDataStatus>("GetDataStatus");
        drv.GetScannerStatus = m.bind<PFN_GetScannerStatus>("GetScannerStatus");
        drv.GetTPUMode = m.bind<PFN_GetTPUMode>("GetTPUMode");
        drv.ReadScan = m.bind<PFN_ReadScan>("ReadScan");
        drv.SetFirstGamma = m.bind<PFN_SetFirstGamma>("SetFirstGamma");
        drv.SetMaskingTable = m.bind<PFN_SetMaskingTable>("SetMaskingTable");
        drv.SetScanParameter = m.bind<PFN_SetScanParameter>("SetScanParameter");
        drv.SetSecondGamma = m.bind<PFN_SetSecondGamma>("SetSecondGamma");
        drv.SetTPUMode = m.bind<PFN_SetTPUMode>("SetTPUMode");
        drv.StartScan = m.bind<PFN_StartScan>("StartScan");
        drv.StopScan = m.bind<PFN_StopScan>("StopScan");
        drv.FindScannerEx = m.bind<PFN_FindScannerEx>("FindScannerEx");
        drv.InitializeDriver = m.bind<PFN_InitializeDriver>("InitializeDriver");
        drv.TerminateDriver = m.bind<PFN_TerminateDriver>("TerminateDriver");
        drv.InitializeScanner = m.bind<PFN_InitializeScanner>("InitializeScanner");
        drv.GetCalibrationStatus = m.bind<PFN_GetCalibrationStatus>("GetCalibrationStatus");
        drv.SetAGData = m.bind<PFN_SetAGData>("SetAGData");
        // A misspelt or missing export would leave a null pointer, and the engine refuses to start
        // with an incomplete table. Checking here reports that as a setup failure.
        ASSERT_TRUE(HasAllExports(drv));
    }
    // Environment variables belong to the whole process, so a switch left set would change the
    // next test in the same program. A new switch has to be added to this list.
    void TearDown() override {
        for (const char* v :
             {"K470_FAKE_LLD_LOG", "K470_FAKE_LLD_STATUS", "K470_FAKE_LLD_LAMP_POLLS", "K470_FAKE_LLD_CALIBRATE"})
            unsetenv(v);
    }
    // Opens the scanner as the device's construction does (the fake reads its switches here).
    void open() {
        ASSERT_EQ(drv.FindScannerEx(kDeviceNameForTest), 1);
        ASSERT_EQ(drv.InitializeDriver(), 1);
        // Only the low byte is compared with 0; higher bits of the result are ignored.
        ASSERT_EQ(drv.InitializeScanner() & 0xFF, 0);
    }
    int logCount(const std::string& prefix) const { return test::countCalls(log, prefix); }
    // Reads the log afresh on each call, so it includes calls made since the last look. A log that
    // can't be opened gives an empty string.
    std::string logText() const {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static constexpr const char* kDeviceNameForTest = "Marzen Tollerberg";
    std::filesystem::path log;
    // Owns the loaded library. The pointers in drv lead into it, so it must stay loaded while the
    // engine may call them.
    std::unique_ptr<platform::Module> module;
};

TEST_F(FakeAdapter, ColourScanReadsTheTestTarget) {
    open();
    // Sizes are in 1/1200 inch: 2400 is 2 inches, or 600 pixels at 300 dpi, and 240 is 60 lines.
    colourScan(300, 2400, 240);  // 600 x 60
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(width, 600);
    EXPECT_EQ(lineCount, 60);
    const auto image = readAllStrips(7);
    // A line is 600 pixels of 3 bytes, 1800 in all, with no padding; the offsets below depend on
    // that.
    ASSERT_EQ(image.size(), 60u * 1800);
    // The fake's target: a red ramp across, a green ramp down.
    EXPECT_EQ(image[0], 0);
    // Integer arithmetic from left to right gives 152745 / 600 = 254, so the ramp stops just short
    // of 255.
    EXPECT_EQ(image[599 * 3], 599 * 255 / 600);
    // Start of the last line plus 1, the green byte of its first pixel: 59 * 255 / 60 = 250.
    EXPECT_EQ(image[59 * 1800 + 1], 59 * 255 / 60);
    engine->EndScan();
    EXPECT_EQ(logCount("StopScan"), 1);
}

TEST_F(FakeAdapter, CalibrationRequestReachesDoCalibration) {
    // Has to be set before open(), since the fake doesn't look at its switches later.
    setenv("K470_FAKE_LLD_CALIBRATE", "1", 1);
    open();
    colourScan(300);
    ASSERT_EQ(start(), 0);
    // The log line holds the colour flag 1 and the resolution 300.
    EXPECT_NE(logText().find("DoCalibration 1 300"), std::string::npos);
}

TEST_F(FakeAdapter, LampNotReadyForFivePollsWarmsUpThenScans) {
    setenv("K470_FAKE_LLD_LAMP_POLLS", "5", 1);
    open();
    colourScan(300);
    ASSERT_EQ(start(), 0);
    // Five refusals and the one that succeeds.
    EXPECT_EQ(logCount("SetTPUMode"), 6);
    EXPECT_EQ(view->warmUpShows, 1);
    EXPECT_EQ(logCount("StartScan"), 1);
}

TEST_F(FakeAdapter, CarriageLockAtLineFiftyFailsTheTransferAndStopsOnce) {
    setenv("K470_FAKE_LLD_STATUS", "12@50", 1);
    open();
    colourScan(300, 1200, 400);  // 300 x 100
    ASSERT_EQ(start(), 0);
    std::vector<uint8_t> strip(900 * 16);
    int32_t written = 0, complete = 0, result = 0;
    // Ends on an error or on the last strip, so the result of 1 checked below shows that the error
    // ended it.
    while ((result = engine->ReadLines(strip.data(), static_cast<int32_t>(strip.size()), &written, &complete)) == 0 &&
           !complete) {}
    EXPECT_EQ(result, 1);
    ASSERT_EQ(root.messages().boxes().size(), 1u);
    EXPECT_EQ(root.messages().boxes()[0].text, "Please open the carriage lock!");
    engine->EndScan();
    // A failed transfer followed by EndScan must still stop the driver just once.
    EXPECT_EQ(logCount("StopScan"), 1);
}

}  // namespace
}  // namespace k470::ds::test
