// The scan engine's read loop in lines per second, for 24- and 48-bit colour with colour matching off
// and on, beside Little CMS's own transform of the same lines, so the engine's share is visible.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/cms/Cms.h"
#include "platform/testsupport/TestRoot.h"
#include "tools/icc-gen/ProfileWriter.h"
#include "twain_source/engine/ScanEngine.h"
#include "twain_source/engine/tests/FakeScanHost.h"

using namespace k470;
using namespace k470::ds;

namespace {

constexpr int kPixels = 5100;  // 8.5 inches at 600 dpi
// The height bParams reports for every scan. It sets how often BM_ReadLoop has to start a new one.
constexpr int kLines = 400;

// A driver that hands out a prepared line: only the engine's own work is left to measure.
struct BenchDriver {
    // Sized and filled by Rig for its bit depth: 15,300 bytes at 24 bits, 30,600 at 48.
    std::vector<uint8_t> line;
    uint16_t pixels = 0, lines = 0;
    uint8_t bits = 24;
};
// The entry points are plain functions with no context argument, so they reach the prepared line
// through this global. Two rigs alive at once would share it.
BenchDriver g_bench;

extern "C" {
// The stubs touch no device. The return values are not uniform: StartScan, InitializeScanner and
// ReadScan give 0, the other entry points give 1.
int bOne1(uint8_t*) { return 1; }
int bTpu(uint8_t* r) {
    std::memset(r, 0, 13);
    return 1;
}
int bSetTpu(const void*) { return 1; }
int bAdf(void*) { return 1; }
// Works on the caller's raw record: the bit depth is read from byte 20, and the width and line
// count are written back low byte first at 14 and 16. 5100 is 0x13EC, so byte 14 gets 0xEC and
// byte 15 gets 0x13.
int bParams(uint8_t* r) {
    g_bench.bits = r[20];
    r[14] = static_cast<uint8_t>(kPixels & 0xFF);
    r[15] = static_cast<uint8_t>(kPixels >> 8);
    r[16] = static_cast<uint8_t>(kLines & 0xFF);
    r[17] = static_cast<uint8_t>(kLines >> 8);
    return 1;
}
int bFirst(uint32_t, uint32_t, uint32_t) { return 1; }
int bSecond(const uint16_t*, uint8_t, uint32_t) { return 1; }
int bMask(uint32_t) { return 1; }
int bCal(uint8_t, uint8_t, uint16_t) { return 1; }
int bGains(const void*) { return 1; }
int bZero() { return 0; }
int bOne() { return 1; }
// Each read returns the same line from its start. The copy is capped at the prepared line, so a
// longer request never reads past it and leaves the rest of the buffer as it was.
int bRead(uint8_t*, uint8_t* buffer, uint32_t bytes) {
    std::memcpy(buffer, g_bench.line.data(), std::min<size_t>(bytes, g_bench.line.size()));
    return 0;
}
int bStatus(uint8_t* s) {
    *s = 0;
    return 1;
}
int bFind(const char*) { return 1; }
}

DriverEntryPoints benchEntryPoints() {
    DriverEntryPoints d;
    d.GetADFMode = bAdf;
    d.GetTPUMode = bTpu;
    d.SetTPUMode = bSetTpu;
    d.SetScanParameter = bParams;
    d.SetFirstGamma = bFirst;
    d.SetSecondGamma = bSecond;
    d.SetMaskingTable = bMask;
    d.DoCalibration = bCal;
    d.GetDataStatus = bOne1;
    d.SetAGData = bGains;
    d.StartScan = bZero;
    d.ReadScan = bRead;
    d.StopScan = bOne;
    d.GetScannerStatus = bStatus;
    d.FindScannerEx = bFind;
    d.InitializeDriver = bOne;
    d.TerminateDriver = bOne;
    d.InitializeScanner = bZero;
    d.GetCalibrationStatus = bStatus;
    return d;
}

// Owns everything the engine is given by pointer or reference, so a rig has to stay where it was
// built. The engine is declared after those members and is therefore destroyed before them.
struct Rig {
    explicit Rig(int bits, bool match) {
        std::string error;
        iccgen::writeProfileFolders(root.modelDir(), error);
        host.profiles = (root.modelDir() / "OriginalICM").string() + "/";
        drv = benchEntryPoints();
        block.resize(kBlockBufferSize);
        for (auto& b : lineBuffers) b.resize(kLineBufferSize);
        params.pixelTypeCode = 4;
        params.bitsPerPixel = static_cast<uint8_t>(bits);
        params.xResolution = params.yResolution = 600;
        params.requestedXResolution = params.requestedYResolution = 600;
        g_bench.line.resize(static_cast<size_t>(kPixels) * bits / 8);
        // The same byte pattern as in BM_LittleCmsOnly, so both benchmarks transform the same
        // pixels.
        for (size_t i = 0; i < g_bench.line.size(); ++i) g_bench.line[i] = static_cast<uint8_t>(i * 7 + 13);
        auto view = std::make_unique<RecordingProgressView>();
        ScanDeviceView d{&drv, &params, &linesRead, &totalLines, &status, &block, lineBuffers};
        engine = std::make_unique<ScanEngine>(d, state, host, std::move(view));
        matching = match;
    }
    // The matching pass is not held by the rig but shared by the process, so it is closed here to
    // keep it from reaching the next benchmark.
    ~Rig() { platform::CmsEndPass(); }

