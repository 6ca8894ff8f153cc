// The data source's scanner device scanning through its engine over the fake driver adapter library,
// and the engine's view of the module session (DsScanHost).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/ScanEngine.h"
#include "twain_source/engine/ScannerDevice.h"
#include "twain_source/engine/tests/CallLog.h"
#include "twain_source/session/ModuleSession.h"
#include "twain_source/session/DsScanHost.h"
#include "twain_source/session/qt/ProgressViewChoice.h"
#include "twain_source/testsupport/StubDsWindow.h"

namespace k470::ds {
namespace {

int noMatch(uint8_t*, int, int) { return 0; }

class DeviceScan : public ::testing::Test {
protected:
    void SetUp() override {
        const auto fake = k470::test::pristineModelDir() / "libTB01LLD_fake.so";
        ::setenv("K470_TB01LLD", fake.c_str(), 1);
        ResetGlobals();  // the session reads the switches when it is made
        log = root.path() / "fake-lld.log";
        ::setenv("K470_FAKE_LLD_LOG", log.c_str(), 1);
        // The lines are checked as the fake delivers them: no colour matching.
        G().engineState.cms.MatchLine = noMatch;
    }
    void TearDown() override {
        device.reset();
        for (const char* v : {"K470_TB01LLD", "K470_FAKE_LLD_LOG", "K470_FAKE_LLD_STATUS"}) ::unsetenv(v);
        ResetGlobals();
    }

    // A scan of the given mode at 300 dpi over width x height in 1/1200 inch, as a transfer asks for it.
    void prepare(uint8_t typeCode, uint8_t bits, uint16_t width, uint16_t height) {
        ASSERT_NO_THROW(device = std::make_unique<CScannerDevice>(MakeDeviceSession(G())));
        ScanParams p;
        p.xResolution = p.yResolution = 300;
        p.width = width;
        p.height = height;
        p.pixelTypeCode = typeCode;
        p.bitsPerPixel = bits;
        p.requestedXResolution = p.requestedYResolution = 300;
        device->SetParams(&p);
        G().g_nTaskCounter = 1;
    }

    // The whole image through ReadLines in strips of 8 lines; the reader's last answer in *result.
    std::vector<uint8_t> readAll(size_t lineBytes, int32_t* result) {
        std::vector<uint8_t> image, strip(lineBytes * 8);
        int32_t written = 0, complete = 0;
        for (int n = 0; n < 1000 && !complete; ++n) {
            *result = device->ReadLines(strip.data(), static_cast<int32_t>(strip.size()), &written, &complete);
            if (*result != 0) break;
            image.insert(image.end(), strip.begin(), strip.begin() + written);
        }
        return image;
    }

    int logCount(const std::string& prefix) const { return test::countCalls(log, prefix); }

