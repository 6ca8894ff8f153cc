/*
 * Puts a chip device on a simulated bench so that tests can drive its calls and then inspect the
 * simulator's side. The constructor attaches the physics and creates the device; configureAndOpen
 * must succeed before a scan is set up from a scanRequest. The engine exists from construction, so
 * a test can adjust it before opening.
 */
#pragma once
// A chip device on a simulated K470 with its physics: configured and opened as the session does.

#include "scanner_access/chip/AsicDevice.h"
#include "scanner_access/chip/AsicEngine.h"
#include "simulator/scanner/SimTestBench.h"
#include "simulator/scanner/physics/K470Physics.h"

#include <gtest/gtest.h>

#include <memory>

namespace k470::velkaro::test {

struct DeviceDeleter {
    void operator()(AsicDevice* d) const { DestroyAsicDevice(d); }
};

class ChipRig {
public:
    explicit ChipRig(std::shared_ptr<sim::SimPhysics> physics = nullptr, sim::SimK470Config config = {})
        : bench(config), physics_(physics ? physics : std::make_shared<sim::K470Physics>(sim::SimDocument::chart())) {
        bench.device().setPhysics(physics_);
        device.reset(static_cast<BuiltInAsicDevice*>(CreateAsicDevice()));
    }

    bool configureAndOpen() {
        AsicModelInfo info;
        info.deviceHandle = bench.open();
        info.modelKeyName = "K470";
        uint8_t size = 0;
        // Configure returns 0 on success and reports a size; starting from 0, a size left
        // unwritten fails here too.
        if (device->Configure(size, info) != 0 || size != kAsicModelInfoSize) return false;
        return device->Open();
    }

    // The cast is unchecked: use this only when the rig holds a K470Physics, as it does by
    // default.
    sim::K470Physics& physics() { return static_cast<sim::K470Physics&>(*physics_); }
    AsicEngine& engine() { return *device->engine(); }
    sim::SimK470& sim() { return bench.device(); }

    // Members are destroyed in reverse order, so the device goes while the bench that opened its
    // handle still exists.
    sim::SimTestBench bench;
    std::shared_ptr<sim::SimPhysics> physics_;
    std::unique_ptr<BuiltInAsicDevice, DeviceDeleter> device;
};

// A reflective scan request as the session fills it (timing code = pixel merge of the resolution).
inline AsicScanRequest scanRequest(uint16_t dpi, bool colour, uint8_t depth, uint16_t leftStart, uint16_t pixels,
                                   int32_t topLine, uint32_t lines, float exposureMs) {
    AsicScanRequest r;
    r.leftStart = leftStart;
    r.pixelsPerLine = pixels;
    r.topLine = topLine;
    r.lines = lines;
    r.xResolution = r.yResolution = dpi;
    r.scanMode = colour ? 0 : 1;
    r.monoChannel = 1;
    r.sampleDepth = depth;
    r.exposureTime = exposureMs;
    // For example 1200 dpi gives 1, 600 gives 2 and 300 gives 4.
    r.timingCode = dpi >= 1200 ? 1 : dpi >= 400 ? 2 : 4;
    r.options = kOptLineCorrection | kOptRamp | kOptReaderThread | kOptBackTrack;
    return r;
}

}  // namespace k470::velkaro::test
