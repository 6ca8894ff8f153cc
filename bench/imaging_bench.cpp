// The imaging control's writers on an A4 page at 300 dpi (2480 x 3508, 24-bit colour and 1-bit), in MB/s
// of page bytes; JPEG beside cjpeg at the same quality and PNG beside Pillow's save at the same zlib
// level (each timed inside its own process, reading excluded where the tool allows); and an A4 colour
// acquisition at 150 dpi through the whole stack (source manager, data source, driver, simulated K470
// on virtual time), wall time.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "panel/imaging/ImagingControl.h"
#include "platform/paths/Paths.h"
#include "panel/imaging/PageFiles.h"
#include "panel/imaging/TwainAcquirer.h"
#include "platform/codecs/ImageWriters.h"
#include "platform/module/Module.h"
#include "platform/process/Process.h"

namespace {

namespace fs = std::filesystem;
namespace im = k470::panel::imaging;
using k470::image::CImageBuffer;

// Times the page writers on a synthetic A4 page, two outside encoders on the same colour page, and
// a whole simulated acquisition. The page is built once per process and handed out by bit depth;
// the writers save it straight from memory, while cjpeg and Pillow get it as a PPM and run as
// child processes whose seconds are passed on as manual time. The writer and tool benchmarks share
// one scratch folder, which they create on entry and delete at the end, so they must run one after
// another.
constexpr int kWidth = 2480, kHeight = 3508, kDpi = 300;
constexpr int kJpegQuality = 75;
constexpr int kZlibLevel = 6;  // libpng's default, and Pillow's

void ownAddress() {}
// The address of a function compiled into this program identifies the module, so the folder found
// does not depend on the current directory.
fs::path binDir() { return k470::platform::moduleFolderOf(reinterpret_cast<const void*>(&ownAddress)); }
fs::path scratch() { return k470::platform::paths::tempDir() / "imaging-bench"; }

// A page with what a scanned page has: smooth tones, fine lines, and a little sensor noise.
std::shared_ptr<CImageBuffer> MakePage(int bits) {
    auto img = std::make_shared<CImageBuffer>();
    // A depth of 24 becomes 3 channels of 8 bits; another depth becomes 1 channel of 1 bit.
    img->Create(bits == 24 ? 3 : 1, bits == 24 ? 8 : 1, kWidth, kHeight, kDpi, kDpi);
    uint8_t* p = img->GetPixels();
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Unsigned arithmetic wraps by definition and the seed is fixed, so the page is the
            // same on every run and figures stay comparable.
            noise = noise * 1103515245u + 12345u;
            // Three bits give 0 to 7, so the noise runs from -3 to 4.
            const int n = int((noise >> 16) & 7) - 3;
            // Bars 6 pixels wide repeat every 42 and step 6 to the left each 40 rows: x 0-5 is ink
            // in rows 0-39, x 36-41 in rows 40-79. A rule 3 rows high crosses the page every 120
            // rows.
            const bool ink = (x / 6 + y / 40) % 7 == 0 || (y % 120 < 3);
            // One running index serves both depths because rows have no padding. For 1-bit that
            // needs a width divisible by 8: 2480 / 8 = 310 whole bytes, so no byte is shared by
            // two rows.
            const size_t i = size_t(y) * kWidth + size_t(x);
            if (bits == 1) {
                // Only paper sets a bit, highest bit first, so ink depends on the buffer starting
                // at zero. Pixel 10 is mask 0x20 in byte 1.
                if (!ink) p[i / 8] |= uint8_t(0x80 >> (i % 8));
            } else {
                const int base = ink ? 30 : 235;
                // Red darkens from left to right by 0 to 39. The clamp matters for ink: 30 - 39 -
                // 3 = -12 would otherwise wrap to a bright 244.
                p[3 * i] = uint8_t(std::clamp(base - x * 40 / kWidth + n, 0, 255));
                p[3 * i + 1] = uint8_t(std::clamp(base - y * 40 / kHeight + n, 0, 255));
                p[3 * i + 2] = uint8_t(std::clamp(base - 20 + n, 0, 255));
            }
        }
    // Entry 0 is black and entry 1 white, matching the cleared bits of ink and the set bits of
    // paper.
    if (bits == 1) {
        uint8_t* pal = img->GetPalette();
        std::memset(pal, 0, 3);
        std::memset(pal + 3, 255, 3);
    }
    return img;
}

const CImageBuffer& Page(int bits) {
    // The first call builds both pages, whichever is asked for. Callers fetch a page before their
    // timed loop, so that cost stays out of the figures.
    static const auto colour = MakePage(24), bw = MakePage(1);
    return bits == 24 ? *colour : *bw;
}

void BM_Writer(benchmark::State& state, short format) {
    const int bits = int(state.range(0));
    const CImageBuffer& page = Page(bits);
    fs::create_directories(scratch());
    const fs::path out = scratch() / "page.out";
    for (auto _ : state) {
        bool ok;
        // Format 0 is this benchmark's own mark for GIF, which calls the codec directly; the other
        // formats go through SavePage, where 0 means success.
        if (format == 0)
            ok = k470::platform::codecs::WriteGif(im::ViewOf(page), out);
        else
            ok = im::SavePage(page, out, format, short(bits), kJpegQuality) == 0;
        if (!ok) {
            state.SkipWithError("the writer failed");
            return;
        }
    }
    // The rate counts raw page bytes, not file bytes, so a format that compresses well is not
    // shown as slower for writing less.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.GetPixelBytes()));
    state.counters["file_MB"] = double(fs::file_size(out)) / (1024.0 * 1024.0);
    fs::remove_all(scratch());
}