    // The pass is set after StartScan, so the benchmark's argument has the last word on whether
    // lines are matched, whatever the engine did while starting.
    void start() {
        int32_t started = 0, width = 0, lines = 0;
        engine->StartScan(&started, &width, &lines);
        if (matching) {
            // The width is in pixels and has to equal that of the lines the driver hands out.
            state.colorMatch.width = kPixels;
            platform::CmsBeginPass(&state.colorMatch);
        } else {
            platform::CmsEndPass();  // lines pass through
        }
    }

    k470::test::TempRoot root;
    ds::test::FakeScanHost host;
    DriverEntryPoints drv;
    ScanParams params;
    int32_t linesRead = 0, totalLines = 0;
    uint8_t status = 0;
    ScanBuffer block;
    ScanBuffer lineBuffers[3];
    EngineState state;
    std::unique_ptr<ScanEngine> engine;
    bool matching = false;
};

// The first argument is the bit depth, the second turns matching on. Lines are counted from the
// bytes the engine reports as written, not from the size asked for.
void BM_ReadLoop(benchmark::State& s) {
    const int bits = static_cast<int>(s.range(0));
    Rig rig(bits, s.range(1) != 0);
    const size_t lineBytes = static_cast<size_t>(kPixels) * bits / 8;
    // Room for 16 lines a call: 244,800 bytes at 24 bits, 489,600 at 48.
    std::vector<uint8_t> strip(lineBytes * 16);
    rig.start();
    int64_t lines = 0;
    for (auto _ : s) {
        int32_t written = 0, complete = 0;
        rig.engine->ReadLines(strip.data(), static_cast<int32_t>(strip.size()), &written, &complete);
        lines += written / static_cast<int32_t>(lineBytes);
        // With 16 lines a call, a 400-line scan is used up after 25 calls. The restart is kept out
        // of the timing, and a call that wrote nothing also restarts, so the loop cannot go on
        // timing empty reads.
        if (complete || written == 0) {
            s.PauseTiming();
            rig.engine->EndScan();
            rig.start();
            s.ResumeTiming();
        }
    }
    s.SetItemsProcessed(lines);
    s.SetBytesProcessed(lines * static_cast<int64_t>(lineBytes));
    s.SetLabel(std::string(bits == 24 ? "24-bit" : "48-bit") + (s.range(1) ? " matching on" : " matching off"));
}
BENCHMARK(BM_ReadLoop)->Args({24, 0})->Args({24, 1})->Args({48, 0})->Args({48, 1});

// Little CMS alone: the transform the pass makes, run in place over the same lines.
void BM_LittleCmsOnly(benchmark::State& s) {
    const int bits = static_cast<int>(s.range(0));
    k470::test::TempRoot root;
    std::string error;
    iccgen::writeProfileFolders(root.modelDir(), error);
    const auto file = root.modelDir() / "OriginalICM" / platform::CmsProfileFileName(platform::kCmsSourceReflective);
    cmsHPROFILE in = cmsOpenProfileFromFile(file.c_str(), "r");
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    // Input and output share one format, so a pixel keeps its size and the line can be transformed
    // in place.
    const cmsUInt32Number format = bits == 24 ? TYPE_RGB_8 : TYPE_RGB_16;
    cmsHTRANSFORM t = cmsCreateTransform(in, format, out, format, INTENT_PERCEPTUAL, 0);
    const size_t lineBytes = static_cast<size_t>(kPixels) * bits / 8;
    std::vector<uint8_t> pattern(lineBytes), line(lineBytes);
    for (size_t i = 0; i < lineBytes; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 13);
    int64_t lines = 0;
    for (auto _ : s) {
        // 16 lines an iteration, as many as the strip in BM_ReadLoop holds. The fresh copy before
        // each transform also keeps it from working on its own output.
        for (int k = 0; k < 16; ++k) {
            std::memcpy(line.data(), pattern.data(), lineBytes);  // the driver's copy, as in the loop
            cmsDoTransform(t, line.data(), line.data(), kPixels);
        }
        lines += 16;
        benchmark::DoNotOptimize(line.data());
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    s.SetItemsProcessed(lines);
    s.SetBytesProcessed(lines * static_cast<int64_t>(lineBytes));
    s.SetLabel(bits == 24 ? "24-bit" : "48-bit");
}
BENCHMARK(BM_LittleCmsOnly)->Arg(24)->Arg(48);

}  // namespace
