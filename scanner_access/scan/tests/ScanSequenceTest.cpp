// The start sequence on the simulated K470: resolutions and timing, window placement, the request
// handed to the chip, carriage checks and the failures of the start.

#include "scanner_access/scan/tests/ScanFixture.h"
#include "scanner_access/scan/tests/ScanImage.h"

#include "scanner_access/chip/AsicDevice.h"

#include <functional>
#include <vector>
#include "simulator/scanner/physics/SimDocument.h"

namespace k470::velkaro::test {
namespace {

using ScanStart = ScanOnSim;

TEST(ScanResolutions, IndexesTimingCodesAndTheModelsSets) {
    EXPECT_EQ(ResolutionIndex(50), 0u);
    EXPECT_EQ(ResolutionIndex(300), 5u);
    EXPECT_EQ(ResolutionIndex(1200), 9u);
    EXPECT_EQ(ResolutionIndex(4800), 13u);
    EXPECT_EQ(ResolutionIndex(250), 0u);  // absent
    ScanSession s;
    s.modelRow = 8;
    // K470 codes by index: 4 up to 300 dpi, 2 at 400/600, 1 from 800 on; list 1,2,3,4,6,...
    EXPECT_EQ(TimingIndexFor(s, 5), 3u);
    EXPECT_EQ(TimingIndexFor(s, 7), 1u);
    EXPECT_EQ(TimingIndexFor(s, 9), 0u);
    s.xResolutionSet = 0x4B6A;
    s.yResolutionSet = 0x124B6A;
    for (uint16_t dpi : {50, 100, 150, 200, 300, 400, 600, 1200}) EXPECT_EQ(CheckResolution(s, 0, dpi), 0u) << dpi;
    for (uint16_t dpi : {25, 75, 250, 2400, 9600, 7}) EXPECT_EQ(CheckResolution(s, 0, dpi), 1u) << dpi;
    EXPECT_EQ(CheckResolution(s, 1, 2400), 0u);
    EXPECT_EQ(CheckResolution(s, 1, 4800), 0u);
}

TEST_F(ScanStart, FirstScanDeliversEveryLineAndEndsTheScan) {
    const Scan img = scan(window(1, 1, 2, 2, 300));
    ASSERT_EQ(img.start, 0);
    EXPECT_EQ(img.width, 300u);
    EXPECT_EQ(img.lines, 300u);
    EXPECT_EQ(img.lineBytes, 900u);
    EXPECT_FALSE(s().scanning);
    EXPECT_EQ(s().scanCount, 1u);
    EXPECT_EQ(s().lastStatus, 0u);
}

TEST_F(ScanStart, RequestAndPlacementOfA300And1200DpiColourScan) {
    struct Case {
        uint16_t dpi;
        int32_t top;  // window - colour distance + stagger, from the reference mark
        uint8_t timing;
    };
    for (const Case c : {Case{300, 1200 - 24, 4}, Case{1200, 1200 - 24 + 4, 1}}) {
        ScanSetupRecord r = window(0.5, 1, 1.5, 1.5, c.dpi);
        ASSERT_EQ(Vel_SetupScan(kScanSetupRecordSize, &r), 0);
        ASSERT_EQ(Vel_StartScan(), 0);
        const AsicScanRequest& q = library().scan().request;
        // The mark search found the mark where the simulator has it.
        EXPECT_NEAR(s().referenceMarkX, 354, 4);
        EXPECT_NEAR(s().referenceMarkY, 590, 5);
        EXPECT_EQ(q.leftStart, s().referenceMarkX + 600) << c.dpi;
        EXPECT_EQ(q.timingCode, c.timing) << c.dpi;
        EXPECT_EQ(q.lines, r.outputLines);
        EXPECT_EQ(q.pixelsPerLine, r.outputPixels);
        EXPECT_EQ(q.sampleDepth, 8);
        // Bits 1, 2, 4, 7, 15, chip return home, rover, ramp, chip shading and gamma.
        EXPECT_EQ(q.options, 0x2u | 0x4u | 0x10u | 0x80u | 0x8000u | 0x20u | 0x40u | 0x100u | 0x3000u | 0x4000u);
        // What is left to travel from where the calibration left the carriage; the start then
        // counts the carriage to the end of the window (600 steps tall).
        const int32_t before = s().carriagePosition - 600 - q.topLine;
        EXPECT_GE(before, 0);
        EXPECT_EQ(q.topLine + before, s().referenceMarkY + c.top) << c.dpi;
        EXPECT_EQ(Vel_AbortScan(), 0);
        EXPECT_EQ(Vel_AbortScan(), 1);  // no scan left to stop
    }
}

// The calibration's raw lines are taken for the calibration and given back once the start is over;
// the next start's calibration takes them again and scans the same page.
TEST_F(ScanStart, TheCalibrationsRawLinesAreNotHeldThroughTheScan) {
    std::vector<bool> heldWhileCalibrating;
    const CalibrationSteps::Step smart = calibrationSteps().smartCalibrate;
    calibrationSteps().smartCalibrate = [&](ScanSession& session, CalibrationState& st) {
        const uint32_t result = smart(session, st);
        heldWhileCalibrating.push_back(st.rawLines.held());
        return result;
    };
    std::vector<Scan> scans;
    for (int i = 0; i < 2; ++i) {
        scans.push_back(scan(window(1, 1, 2, 2, 300)));
        ASSERT_EQ(scans.back().start, 0);
        EXPECT_FALSE(library().calibration().rawLines.held());
    }
    EXPECT_EQ(heldWhileCalibrating, (std::vector<bool>{true, true}));
    ASSERT_EQ(scans[0].bytes.size(), scans[1].bytes.size());
    double first = 0, second = 0;
    for (size_t i = 0; i < scans[0].bytes.size(); ++i) first += scans[0].bytes[i], second += scans[1].bytes[i];
    EXPECT_NEAR(first / double(scans[0].bytes.size()), second / double(scans[1].bytes.size()), 0.5);
}

TEST_F(ScanStart, ASecondStartNeedsANewSetUp) {
    ScanSetupRecord r = window(0, 0, 1, 1, 100);
    ASSERT_EQ(Vel_SetupScan(kScanSetupRecordSize, &r), 0);
    ASSERT_EQ(Vel_StartScan(), 0);
    ASSERT_EQ(Vel_AbortScan(), 0);
    const uint32_t count = s().scanCount;
    EXPECT_EQ(Vel_StartScan(), 5);
    EXPECT_EQ(s().scanCount, count);
    EXPECT_FALSE(s().scanning);
}

// The chart's bars land where the chart has them at every x resolution: vertical bars at 0.5 and
// 1.0 in, the horizontal bar at 3.5 in, within one output pixel (and the carriage's few steps).
TEST_F(ScanStart, ChartGeometryAtEveryResolution) {
    struct Case {
        uint16_t x, y;
        uint8_t quickMoveDisable;  // 1: the carriage returns home between calibration and scan
    };
    for (const Case c : {Case{50, 50, 0}, Case{100, 100, 1}, Case{150, 150, 0}, Case{200, 200, 1}, Case{300, 300, 0},
                         Case{300, 300, 1}, Case{400, 400, 1}, Case{600, 600, 0}, Case{1200, 1200, 1},
                         Case{1200, 1200, 0}, Case{1200, 2400, 0}}) {
        s().settings.Quick_Move_Disable = c.quickMoveDisable;
        ScanSetupRecord r = window(0, 2.8, 1.2, 3.7, c.x);
        r.yResolution = c.y;
        const Scan img = scan(r, 200);
        ASSERT_EQ(img.start, 0) << c.x;
        ASSERT_EQ(img.lineBytes, img.width * 3);
        const ImageView v{img.bytes, img.width, img.lines, 3, 1};
        // The carriage's few steps, and the few steps the mark search may be off.
        const double yTolerance = (6.0 + 4.0) * c.y / 1200 + 1;
        for (uint32_t ch = 0; ch < 3; ++ch) {
            const auto row = v.row(static_cast<uint32_t>(0.1 * c.y), ch);
            const double bar1 = fallingEdge(row, 0);
            EXPECT_NEAR(bar1, 0.5 * c.x, 1.0) << c.x << " dpi, channel " << ch;
            EXPECT_NEAR(fallingEdge(row, static_cast<size_t>(0.65 * c.x)), 1.0 * c.x, 1.0) << c.x << " dpi";
            const auto column = v.column(static_cast<uint32_t>(1.1 * c.x), ch);
            EXPECT_NEAR(fallingEdge(column, static_cast<size_t>(0.3 * c.y)), 0.7 * c.y, yTolerance)
                << c.x << "x" << c.y << " dpi, channel " << ch << ", quick moves "
                << (c.quickMoveDisable ? "off" : "on");
        }
    }
}

}  // namespace
}  // namespace k470::velkaro::test

