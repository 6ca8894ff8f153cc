// Colour matching of scan lines through the pass (CmsBeginPass / CmsMatchLine) beside bare
// cmsDoTransform on the same profiles and pixels, and the USB 2.0 rate (40 MB/s) a 48-bit scan must
// keep up with (the goal for 48-bit lines is 80 MB/s). Between the generated profiles (matrix-shapers)
// a 48-bit line is matched through tables on the calling thread: Match/ours/48 is one core's figure.
// A profile whose curve Little CMS resamples (Match/ours_curved, Match/anchor_curved) keeps the
// transform; a line this wide (8.5 inches at 600 dpi) is matched on the calling thread, as cutting it
// across cores cost more than it saved; wider lines are cut into slices of at least 4,096 pixels.
// Those rows are timed by the wall clock (MB/s of lines matched) with the CPU they take beside them
// (cpu_MB_per_s: the one-core figure).

#include "platform/cms/Cms.h"
#include "platform/testsupport/TestRoot.h"
#include "tools/icc-gen/ProfileWriter.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstring>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace k470;

constexpr uint32_t kPixels = 5100;  // 8.5 inches at 600 dpi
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
        std::filesystem::create_directories(curved);
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
        cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
        cmsSaveProfileToFile(profile, (curved + platform::CmsProfileFileName(platform::kCmsSourceReflective)).c_str());
        cmsCloseProfile(profile);
        cmsFreeToneCurve(gamma);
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

// Lines as the scan's read loop hands them over (a copy of the driver's line, then the work in place),
// with the bytes per second of the clock the row is timed by and the bytes per CPU-second beside them.
template <typename Work>
void runLines(benchmark::State& s, size_t lineBytes, Work work) {
    const auto src = pattern(lineBytes);
    std::vector<uint8_t> line(lineBytes);
    int64_t lines = 0;
    const double cpu0 = processCpuSeconds();
    for (auto _ : s) {
        for (int k = 0; k < kLinesPerIteration; ++k, ++lines) {
            std::memcpy(line.data(), src.data(), lineBytes);
            work(line.data(), lines);
        }
        benchmark::DoNotOptimize(line.data());
    }
    const double cpu = processCpuSeconds() - cpu0;
    s.SetBytesProcessed(lines * static_cast<int64_t>(lineBytes));
    s.counters["cpu_MB_per_s"] = cpu > 0 ? double(lines) * double(lineBytes) / 1e6 / cpu : 0;
    s.counters["anchor_usb2_MB_s"] = 40;
}

// The pass, as the scan's read loop drives it: a copy of the driver's line, then the match in place.
void BM_MatchPass(benchmark::State& s, bool curved) {
    const int bits = static_cast<int>(s.range(0));
    const size_t lineBytes = size_t(kPixels) * size_t(bits) / 8;
    platform::ColorMatchParams p;
    p.mode = platform::kCmsModeColour;
    p.width = kPixels;
    p.inFormat = p.outFormat = bits == 24 ? platform::kCmsRgb8 : platform::kCmsRgb16;
    p.profileFolder = folderOf(curved).c_str();
    if (platform::CmsBeginPass(&p) != platform::kCmsOk) {
        s.SkipWithError("the pass did not open");
        return;
    }
    runLines(s, lineBytes, [](uint8_t* line, int64_t index) { platform::CmsMatchLine(line, 1, int(index)); });
    platform::CmsEndPass();
}

// The anchor: one transform of the same profiles over the same lines, on the calling thread.
void BM_AnchorCmsDoTransform(benchmark::State& s, bool curved) {
    const int bits = static_cast<int>(s.range(0));
    const size_t lineBytes = size_t(kPixels) * size_t(bits) / 8;
    const std::string file = folderOf(curved) + platform::CmsProfileFileName(platform::kCmsSourceReflective);
    cmsHPROFILE in = cmsOpenProfileFromFile(file.c_str(), "r");
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    const cmsUInt32Number format = bits == 24 ? TYPE_RGB_8 : TYPE_RGB_16;
    cmsHTRANSFORM t = in && out ? cmsCreateTransform(in, format, out, format, INTENT_PERCEPTUAL, 0) : nullptr;
    if (!t) {
        s.SkipWithError("no transform");
        return;
    }
    runLines(s, lineBytes, [t](uint8_t* line, int64_t) { cmsDoTransform(t, line, line, kPixels); });
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}

}  // namespace

BENCHMARK_CAPTURE(BM_MatchPass, matrix_shaper, false)
    ->Name("Match/ours")
    ->Arg(24)
    ->Arg(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnchorCmsDoTransform, matrix_shaper, false)
    ->Name("Match/anchor_cmsDoTransform")
    ->Arg(24)
    ->Arg(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchPass, curved, true)
    ->Name("Match/ours_curved")
    ->Arg(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnchorCmsDoTransform, curved, true)
    ->Name("Match/anchor_curved_cmsDoTransform")
    ->Arg(48)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
