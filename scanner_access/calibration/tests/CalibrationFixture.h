#pragma once
// A fresh session of the access library opened on a simulated K470 with its physics (lamp, carriage,
// sensor and front end, bed), on the virtual clock.

#include "platform/clock/Clock.h"
#include "platform/usb/UsbBackendSelection.h"
#include "scanner_access/calibration/Calibration.h"
#include "scanner_access/scan/LibrarySession.h"
#include "simulator/scanner/SimTestBench.h"
#include "simulator/scanner/physics/K470Physics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace k470::velkaro::test {

class CapturedProgress final : public IProgressSink {
public:
    void write(const std::string& text) override { text_ += text; }
    std::string take() {
        std::string t;
        t.swap(text_);
        return t;
    }
    std::string text_;
};

class CalibrationOnSim : public ::testing::Test {
protected:
    explicit CalibrationOnSim(sim::SensorModel model = {}) : physics(std::make_shared<sim::K470Physics>(sim::SimDocument::chart(), model)) {}

    void SetUp() override {
        const char* old = std::getenv("K470_DEVICE");
        hadDevice_ = old != nullptr;
        if (old) oldDevice_ = old;
        ::setenv("K470_DEVICE", "sim", 1);
        bench.device().setPhysics(physics);
        auto backend = bench.backendPtr();
        oldProvider_ = platform::usb::setSimBackendProvider([backend] { return backend; });
        attachSession();
        progress = std::make_shared<CapturedProgress>();
        session().progressSink = progress;
        ASSERT_EQ(session().OpenDevice(), 0);
        // What the scan start leaves for a 300 dpi colour scan.
        forResolution(300, 5);
    }
    void TearDown() override {
        library().forgetCalibration();
        session().CloseDevice();
        detachSession();
        platform::usb::setSimBackendProvider(oldProvider_);
        if (hadDevice_) ::setenv("K470_DEVICE", oldDevice_.c_str(), 1);
        else ::unsetenv("K470_DEVICE");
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

    ScanSession& s() { return session(); }
    CalibrationState& calibration() { return library().calibration(); }
    uint64_t nowMs() { return platform::clock().nowMs(); }

    sim::SimTestBench bench;
    std::shared_ptr<sim::K470Physics> physics;
    std::shared_ptr<CapturedProgress> progress;

private:
    platform::usb::BackendProvider oldProvider_;
    bool hadDevice_ = false;
    std::string oldDevice_;
};

}  // namespace k470::velkaro::test
