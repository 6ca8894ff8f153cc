#pragma once
// A fresh session of the access library opened on a simulated K470 with its physics (lamp, carriage,
// sensor and front end, bed), on the virtual clock.

#include "platform/clock/Clock.h"
#include "scanner_access/api/tests/VelkaroFixture.h"
#include "scanner_access/calibration/Calibration.h"
#include "simulator/scanner/physics/K470Physics.h"

#include <memory>

namespace k470::velkaro::test {

class CalibrationOnSim : public VelkaroOnSim {
protected:
    explicit CalibrationOnSim(sim::SensorModel model = {})
        : physics(std::make_shared<sim::K470Physics>(sim::SimDocument::chart(), model)) {}

    void SetUp() override {
        bench.device().setPhysics(physics);
        VelkaroOnSim::SetUp();
        ASSERT_EQ(session().OpenDevice(), 0);
        // What the scan start leaves for a 300 dpi colour scan.
        forResolution(300, 5);
    }
    void TearDown() override {
        library().forgetCalibration();
        session().CloseDevice();
        VelkaroOnSim::TearDown();
    }

    void forResolution(uint16_t dpi, uint32_t index) {
        ScanSession& ss = session();
        ss.resolutionIndex = index;
        ss.xResolution = ss.yResolution = dpi;
        ss.colour = true;
        ss.scanMode = 0;
        ss.pixelsPerLine = static_cast<uint16_t>(8.5 * dpi);
        ss.bytesPerLine = ss.pixelsPerLine * 3.0;
        ss.topLine = 0;
        calibration().timingIndex = TimingIndexFor(ss, index);
    }

    CalibrationState& calibration() { return library().calibration(); }
    uint64_t nowMs() { return platform::clock().nowMs(); }

    std::shared_ptr<sim::K470Physics> physics;
};

}  // namespace k470::velkaro::test
