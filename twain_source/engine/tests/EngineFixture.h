#pragma once
// A scan engine over the scripted driver and the plain-data host, on virtual time.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/ScanEngine.h"
#include "twain_source/engine/tests/FakeScanHost.h"
#include "twain_source/engine/tests/ScriptedDriver.h"

namespace k470::ds::test {

// Records the colour-matching line indexes the engine hands over, and how many lines each call held.
struct CmsRecorder {
    static std::vector<int>& indexes() {
        static std::vector<int> v;
        return v;
    }
    static std::vector<int>& counts() {
        static std::vector<int> v;
        return v;
    }
    static int Match(uint8_t*, int count, int index) {
        indexes().push_back(index);
        counts().push_back(count);
        return 0;
    }
    // A pass that cuts its lines across threads, as the library answers for one.
    static int LinesPerCallOfASplitPass() { return 16; }
};

class EngineFixture : public ::testing::Test {
protected:
    EngineFixture() {
        ResetDriver();
        CmsRecorder::indexes().clear();
        CmsRecorder::counts().clear();
        drv = Bind();
        block.resize(kBlockBufferSize);
        for (auto& b : lines) b.resize(kLineBufferSize);
        state.cms.MatchLine = CmsRecorder::Match;
        makeEngine();
    }

    void makeEngine() {
        auto v = std::make_unique<RecordingProgressView>();
        view = v.get();
        ScanDeviceView d{&drv, &params, &linesRead, &totalLines, &driverStatus, &block, lines};
        engine = std::make_unique<ScanEngine>(d, state, host, std::move(v));
    }

    // A small colour scan: 1 x 0.1 inch at 300 dpi gives 300 pixels by 30 lines.
    void colourScan(uint16_t dpi = 300, uint16_t widthUnits = 1200, uint16_t heightUnits = 120) {
        params.xResolution = params.yResolution = dpi;
        params.width = widthUnits;
        params.height = heightUnits;
        params.pixelTypeCode = 4;
        params.bitsPerPixel = 24;
        params.requestedXResolution = params.requestedYResolution = dpi;
    }

    int32_t start() { return engine->StartScan(&started, &width, &lineCount); }

    // Reads the whole image through ReadLines in strips of `rows` output lines.
    std::vector<uint8_t> readAllStrips(int rows, int* calls = nullptr) {
        std::vector<uint8_t> image;
        std::vector<uint8_t> strip(static_cast<size_t>(rows) * 65536);
        int32_t complete = 0;
        for (int n = 0; n < 10000; ++n) {
            int32_t written = -1;
            const size_t room = static_cast<size_t>(rows) * stripLineBytes();
            if (engine->ReadLines(strip.data(), static_cast<int32_t>(room), &written, &complete) != 0) break;
            image.insert(image.end(), strip.begin(), strip.begin() + written);
            if (calls) ++*calls;
            if (complete) break;
        }
        return image;
    }
    size_t stripLineBytes() const {
        const uint32_t b = params.bitsPerPixel / 8;
        const uint32_t w = engine->OutputWidth();
        return b ? w * b : w / 8;
    }

    k470::test::TempRoot root;
    DriverEntryPoints drv;
    ScanParams params;
    int32_t linesRead = 0, totalLines = 0;
    uint8_t driverStatus = 0;
    ScanBuffer block;
    ScanBuffer lines[3];
    EngineState state;
    FakeScanHost host;
    RecordingProgressView* view = nullptr;
    std::unique_ptr<ScanEngine> engine;
    int32_t started = 0, width = 0, lineCount = 0;
};

}  // namespace k470::ds::test
