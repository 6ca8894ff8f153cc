#pragma once
// A simulated K470 on a test bench with the chip layer open on it, reading an A4-wide colour page as
// raw lines: the chip layer's scan request and reads, without the session, the calibration or the
// adapter. Shared by the benchmarks that measure the simulator and the path above it.

#include "scanner_access/chip/AsicDevice.h"
#include "simulator/scanner/SimTestBench.h"
#include "simulator/scanner/physics/K470Physics.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k470::bench {

class ChipLayerScan {
public:
    static constexpr double kA4Width = 8.27, kA4Height = 11.69;

    explicit ChipLayerScan(sim::SimDocument document) {
        bench_.device().setPhysics(std::make_shared<sim::K470Physics>(std::move(document)));
        device_ = static_cast<velkaro::BuiltInAsicDevice*>(CreateAsicDevice());
        velkaro::AsicModelInfo info;
        info.deviceHandle = bench_.open();
        info.modelKeyName = "K470";
        opened_ = device_->Configure(size_, info) == 0 && device_->Open();
    }
    ~ChipLayerScan() {
        if (opened_) device_->Close();
        DestroyAsicDevice(device_);
    }
    ChipLayerScan(const ChipLayerScan&) = delete;
    ChipLayerScan& operator=(const ChipLayerScan&) = delete;

    bool opened() const { return opened_; }

    // One page at dpi, handed to `lines` 64 lines at a time; its bytes, or 0 with the failed step in error.
    double readPage(uint16_t dpi, const std::function<void(const uint8_t*, size_t)>& lines, std::string& error) {
        const auto pixels = static_cast<uint16_t>(std::lround(kA4Width * dpi) & ~3L);
        const auto height = static_cast<uint32_t>(std::lround(kA4Height * dpi));
        velkaro::AsicScanRequest r;
        r.leftStart = 354;
        r.pixelsPerLine = pixels;
        r.topLine = 591 - 24;
        r.lines = height;
        r.xResolution = r.yResolution = dpi;
        r.monoChannel = 1;
        r.sampleDepth = 8;
        r.exposureTime = 4.0f;
        r.timingCode = dpi >= 1200 ? 1 : dpi >= 400 ? 2 : 4;
        r.options =
            velkaro::kOptLineCorrection | velkaro::kOptRamp | velkaro::kOptReaderThread | velkaro::kOptReturnHome;
        if (!device_->SetupScan(size_, r)) {
            error = "SetupScan failed";
            return 0;
        }
        const uint32_t lineBytes = uint32_t{pixels} * 3;
        std::vector<uint8_t> block(size_t(lineBytes) * 64);
        for (uint32_t done = 0; done < height;) {
            const uint32_t n = std::min<uint32_t>(64, height - done);
            if (device_->ReadLines(static_cast<uint16_t>(n), block.data(), 0)) {
                error = "ReadLines failed";
                device_->EndScan();
                return 0;
            }
            if (lines) lines(block.data(), size_t(lineBytes) * n);
            done += n;
        }
        device_->EndScan();
        return double(lineBytes) * height;
    }

private:
    sim::SimTestBench bench_;
    velkaro::BuiltInAsicDevice* device_ = nullptr;
    uint8_t size_ = 0;
    bool opened_ = false;
};

}  // namespace k470::bench
