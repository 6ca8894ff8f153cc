// Delivery of the lines and the end of the scan on the simulated K470: sizes of every mode and
// depth, the answers of Vel_GetImage at the edges, abort, a failing bulk read, and many scans in a
// row leaving nothing behind.

#include "scanner_access/scan/tests/ScanFixture.h"
#include "scanner_access/scan/tests/ScanImage.h"

#include "scanner_access/chip/AsicDevice.h"

#include "platform/testsupport/ThreadCount.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace k470::velkaro::test {
namespace {

using ScanDelivery = ScanOnSim;

using k470::test::settledThreadCount;
using k470::test::threadCount;

TEST_F(ScanDelivery, EveryModeAndDepthDeliversTheSizeTheSetUpReports) {
    struct Case {
        uint8_t mode, depth;
        uint32_t bytesPerPixelX8;  // output bits per pixel
    };
    for (const Case c : {Case{kModeColour, kDepth8, 24}, Case{kModeColour, kDepth16, 48}, Case{kModeGrey, kDepth8, 8},
                         Case{kModeGrey, kDepth16, 16}, Case{kModeLineArt, kDepth1, 1}}) {
        for (uint16_t dpi : {300, 1200}) {
            const Scan img = scan(window(1, 1, 2, 1.25, dpi, c.mode, c.depth), 50);
            ASSERT_EQ(img.start, 0) << int(c.mode) << "/" << int(c.depth) << " at " << dpi;
            EXPECT_EQ(img.width, c.mode == kModeLineArt ? dpi - dpi % 8 : dpi);
            EXPECT_EQ(img.lines, dpi / 4u);
            EXPECT_EQ(img.lineBytes, img.width * c.bytesPerPixelX8 / 8);
            EXPECT_FALSE(s().scanning);
            EXPECT_EQ(s().lastStatus, 0u);
        }
    }
}

TEST_F(ScanDelivery, GreyAndLineArtShowTheChartsBar) {
    // A vertical bar 0.1 in wide at 1.5 in, scanned from 1 in: light, then dark 150..180, light.
    // The lamp has been on for two minutes.
    ASSERT_TRUE(s().asic->SetLampState(0, 1));
    bench.clock().advance(120'000);
    const Scan grey = scan(window(1, 1, 2, 1.25, 300, kModeGrey, kDepth8));
    ASSERT_EQ(grey.start, 0);
    const ImageView g{grey.bytes, grey.width, grey.lines, 1, 1};
    EXPECT_NEAR(fallingEdge(g.row(10, 0), 60), 150, 1.0);
    EXPECT_LT(g.at(165, 10, 0), 0.3 * g.at(100, 10, 0));

    const Scan art = scan(window(1, 1, 2, 1.25, 300, kModeLineArt, kDepth1));
    ASSERT_EQ(art.start, 0);
    auto bit = [&](uint32_t x, uint32_t y) { return (art.bytes[y * art.lineBytes + x / 8] >> (7 - x % 8)) & 1; };
    for (uint32_t y : {0u, 10u, art.lines - 1}) {
        EXPECT_EQ(bit(100, y), 1) << y;  // paper is light
        EXPECT_EQ(bit(165, y), 0) << y;  // the bar is dark
        EXPECT_EQ(bit(250, y), 1) << y;
    }
}

TEST_F(ScanDelivery, LineArtIsTheSameWhateverLinesEachCallAsksFor) {
    // Each call's lines are smoothed with the two lines the call before read: a line at a time (the
    // driver's way) the context moves to the front of the work area now and then. The window crosses
    // the chart's horizontal bars, so that lines differ from the ones above them. (Grey lines differ a
    // little from scan to scan as the lamp drifts; the line art's bits do not.)
    ASSERT_TRUE(s().asic->SetLampState(0, 1));
    bench.clock().advance(120'000);
    const ScanSetupRecord r = window(1, 3.3, 2, 4.3, 300, kModeLineArt, kDepth1);
    const Scan whole = scan(r, 400);
    ASSERT_EQ(whole.start, 0);
    for (const uint16_t chunk : {1, 7, 64}) {
        const Scan inCalls = scan(r, chunk);
        ASSERT_EQ(inCalls.start, 0);
        EXPECT_EQ(inCalls.bytes, whole.bytes) << chunk << " lines a call";
    }
}

TEST_F(ScanDelivery, AnswersAtTheEdgesOfARead) {
    ScanSetupRecord r = window(0, 0, 1, 1, 100);
    ASSERT_EQ(Vel_SetupScan(kScanSetupRecordSize, &r), 0);
    ASSERT_EQ(Vel_StartScan(), 0);
    std::vector<uint8_t> buffer(size_t(r.outputLines) * 300);
    // Nothing asked: nothing read, the counter stays.
    EXPECT_EQ(Vel_GetImage(0, buffer.data()), 0);
    EXPECT_EQ(Vel_GetImage(5, nullptr), 0);
    EXPECT_EQ(library().scan().readCalls, 0);
    ASSERT_EQ(Vel_GetImage(60, buffer.data()), 0);
    // Asking past the end: the rest is delivered, 28, the last status untouched, the scan over.
    s().lastStatus = 21;
    EXPECT_EQ(Vel_GetImage(65535, buffer.data() + 60 * 300), 28);
    EXPECT_EQ(s().lastStatus, 21u);
    EXPECT_FALSE(s().scanning);
    EXPECT_EQ(s().remainingLines, 0u);
    EXPECT_EQ(Vel_GetImage(1, buffer.data()), 5);
    EXPECT_EQ(Vel_AbortScan(), 1);
}

TEST_F(ScanDelivery, MoreThanTwentyMegabytesInOneCallIsRefusedAndTheScanGoesOn) {
    // 8.5 in at 1200 dpi colour: 30,600 B a line; 686 lines pass 20 MiB.
    ScanSetupRecord r = window(0, 0, 8.5, 1, 1200);
    ASSERT_EQ(Vel_SetupScan(kScanSetupRecordSize, &r), 0);
    ASSERT_EQ(Vel_StartScan(), 0);
    const uint32_t lineBytes = s().outputBytesPerLine;
    std::vector<uint8_t> buffer(size_t(lineBytes) * 686);
    EXPECT_EQ(Vel_GetImage(686, buffer.data()), 8);
    EXPECT_TRUE(s().scanning);
    EXPECT_EQ(s().remainingLines, r.outputLines);
    EXPECT_EQ(Vel_GetImage(685, buffer.data()), 0);
    EXPECT_EQ(s().remainingLines, r.outputLines - 685u);
    // The simulator may still be producing a large transfer in real time: the stop must wait for it
    // on the device's time, not run its time-out out on virtual time.
    EXPECT_EQ(Vel_AbortScan(), 0);
    EXPECT_FALSE(s().scanning);
}

TEST_F(ScanDelivery, AbortMidImageThenTheNextScanSucceeds) {
    const std::size_t threads = threadCount();
    ScanSetupRecord r = window(0, 0, 4, 4, 300);
    ASSERT_EQ(Vel_SetupScan(kScanSetupRecordSize, &r), 0);
    ASSERT_EQ(Vel_StartScan(), 0);
    std::vector<uint8_t> buffer(size_t(s().outputBytesPerLine) * 100);
    ASSERT_EQ(Vel_GetImage(100, buffer.data()), 0);
    EXPECT_EQ(Vel_AbortScan(), 0);
    EXPECT_FALSE(s().scanning);
    EXPECT_LE(settledThreadCount(threads), threads);  // the reader is joined
    const Scan next = scan(window(1, 1, 2, 2, 300));
    EXPECT_EQ(next.start, 0);
    EXPECT_FALSE(s().scanning);
}

TEST_F(ScanDelivery, ABulkErrorEndsTheScanWith18AndTheNextScanSucceeds) {
    // The image reads fail 40 % of the way into the page (the fault waits for the page's reads;
    // the calibration's own reads are far shorter).
    ScanSetupRecord r = window(0, 0, 8.5, 2, 300);
    ASSERT_EQ(Vel_SetupScan(kScanSetupRecordSize, &r), 0);
    const uint32_t lineBytes = s().outputBytesPerLine;
    const uint32_t lines = r.outputLines;
    bench.expectProtocolErrors();
    bench.device().failImageReadAt(uint64_t{lineBytes} * lines * 4 / 10);
    ASSERT_EQ(Vel_StartScan(), 0);
    std::vector<uint8_t> buffer(size_t(lineBytes) * 100);
    VelStatus st = 0;
    uint32_t done = 0;
    while (st == 0 && done < lines) {
        st = Vel_GetImage(100, buffer.data());
        if (st == 0) done += 100;
    }
    EXPECT_EQ(st, 18);
    EXPECT_LT(done, lines);
    EXPECT_EQ(s().lastStatus, 18u);
    EXPECT_FALSE(s().scanning);
    EXPECT_EQ(Vel_GetImage(1, buffer.data()), 5);
    const Scan next = scan(window(1, 1, 2, 2, 300));
    EXPECT_EQ(next.start, 0);
    EXPECT_FALSE(s().scanning);
}

TEST_F(ScanDelivery, FiftyScansInARowLeaveNoThreadOrGrowth) {
    const std::size_t threads = threadCount();
    (void)scan(window(1, 1, 1.5, 1.5, 150));
    const size_t work = library().scan().workArea.capacity();
    for (int i = 0; i < 50; ++i) {
        const bool art = i % 5 == 4;
        const Scan img = scan(window(1, 1, 1.5, 1.5, 150, art ? kModeLineArt : kModeColour, art ? kDepth1 : kDepth8));
        ASSERT_EQ(img.start, 0) << "scan " << i;
        ASSERT_FALSE(s().scanning);
        ASSERT_LE(settledThreadCount(threads), threads) << "scan " << i;
    }
    EXPECT_LE(library().scan().workArea.capacity(), std::max<size_t>(work, 75 * 2 * 75 + 150 * 2));
    EXPECT_EQ(s().scanCount, 51u);
}

}  // namespace
}  // namespace k470::velkaro::test