    k470::test::TempRoot root;
    std::filesystem::path log;
    std::unique_ptr<CScannerDevice> device;
};

// Widths that are not whole words of output: 303 pixels come back as the 300 (or 288 bits for line art)
// the adapter delivers, and every line arrives with the fake's test target.
TEST_F(DeviceScan, OddWidthsScanWholeImagesOfTheRoundedSize) {
    struct Case {
        uint8_t typeCode, bits;
        int32_t width;
        size_t lineBytes;
    };
    for (const Case c : {Case{4, 24, 300, 900}, Case{2, 8, 300, 300}, Case{0, 1, 288, 36}}) {
        SCOPED_TRACE(int(c.bits));
        prepare(c.typeCode, c.bits, 1212, 128);  // 303 x 32 asked
        int32_t started = 0, width = 0, lines = 0;
        ASSERT_EQ(device->StartScan(&started, &width, &lines), 0);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(lines, 32);
        int32_t result = -1;
        const std::vector<uint8_t> image = readAll(c.lineBytes, &result);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(image.size(), 32 * c.lineBytes);
        const uint8_t* last = &image[31 * c.lineBytes];
        if (c.bits == 24) {
            // A red ramp across, a green ramp down, a blue checkerboard of 16-pixel squares.
            EXPECT_EQ(last[3 * 299], 299 * 255 / 300);
            EXPECT_EQ(last[1], 31 * 255 / 32);
            EXPECT_EQ(image[2], 0);
            EXPECT_EQ(image[3 * 16 + 2], 255);
        } else if (c.bits == 8) {
            EXPECT_EQ(image[16], (16 * 255 / 300 + 0 + 255) / 3);
        } else {
            EXPECT_EQ(image[0], 0x00);  // 8-pixel bars
            EXPECT_EQ(image[1], 0xFF);
        }
        EXPECT_EQ(device->EndScan(), 0);
        EXPECT_EQ(G().engineState.scanning, 0);
        device.reset();
    }
    EXPECT_EQ(logCount("StopScan"), 3);
    EXPECT_EQ(logCount("TerminateDriver"), 3);
}

TEST_F(DeviceScan, DriverStatusMidScanFailsTheReadAndStopsOnce) {
    ::setenv("K470_FAKE_LLD_STATUS", "12@10", 1);
    prepare(4, 24, 1200, 120);
    int32_t started = 0, width = 0, lines = 0;
    ASSERT_EQ(device->StartScan(&started, &width, &lines), 0);
    int32_t result = 0;
    const std::vector<uint8_t> image = readAll(900, &result);
    EXPECT_EQ(result, 1);
    EXPECT_LT(image.size(), 10u * 900);
    EXPECT_TRUE(G().g_bDriverErrorShown);
    EXPECT_EQ(root.messages().boxes().size(), 1u);
    device->EndScan();
    EXPECT_EQ(logCount("StopScan"), 1);
}

class ScanHostOnSession : public ::testing::Test {
protected:
    // A fresh session before the host is made over it.
    struct FreshSession {
        FreshSession() { ResetGlobals(); }
    };
    void TearDown() override { ResetGlobals(); }
    k470::test::TempRoot root;
    FreshSession fresh;
    DsScanHost host{G()};
};

TEST_F(ScanHostOnSession, AnswersFromTheModuleSession) {
    DsGlobals& g = G();
    g.g_bUiHidden = 1;
    g.g_nTaskCounter = 3;
    g.g_nInfoWidth = 1234;
    std::strcpy(g.g_szHostProductName, "Some Host");

    EXPECT_TRUE(host.uiHidden());
    EXPECT_EQ(host.taskCounter(), 3);
    host.setTaskCounter(5);
    EXPECT_EQ(g.g_nTaskCounter, 5);
    EXPECT_EQ(host.outputWidth(), 1234);
    host.setDriverErrorShown(true);
    EXPECT_EQ(g.g_bDriverErrorShown, 1);
    EXPECT_TRUE(host.driverErrorShown());
    EXPECT_EQ(host.hostProductName(), "Some Host");
    host.setMemXferLineCounter(9);
    EXPECT_EQ(host.memXferLineCounter(), 9);
    // The preview view writes its zoom here; the end of a scan reads it for the hand tool.
    EXPECT_EQ(host.previewZoom(), 1.0f);
    g.PreviewZoomValue = 2.0f;
    EXPECT_EQ(host.previewZoom(), 2.0f);

    // The preview flag is the kept scan-table job's, which is the engine's own job.
    EXPECT_EQ(&g.g_ScanTableJob, g.engineState.scanTables.get());
    EXPECT_FALSE(host.previewScan());
    g.engineState.scanTables->SetPreviewFlag(1);
    EXPECT_TRUE(host.previewScan());
}

TEST_F(ScanHostOnSession, ReachesTheMainWindowOnlyWhileOneExists) {
    EXPECT_EQ(host.frameCount(), 0);
    EXPECT_FALSE(host.isFilmMode());
    host.removeAllFrames();
    host.setMultiTask(true);

    StubDsWindow window(G());
    G().m_pMainWnd = &window;
    window.filmMode = 1;
    window.preview.AddFrame(NormFrame{0, 0.5, 0, 0.5});
    window.preview.AddFrame(NormFrame{0.5, 1, 0.5, 1});
    EXPECT_EQ(host.frameCount(), 2);
    EXPECT_TRUE(host.isFilmMode());
    host.setMultiTask(true);
    EXPECT_EQ(window.preview.IsMultiTask(), 1);
    host.removeAllFrames();
    EXPECT_EQ(host.frameCount(), 0);
    G().m_pMainWnd = nullptr;

    EXPECT_EQ(host.profileFolder().substr(host.profileFolder().size() - 9), "ColorICM/");
}

// Without a window system the progress window records; a scripted run presses Cancel at the Nth pump.
TEST_F(ScanHostOnSession, HeadlessProgressViewCancelsAtTheScriptedPump) {
    G().switches.progressCancelAtPump = 2;
    std::unique_ptr<IScanProgressView> made = MakeProgressView(G().switches);
    IScanProgressView* view = made.get();
    EngineState state;
    CProgressHolder progress(state, host, std::move(made));
    progress.Show(1);  // the warm-up form pumps once, with Cancel usable
    EXPECT_EQ(state.cancel, 0);
    view->pumpMessages();
    EXPECT_EQ(state.cancel, 1);
}

}  // namespace
}  // namespace k470::ds
