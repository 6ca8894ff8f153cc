// Colour matching of scan lines through the pass (CmsBeginPass / CmsMatchLine) beside bare
// cmsDoTransform on the same profiles and pixels, and the USB 2.0 rate (40 MB/s) a 48-bit scan must
// keep up with (the goal for 48-bit lines is 80 MB/s). Between the generated profiles (matrix-shapers)
// a 48-bit line is matched through tables on the calling thread: Match/ours/48 is one core's figure.
// A profile whose curve Little CMS resamples (Match/ours_curved, Match/anchor_curved) keeps the
// transform; a line this wide (8.5 inches at 600 dpi) is matched on the calling thread, as cutting it
// across cores cost more than it saved; wider lines are cut into slices of at least 4,096 pixels.
// Those rows are timed by the wall clock (MB/s of lines matched) with the CPU they take beside them
// (cpu_MB_per_s: the one-core figure).
// The _10200px rows are 8.5 inches at 1200 dpi, wide enough to be cut across cores: the line at a
// time as the scan used to hand it over, a block of lines in one call (the second argument: lines per
// call) as the scan's read-ahead hands it over, and the bare single-thread transform beside them.

#include "platform/cms/Cms.h"
#include "platform/testsupport/TestRoot.h"
#include "tools/icc-gen/ProfileWriter.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace k470;

constexpr uint32_t kPixels = 5100;       // 8.5 inches at 600 dpi
constexpr uint32_t kWidePixels = 10200;  // 8.5 inches at 1200 dpi
constexpr int kLinesPerIteration = 16;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Profiles {
    test::TempRoot root;
    std::string folder, curved;
    Profiles() {
        std::string error;
        iccgen::writeProfileFolders(root.modelDir(), error);
        folder = (root.modelDir() / "OriginalICM").string() + "/";
        // The same kind of profile with a 2.2 curve in place of the straight one.
        curved = (root.path() / "Curved").string() + "/";
        iccgen::writeCurvedProfile(root.path() / "Curved", error);
    }
};

Profiles& profiles() {
    static Profiles p;
    return p;
}

const std::string& folderOf(bool curved) { return curved ? profiles().curved : profiles().folder; }

std::vector<uint8_t> pattern(size_t bytes) {
    std::vector<uint8_t> p(bytes);
    for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(i * 7 + 13 + (i >> 10));
    return p;
}

// Lines as the scan's read loop hands them over (a copy of the driver's lines, then the work in place,
// linesPerCall lines at a time), with the bytes per second of the clock the row is timed by and the
// bytes per CPU-second beside them.
template <typename Work>
void runLines(benchmark::State& s, size_t lineBytes, int linesPerCall, Work work) {
    const auto src = pattern(lineBytes);
    std::vector<uint8_t> lines(lineBytes * size_t(linesPerCall));
    const int perIteration = std::max(kLinesPerIteration, linesPerCall) / linesPerCall * linesPerCall;
    int64_t done = 0;
    const double cpu0 = processCpuSeconds();
    for (auto _ : s) {
        for (int k = 0; k < perIteration; k += linesPerCall, done += linesPerCall) {
            for (int j = 0; j < linesPerCall; ++j)
                std::memcpy(lines.data() + size_t(j) * lineBytes, src.data(), lineBytes);
            work(lines.data(), done);
        }
        benchmark::DoNotOptimize(lines.data());
    }
    const double cpu = processCpuSeconds() - cpu0;
    s.SetBytesProcessed(done * static_cast<int64_t>(lineBytes));
    s.counters["cpu_MB_per_s"] = cpu > 0 ? double(done) * double(lineBytes) / 1e6 / cpu : 0;
    s.counters["anchor_usb2_MB_s"] = 40;
}

// The pass, as the scan's read loop drives it: a copy of the driver's lines, then the match in place,
// one line per call or, for a block, the second argument's lines per call.
void BM_MatchPass(benchmark::State& s, bool curved, uint32_t pixels, bool block = false) {
    const int bits = static_cast<int>(s.range(0));
    const int linesPerCall = block ? static_cast<int>(s.range(1)) : 1;
    const size_t lineBytes = size_t(pixels) * size_t(bits) / 8;
    platform::ColorMatchParams p;
    p.mode = platform::kCmsModeColour;
    p.width = pixels;
    p.inFormat = p.outFormat = bits == 24 ? platform::kCmsRgb8 : platform::kCmsRgb16;
    p.profileFolder = folderOf(curved).c_str();
    if (platform::CmsBeginPass(&p) != platform::kCmsOk) {
        s.SkipWithError("the pass did not open");
        return;
    }
    runLines(s, lineBytes, linesPerCall,
             [&](uint8_t* lines, int64_t index) { platform::CmsMatchLine(lines, linesPerCall, int(index)); });
    platform::CmsEndPass();
}

// The anchor: one transform of the same profiles over the same lines, on the calling thread.
void BM_AnchorCmsDoTransform(benchmark::State& s, bool curved, uint32_t pixels) {
    const int bits = static_cast<int>(s.range(0));
    const size_t lineBytes = size_t(pixels) * size_t(bits) / 8;
    const std::string file = folderOf(curved) + platform::CmsProfileFileName(platform::kCmsSourceReflective);
    cmsHPROFILE in = cmsOpenProfileFromFile(file.c_str(), "r");
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    const cmsUInt32Number format = bits == 24 ? TYPE_RGB_8 : TYPE_RGB_16;
    cmsHTRANSFORM t = in && out ? cmsCreateTransform(in, format, out, format, INTENT_PERCEPTUAL, 0) : nullptr;
    if (!t) {
        s.SkipWithError("no transform");
        return;
    }
    runLines(s, lineBytes, 1, [&](uint8_t* line, int64_t) { cmsDoTransform(t, line, line, pixels); });
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}

}  // namespace

BENCHMARK_CAPTURE(BM_MatchPass, matrix_shaper, false, kPixels)
    ->Name("Match/ours")
    ->Arg(24)
    ->Arg(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnchorCmsDoTransform, matrix_shaper, false, kPixels)
    ->Name("Match/anchor_cmsDoTransform")
    ->Arg(24)
    ->Arg(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPass, curved, true, kPixels)
    ->Name("Match/ours_curved")
    ->Arg(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnchorCmsDoTransform, curved, true, kPixels)
    ->Name("Match/anchor_curved_cmsDoTransform")
    ->Arg(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPass, curved_wide, true, kWidePixels)
    ->Name("Match/ours_curved_10200px")
    ->Arg(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPass, curved_wide_block, true, kWidePixels, true)
    ->Name("Match/ours_curved_10200px_block")
    ->Args({48, 8})
    ->Args({48, 16})
    ->Args({48, 32})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnchorCmsDoTransform, curved_wide, true, kWidePixels)
    ->Name("Match/anchor_curved_10200px_cmsDoTransform")
    ->Arg(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