namespace k470::velkaro::test {
namespace {

// A failing stage ends the start with the stage's status (or 1, leaving the status as the stage
// left it), no scan runs, and the next set-up and start succeed.
TEST_F(ScanStart, FailingStagesEndTheStartAndTheNextScanSucceeds) {
    struct Case {
        const char* stage;
        std::function<void(CalibrationSteps&)> breakIt;
        VelStatus expected;
        uint32_t lastStatus;  // after the failed start (lastStatus before it is 0)
    };
    // The mark search runs while no mark was found yet: its case comes first.
    const std::vector<Case> cases = {
        {"dark lamp in the mark search",
         [](CalibrationSteps& c) {
             c.detectReferenceMark = [](ScanSession&, CalibrationState&) -> uint32_t { return 15; };
         },
         15, 15},
        {"front-end preset",
         [](CalibrationSteps& c) { c.presetAfe = [](ScanSession&, CalibrationState&) -> uint32_t { return 1; }; }, 1,
         0},
        {"lamp warm-up",
         [](CalibrationSteps& c) {
             c.warmUpLampForScan = [](ScanSession&, CalibrationState&) -> uint32_t { return 1; };
         },
         16, 16},
        {"smart calibration",
         [](CalibrationSteps& c) { c.smartCalibrate = [](ScanSession&, CalibrationState&) -> uint32_t { return 1; }; },
         1, 0},
    };
    for (const Case& c : cases) {
        const CalibrationSteps saved = calibrationSteps();
        c.breakIt(calibrationSteps());
        ScanSetupRecord r = window(1, 1, 1.5, 1.5, 150);
        ASSERT_EQ(Vel_SetupScan(kScanSetupRecordSize, &r), 0);
        EXPECT_EQ(Vel_StartScan(), c.expected) << c.stage;
        EXPECT_EQ(s().lastStatus, c.lastStatus) << c.stage;
        EXPECT_FALSE(s().scanning) << c.stage;
        EXPECT_EQ(Vel_StartScan(), 5) << c.stage;  // the failed start used up the set-up
        calibrationSteps() = saved;
        s().lastStatus = 0;
        EXPECT_EQ(scan(window(1, 1, 1.5, 1.5, 150)).start, 0) << c.stage;
        EXPECT_FALSE(s().scanning);
    }
}

TEST_F(ScanStart, AContinuationNeedsAFullSmartStartBeforeIt) {
    ScanSetupRecord r = window(0, 0, 1, 1, 100);
    EXPECT_EQ(Vel_SmartScan(kScanSetupRecordSize, &r), 5);
    EXPECT_FALSE(s().scanning);
    EXPECT_FALSE(s().reversePass);
    // A full start, then its continuation running back.
    ScanSetupRecord first = window(0, 0, 1, 1, 100);
    first.fullStart = 1;
    ASSERT_EQ(Vel_SmartScan(kScanSetupRecordSize, &first), 0);
    std::vector<uint8_t> buffer(size_t(s().outputBytesPerLine) * s().remainingLines);
    ASSERT_EQ(Vel_GetImage(static_cast<uint16_t>(s().remainingLines), buffer.data()), 0);
    ScanSetupRecord next = window(0, 1, 1, 2, 100);
    ASSERT_EQ(Vel_SmartScan(kScanSetupRecordSize, &next), 0);
    EXPECT_TRUE(s().reversePass);
    EXPECT_TRUE(library().scan().request.options & kOptReversePass);
    EXPECT_EQ(Vel_AbortScan(), 0);
    EXPECT_FALSE(s().reversePass);
    // Used up: a second continuation is refused.
    EXPECT_EQ(Vel_SmartScan(kScanSetupRecordSize, &next), 5);
}

}  // namespace
}  // namespace k470::velkaro::test