// The colour page as a PPM, the input both cjpeg and Pillow read.
fs::path ColourPpm() {
    fs::create_directories(scratch());
    const fs::path ppm = scratch() / "page.ppm";
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    // P6 wants tightly packed RGB rows right after the header: 2480 x 3508 x 3 = 26,099,520 bytes.
    // The stream closes on return, so the file is complete before a tool opens it.
    f.write(reinterpret_cast<const char*>(Page(24).GetPixels()), std::streamsize(Page(24).GetPixelBytes()));
    return ppm;
}

// Runs a tool; its own report of seconds (written to the file named by its last argument) when it gives
// one, else wall time.
double TimedRun(const std::string& program, std::vector<std::string> args, bool reportsSeconds) {
    const fs::path out = scratch() / "seconds.txt";
    // The path must come last: the Pillow script reads it as its third argument.
    if (reportsSeconds) args.push_back(out.string());
    k470::platform::SpawnOptions o;
    o.wait = true;
    const auto start = std::chrono::steady_clock::now();
    const auto r = k470::platform::startProgram(program, args, o);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A negative result means failure to the callers, which then skip the benchmark.
    if (!r.started || r.exitCode != 0) return -1;
    if (!reportsSeconds) return wall;
    std::ifstream in(out);
    // The -1 survives a missing or empty file, so a tool that reported nothing counts as failed.
    double s = -1;
    in >> s;
    return s;
}

void BM_Cjpeg(benchmark::State& state) {
    const fs::path ppm = ColourPpm(), jpg = scratch() / "cjpeg.jpg";
    for (auto _ : state) {
        // cjpeg reports no time of its own, so this wall time includes process start, reading the
        // PPM and writing the JPEG.
        const double s =
            TimedRun("/usr/bin/cjpeg",
                     {"-quality", std::to_string(kJpegQuality), "-outfile", jpg.string(), ppm.string()}, false);
        if (s < 0) {
            state.SkipWithError("cjpeg failed");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Page(24).GetPixelBytes()));
    fs::remove_all(scratch());
}

void BM_PillowPng(benchmark::State& state) {
    const fs::path ppm = ColourPpm(), png = scratch() / "pillow.png";
    // Image.open is lazy, so load() decodes the PPM before the clock starts. With -c, sys.argv[1]
    // is the PPM, [2] the PNG and [3] the seconds file added by TimedRun.
    const std::string script =
        "import sys,time\nfrom PIL import Image\nim=Image.open(sys.argv[1]);im.load()\n"
        "t=time.perf_counter();im.save(sys.argv[2],compress_level=" +
        std::to_string(kZlibLevel) + ")\nopen(sys.argv[3],'w').write(str(time.perf_counter()-t))";
    for (auto _ : state) {
        const double s = TimedRun("/usr/bin/python3", {"-c", script, ppm.string(), png.string()}, true);
        if (s < 0) {
            state.SkipWithError("Pillow failed");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Page(24).GetPixelBytes()));
    fs::remove_all(scratch());
}

// A scan-to dialog's acquisition: colour, 150 dpi, the A4 frame, the source's interface hidden.
void BM_AcquireA4Colour150(benchmark::State& state) {
    setenv("K470_CLOCK", "virtual", 1);
    setenv("K470_UI_SCRIPT", "", 1);
    // The final 0 keeps a K470_ROOT already in the environment, whereas the two settings above
    // replace existing values.
    setenv("K470_ROOT", (binDir().parent_path() / "root").c_str(), 0);
    // QCoreApplication keeps references to argc and argv and allows one instance per process, so
    // all of these are static and survive repeated calls of this function.
    static int argc = 1;
    static char name[] = "bench_imaging";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    for (auto _ : state) {
        // A new control per iteration puts its construction and destruction inside the measured
        // time.
        im::ImagingControl control(std::make_unique<im::TwainAcquirer>());
        control.setSourceName("Velkaro_K470");
        control.setAppName("Quintaven");
        control.setFlag(im::kIdShowSourceUi, false);
        control.setResolution(150);
        control.setPixelType(2);
        control.setFrameHeight(16834);
        control.setFrameWidth(12240);
        if (control.acquire(nullptr) != 0) {
            state.SkipWithError("the acquisition failed");
            return;
        }
        state.counters["width"] = control.width();
        state.counters["height"] = control.height();
    }
}

}  // namespace

// The two Args arrive as state.range(0), the bit depth. Real time makes the rate include waiting
// for the disk, which CPU time would leave out.
BENCHMARK_CAPTURE(BM_Writer, Bmp, short(im::kFormatBmp))->Arg(24)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Writer, Tiff, short(im::kFormatTiff))
    ->Arg(24)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Writer, Jpeg, short(im::kFormatJpeg))
    ->Arg(24)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Writer, Png, short(im::kFormatPng))->Arg(24)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Writer, Gif, short(0))->Arg(24)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Writer, Pcx, short(im::kFormatPcx))->Arg(24)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Writer, Tga, short(im::kFormatTga))->Arg(24)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Writer, Wmf, short(im::kFormatWmf))->Arg(24)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Writer, Emf, short(im::kFormatEmf))->Arg(24)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// Manual time takes the seconds given to SetIterationTime; CPU time of this process would miss the
// work done in the child.
BENCHMARK(BM_Cjpeg)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PillowPng)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcquireA4Colour150)->Unit(benchmark::kMillisecond)->Iterations(3);
