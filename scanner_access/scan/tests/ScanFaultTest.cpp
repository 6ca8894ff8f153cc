// Faults of the simulated K470 met by a scan: each gives its status within the time its wait is
// bounded by (virtual time, so a hang would show as a bound overrun, not a stuck test), and once the
// fault is gone the next scan succeeds.

#include "scanner_access/scan/tests/ScanFixture.h"

#include "scanner_access/chip/AsicDevice.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace k470::velkaro::test {
namespace {

// Where the fault shows: at the open, the set-up, the start or the reading of the image.
enum class At { Open, SetUp, Start, Read };

struct FaultCase {
    const char* name;
    At at;
    // Puts the fault in place (the session is open, no scan has run).
    std::function<void(sim::SimTestBench&, std::shared_ptr<sim::K470Physics>&)> inject;
    // Takes it away again.
    std::function<void(sim::SimTestBench&, std::shared_ptr<sim::K470Physics>&)> clear;
    VelStatus answer;     // of the call where the fault shows
    uint32_t lastStatus;  // the session's last status after it, or after the stage that warned
    uint64_t boundMs;     // virtual time the failing call may take at most
    bool protocolErrors = false;
};

// Names each case in the test output instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

std::shared_ptr<sim::K470Physics> physicsWith(sim::SensorModel model) {
    return std::make_shared<sim::K470Physics>(sim::SimDocument::chart(), model);
}

void replacePhysics(sim::SimTestBench& bench, std::shared_ptr<sim::K470Physics>& physics,
                    std::shared_ptr<sim::K470Physics> next) {
    physics = std::move(next);
    bench.device().setPhysics(physics);
}

void changeBed(std::shared_ptr<sim::K470Physics>& physics, const std::function<void(sim::SimDocument&)>& change) {
    sim::SimDocument d = physics->document();
    change(d);
    physics->setDocument(std::move(d));
}

auto none = [](sim::SimTestBench&, std::shared_ptr<sim::K470Physics>&) {};

// The chip's busy wait and the home search are bounded by a full travel at the start speed
// (15267 steps at 800 steps/s: 19.1 s); the lamp's warm-up by 150 s; the luminance check by 20 s;
// the calibration of a start that goes on with a warning takes about 40 s of lamp and carriage.
const std::vector<FaultCase> kFaults = {
    {"MotorBusyForEver", At::Start, [](auto&, auto& p) { p->setMotorBusyStuck(true); },
     [](auto&, auto& p) { p->setMotorBusyStuck(false); }, 1, kErrChipCorrupted, 25'000},
    {"CarriageLocked", At::Start, [](auto&, auto& p) { p->carriage().setStuck(true); },
     [](auto&, auto& p) { p->carriage().setStuck(false); }, kErrChipCorrupted, kErrChipCorrupted, 45'000},
    {"HomeSensorStuckOff", At::Start, [](auto&, auto& p) { p->setHomeSensorStuckOff(true); },
     [](auto&, auto& p) { p->setHomeSensorStuckOff(false); }, 1, kErrHomeSearch, 45'000},
    {"CacheWriteNotReadBack", At::Open,
     [](sim::SimTestBench& b, auto&) {
         // The cache read at the open and its read-back after the new cache is written.
         b.device().corruptNextMemoryRead(sim::kCacheBlockAddress);
         b.device().corruptNextMemoryRead(sim::kCacheBlockAddress);
         b.device().ignoreMemoryWritesAt(sim::kCacheBlockAddress);
     },
     none, kErrLightLow, kErrLightLow, 10'000},
    {"LampNeverLights", At::Start, [](auto&, auto& p) { p->lamp().setFault(sim::SimLamp::Fault::NeverLights); },
     [](auto&, auto& p) { p->lamp().setFault(sim::SimLamp::Fault::None); }, kErrMotorHomeSensor, kErrMotorHomeSensor,
     60'000},
    {"WeakLamp", At::Start, [](auto&, auto& p) { p->lamp().setFault(sim::SimLamp::Fault::Weak); },
     [](auto&, auto& p) { p->lamp().setFault(sim::SimLamp::Fault::None); }, kErrCarriageLock, kErrCarriageLock,
     200'000},
    {"MarkTooNearHome", At::Start,
     [](auto&, auto& p) { changeBed(p, [](sim::SimDocument& d) { d.setMarkNearHome(true); }); },
     [](auto&, auto& p) { changeBed(p, [](sim::SimDocument& d) { d.setMarkNearHome(false); }); }, 0, kWarnHomeTooClose,
     120'000},
    {"NoMarkPrinted", At::Start,
     [](auto&, auto& p) { changeBed(p, [](sim::SimDocument& d) { d.setMarkPrinted(false); }); },
     [](auto&, auto& p) { changeBed(p, [](sim::SimDocument& d) { d.setMarkPrinted(true); }); }, 0, kWarnReferenceMark,
     120'000},
    // The K470 has no transparency unit on the library's side: a transparency window is refused
    // before any kit check could warn.
    {"TransparencyWithoutAUnit", At::SetUp, none, none, kErrScanParameters, kErrScanParameters, 100},
    {"DarkBelowTheTarget", At::Start,
     [](auto& b, auto& p) {
         sim::SensorModel m;
         m.afeZeroLevel = {0.0, 0.0, 0.0};
         m.dsnuMax = 0.0;
         m.darkCurrentPerMs = 0.0;
         replacePhysics(b, p, physicsWith(m));
     },
     [](auto& b, auto& p) { replacePhysics(b, p, physicsWith({})); }, 0, kWarnAfeOffset, 120'000},
    {"DimWhite", At::Start,
     [](auto& b, auto& p) {
         sim::SensorModel m;
         m.countsPerMs *= 0.45;
         replacePhysics(b, p, physicsWith(m));
     },
     [](auto& b, auto& p) { replacePhysics(b, p, physicsWith({})); }, 0, kWarnAfeGain, 120'000},
    {"BulkErrorMidImage", At::Read,
     // 40 % into the 8.5 x 2 in page at 300 dpi (the calibration's own reads are far shorter).
     [](sim::SimTestBench& b, auto&) { b.device().failImageReadAt(uint64_t{2550} * 3 * 600 * 4 / 10); }, none,
     // While the consumer waits on the reader thread, virtual time moves in slices tied to real
     // time, so a slow (sanitizer, loaded) build spends several times more of it than the 56 s a
     // plain build does; the bound proves that the error ends the read instead of hanging it.
     kErrScanTerminated, kErrScanTerminated, 1'200'000, true},
};

class ScanFaults : public ScanOnSim, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ScanFaults, GiveTheirStatusInTimeAndTheNextScanSucceeds) {
    const FaultCase& c = GetParam();
    if (c.protocolErrors) bench.expectProtocolErrors();
    // A 3 x 1 in window at 150 dpi: 450 pixels of 3 bytes, 150 lines.
    ScanSetupRecord r = window(1, 1, 4, 2, 150);
    if (c.at == At::SetUp) r.source = kSourceTransparency;
    if (c.at == At::Open) {
        ASSERT_EQ(Vel_CloseDevice(), 0);
    }
    if (c.at == At::Read) r = window(0, 0, 8.5, 2, 300);
    c.inject(bench, physics);
    s().lastStatus = 0;
    // A warning is the last status after its stage; the start's success clears it again.
    std::vector<uint32_t> warnings;
    const CalibrationSteps saved = calibrationSteps();
    auto watch = [&](CalibrationSteps::Step& step) {
        step = [&warnings, inner = step](ScanSession& ss, CalibrationState& cs) {
            const uint32_t r = inner(ss, cs);
            if (ss.lastStatus != 0) warnings.push_back(ss.lastStatus);
            return r;
        };
    };
    watch(calibrationSteps().presetAfe);
    watch(calibrationSteps().detectReferenceMark);
    watch(calibrationSteps().smartCalibrate);

    const uint64_t t0 = bench.clock().peekMs();
    VelStatus answer = 0;
    switch (c.at) {
        case At::Open: answer = Vel_OpenDevice(); break;
        case At::SetUp: answer = Vel_SetupScan(kScanSetupRecordSize, &r); break;
        case At::Start:
            answer = Vel_SetupScan(kScanSetupRecordSize, &r);
            ASSERT_EQ(answer, 0);
            answer = Vel_StartScan();
            break;
        case At::Read: {
            ASSERT_EQ(Vel_SetupScan(kScanSetupRecordSize, &r), 0);
            ASSERT_EQ(Vel_StartScan(), 0);
            std::vector<uint8_t> buffer(size_t(s().outputBytesPerLine) * 100);
            uint32_t done = 0;
            for (; answer == 0 && done < r.outputLines; done += 100) answer = Vel_GetImage(100, buffer.data());
            EXPECT_LT(done, r.outputLines);
            break;
        }
    }
    const uint64_t spent = bench.clock().peekMs() - t0;
    calibrationSteps() = saved;
    EXPECT_EQ(answer, c.answer);
    if (answer == 0 && c.at == At::Start) {
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), c.lastStatus), warnings.end())
            << "warned " << ::testing::PrintToString(warnings);
        // The caller learns of the warning from the box the diagnostics show; the start that went
        // on succeeded, and a success leaves 0.
        EXPECT_EQ(s().lastStatus, 0u);
    } else
        EXPECT_EQ(s().lastStatus, c.lastStatus);
    EXPECT_LE(spent, c.boundMs) << "virtual ms";
    std::printf("%s: answer %u, last status %u, %.1f s (virtual)\n", c.name, answer, s().lastStatus, spent / 1000.0);
    if (answer == 0 && c.at == At::Start) {
        // A warning: the scan runs and is read to its end.
        std::vector<uint8_t> image(size_t(s().outputBytesPerLine) * r.outputLines);
        EXPECT_EQ(Vel_GetImage(r.outputLines, image.data()), 0);
    }
    EXPECT_FALSE(s().scanning);
    if (c.at == At::Read) {
        uint8_t line[8];
        EXPECT_EQ(Vel_GetImage(1, line), kErrNotAcceptable);  // the scan is over
    }

    c.clear(bench, physics);
    if (c.at == At::Open) {
        ASSERT_EQ(Vel_OpenDevice(), 0);
    }
    s().lastStatus = 0;
    const Scan next = scan(window(1, 1, 1.5, 1.5, 150));
    EXPECT_EQ(next.start, 0);
    EXPECT_EQ(next.lines, 75u);
    EXPECT_EQ(next.bytes.size(), size_t(next.lineBytes) * next.lines);
    EXPECT_EQ(s().lastStatus, 0u);
    EXPECT_FALSE(s().scanning);
}

INSTANTIATE_TEST_SUITE_P(Matrix, ScanFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace k470::velkaro::test
