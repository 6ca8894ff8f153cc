/*
 * Builds a working simulated session around each test and offers one-call scans on it. Set-up
 * attaches the physics before opening the device, and tests then alter the simulated hardware
 * through the shared physics pointer. A scan passes one record through set-up, start and repeated
 * reads, collecting the delivered lines.
 */
#pragma once
// A session on a simulated K470 with its physics (lamp, carriage, document), opened, with the
// scan state of a freshly loaded library.

#include "scanner_access/api/tests/VelkaroFixture.h"
#include "scanner_access/scan/ScanSequence.h"
#include "simulator/scanner/physics/K470Physics.h"

#include <vector>

extern "C" {
k470::velkaro::VelStatus Vel_OpenDevice();
k470::velkaro::VelStatus Vel_CloseDevice();
k470::velkaro::VelStatus Vel_SetupScan(uint8_t, k470::velkaro::ScanSetupRecord*);
k470::velkaro::VelStatus Vel_StartScan();
k470::velkaro::VelStatus Vel_SmartScan(uint8_t, k470::velkaro::ScanSetupRecord*);
k470::velkaro::VelStatus Vel_GetImage(uint16_t, uint8_t*);
k470::velkaro::VelStatus Vel_AbortScan();
}

namespace k470::velkaro::test {

// Edges are in inches: window(1, 1, 4, 2, 150) asks for 450 pixels by 150 lines. Callers set
// further fields, such as gammaTables, afterwards.
inline ScanSetupRecord window(double left, double top, double right, double bottom, uint16_t dpi,
                              uint8_t mode = kModeColour, uint8_t depth = kDepth8) {
    ScanSetupRecord r;
    r.left = static_cast<float>(left);
    r.top = static_cast<float>(top);
    r.right = static_cast<float>(right);
    r.bottom = static_cast<float>(bottom);
    r.xResolution = r.yResolution = dpi;
    r.mode = mode;
    r.depth = depth;
    return r;
}

class ScanOnSim : public VelkaroOnSim {
protected:
    void SetUp() override {
        VelkaroOnSim::SetUp();
        resetScanState();
        savedSteps_ = calibrationSteps();
        physics = std::make_shared<sim::K470Physics>(sim::SimDocument::chart());
        bench.device().setPhysics(physics);
        ASSERT_EQ(Vel_OpenDevice(), 0);
    }
    void TearDown() override {
        // A test may leave early with wrapped steps that refer to its dead locals, so the saved
        // ones go back here.
        calibrationSteps() = savedSteps_;
        library().forgetCalibration();
        VelkaroOnSim::TearDown();
        resetScanState();
    }

    // A refused set-up leaves the sizes 0; a failed start leaves only bytes empty.
    struct Scan {
        VelStatus start = 0;
        uint32_t width = 0, lines = 0, lineBytes = 0;
        std::vector<uint8_t> bytes;
    };
    // Set-up, start and read in calls of `chunk` lines.
    Scan scan(ScanSetupRecord r, uint16_t chunk = 64) {
        Scan out;
        out.start = Vel_SetupScan(kScanSetupRecordSize, &r);
        if (out.start != 0) return out;
        // Set-up wrote the output size into this by-value copy; the caller's record stays
        // unchanged.
        out.width = r.outputPixels;
        out.lines = r.outputLines;
        out.lineBytes = s().outputBytesPerLine;
        out.start = Vel_StartScan();
        if (out.start != 0) return out;
        out.bytes.resize(size_t(out.lineBytes) * out.lines);
        for (uint32_t done = 0; done < out.lines;) {
            // The last call takes the remainder: 75 lines go as 64, then 11. A chunk of 0 would
            // never advance.
            const auto n = static_cast<uint16_t>(std::min<uint32_t>(chunk, out.lines - done));
            const VelStatus st = Vel_GetImage(n, out.bytes.data() + size_t(done) * out.lineBytes);
            EXPECT_EQ(st, 0) << "at line " << done;
            // After a failed read bytes keeps its full size, with zeros from the failed call on
            // unless that call wrote there.
            if (st != 0) break;
            done += n;
        }
        return out;
    }

    std::shared_ptr<sim::K470Physics> physics;

private:
    CalibrationSteps savedSteps_;
};

}  // namespace k470::velkaro::test
