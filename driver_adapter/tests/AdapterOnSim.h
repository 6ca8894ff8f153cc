#pragma once
// The driver adapter over the real access library and the simulated K470, both copied into a
// temporary root's model folder and loaded from there as in a product run. The test target defines
// VELKARO_PATH and SIM_MODULE_PATH. The access library runs on the process clock, the test root's
// virtual one, so its waits take no real time.

#include "driver_adapter/tb01lld/CDriverApp.h"
#include "driver_adapter/tb01lld/ScanParameterRecord.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace k470::test {

class AdapterOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("K470_DEVICE", "sim", 1);
        std::filesystem::copy_file(VELKARO_PATH, root.modelDir() / "libVelkaro.so");
        std::filesystem::copy_file(SIM_MODULE_PATH, root.modelDir() / "libk470sim.so");
        app->FindScannerEx("");
        ASSERT_TRUE(app->scanner && app->scanner->usable());
    }
    void TearDown() override {
        app.reset();
        ::unsetenv("K470_DEVICE");
    }

    // A colour scan of a window in 1/1200 inch at `dpi` on an initialised scanner, set up, started
    // and read whole: rows of RGB, with the size the adapter answered.
    std::vector<uint8_t> scanColour(uint16_t dpi, uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                                    uint32_t& pixels, uint32_t& lines) {
        tb01lld::ScanParameterRecord r;
        r.xResolution = r.yResolution = dpi;
        r.left = left;
        r.top = top;
        r.width = width;
        r.height = height;
        r.pixelTypeCode = 4;
        r.bitsPerPixel = 24;
        uint8_t bytes[sizeof r];
        std::memcpy(bytes, &r, sizeof r);
        EXPECT_EQ(app->SetScanParameter(bytes), 1);
        std::memcpy(&r, bytes, sizeof r);
        pixels = r.outputPixels;
        lines = r.outputLines;
        std::vector<uint8_t> image(size_t(pixels) * 3 * lines, 0);
        EXPECT_EQ(app->StartScan(), 0);
        uint8_t status = 0xFF;
        EXPECT_EQ(app->ReadScan(&status, image.data(), static_cast<uint32_t>(image.size())), 0);
        return image;
    }

    TempRoot root;
    std::unique_ptr<tb01lld::CDriverApp> app = std::make_unique<tb01lld::CDriverApp>();
};

}  // namespace k470::test
