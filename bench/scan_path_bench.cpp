// The scan path below the data source: an A4 colour page at 300 and 600 dpi through TB01LLD, the
// access library and the simulated K470 (virtual time), beside the same page as raw lines from the
// chip layer and the simulator alone, and a band in grey beside the same band in line art. Their difference is the access library's and the adapter's
// own cost per megabyte delivered.

#include "bench/ChipLayerScan.h"
#include "platform/clock/Clock.h"
#include "platform/module/Module.h"
#include "platform/paths/Paths.h"
#include "scanner_access/chip/AsicDevice.h"
#include "simulator/scanner/SimTestBench.h"
#include "simulator/scanner/physics/K470Physics.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kA4Width = 8.27, kA4Height = 11.69;

double peakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

struct Driver {
    int (*FindScannerEx)(const char*) = nullptr;
    int (*InitializeDriver)() = nullptr;
    int (*TerminateDriver)() = nullptr;
    int (*InitializeScanner)() = nullptr;
    int (*SetScanParameter)(uint8_t*) = nullptr;
    int (*StartScan)() = nullptr;
    int (*ReadScan)(uint8_t*, uint8_t*, uint32_t) = nullptr;
    int (*StopScan)() = nullptr;
};

// The whole process runs on virtual time, made before any case runs: the raw-lines case's test bench
// puts back, when it ends, the clock that was current before it, or a real clock when there was none,
// and the adapter's lamp warm-up on a real clock sleeps half a minute of wall time.
const bool kVirtualTime = [] {
    ::setenv("K470_CLOCK", "virtual", 1);
    return dynamic_cast<k470::platform::VirtualClock*>(&k470::platform::clock()) != nullptr;
}();

// The adapter from the run-time root's model folder.
std::unique_ptr<k470::platform::Module> loadDriver(Driver& d, std::string& error) {
    auto module = k470::platform::Module::load(k470::platform::paths::modelDir() / "libTB01LLD.so", error);
    if (!module) return nullptr;
#define BIND(name) d.name = module->bind<decltype(d.name)>(#name);
    BIND(FindScannerEx)
    BIND(InitializeDriver) BIND(TerminateDriver) BIND(InitializeScanner) BIND(SetScanParameter) BIND(StartScan)
        BIND(ReadScan) BIND(StopScan)
#undef BIND
            if (!d.ReadScan || !d.StopScan) error = "the adapter lacks its scan exports";
    return error.empty() ? std::move(module) : nullptr;
}

// The adapter with the scanner open, or null with the reason given to the benchmark. Loaded once:
// the adapter and the library stay loaded for the process, as in the data source.
Driver* openedDriver(benchmark::State& state) {
    if (!kVirtualTime) {
        state.SkipWithError("the process clock is not virtual");
        return nullptr;
    }
    static Driver d;
    static std::string error;
    static std::unique_ptr<k470::platform::Module> module = loadDriver(d, error);
    if (!module) {
        state.SkipWithError(("cannot load TB01LLD: " + error).c_str());
        return nullptr;
    }
    static const bool opened = [] {
        d.FindScannerEx("");
        d.InitializeDriver();
        return d.InitializeScanner() == 0;
    }();
    if (!opened) {
        state.SkipWithError("the scanner did not open");
        return nullptr;
    }
    return &d;
}

void BM_ScanPathA4Colour(benchmark::State& state) {
    const auto dpi = static_cast<uint32_t>(state.range(0));
    Driver* driver = openedDriver(state);
    if (!driver) return;
    Driver& d = *driver;
    double bytes = 0;
    for (auto _ : state) {
        uint8_t record[22] = {};
        put16(record + 2, dpi);
        put16(record + 4, dpi);
        put16(record + 10, static_cast<uint32_t>(std::lround(kA4Width * 1200)));
        put16(record + 12, static_cast<uint32_t>(std::lround(kA4Height * 1200)));
        record[18] = 4;
        record[20] = 24;
        d.SetScanParameter(record);
        const uint32_t width = record[14] | record[15] << 8;
        const uint32_t height = record[16] | record[17] << 8;
        if (d.StartScan() != 0) {
            state.SkipWithError("StartScan failed");
            break;
        }
        const uint32_t lineBytes = width * 3;
        std::vector<uint8_t> lines(size_t(lineBytes) * 64);
        uint8_t status = 0;
        for (uint32_t done = 0; done < height;) {
            const uint32_t n = std::min<uint32_t>(64, height - done);
            if (d.ReadScan(&status, lines.data(), lineBytes * n) != 0) {
                state.SkipWithError("ReadScan failed");
                break;
            }
            done += n;
        }
        d.StopScan();
        // StopScan closes the device; the next page opens it again, as the data source does.
        d.InitializeScanner();
        bytes += double(lineBytes) * height;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["peak_MB"] = peakMegabytes();
}

// A 2-inch band across A4 in grey and in line art at one resolution: line art is read as grey,
// smoothed and thresholded on the host, and that work is what the pair tells apart.
void BM_ScanPathBand(benchmark::State& state) {
    const auto dpi = static_cast<uint32_t>(state.range(0));
    const bool lineArt = state.range(1) != 0;
    Driver* driver = openedDriver(state);
    if (!driver) return;
    Driver& d = *driver;
    // One band first, untimed: a change of mode or resolution calibrates again, once.
    const auto scanBand = [&](double& pixels) {
        uint8_t record[22] = {};
        put16(record + 2, dpi);
        put16(record + 4, dpi);
        put16(record + 10, static_cast<uint32_t>(std::lround(kA4Width * 1200)));
        put16(record + 12, 2 * 1200);
        record[18] = lineArt ? 0 : 2;
        record[20] = lineArt ? 1 : 8;
        d.SetScanParameter(record);
        const uint32_t width = record[14] | record[15] << 8;
        const uint32_t height = record[16] | record[17] << 8;
        if (d.StartScan() != 0) return false;
        const uint32_t lineBytes = lineArt ? (width + 7) / 8 : width;
        std::vector<uint8_t> lines(size_t(lineBytes) * 64);
        uint8_t status = 0;
        for (uint32_t done = 0; done < height;) {
            const uint32_t n = std::min<uint32_t>(64, height - done);
            if (d.ReadScan(&status, lines.data(), lineBytes * n) != 0) return false;
            done += n;
        }
        d.StopScan();
        d.InitializeScanner();
        pixels += double(width) * height;
        return true;
    };
    double pixels = 0;
    if (!scanBand(pixels)) {
        state.SkipWithError("the first band failed");
        return;
    }
    pixels = 0;
    for (auto _ : state)
        if (!scanBand(pixels)) {
            state.SkipWithError("a band failed");
            break;
        }
    state.counters["Mpixels"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

// The same page as raw lines: the chip layer's scan request and reads on the simulator, without
// the session, the calibration or the adapter.
void BM_RawLinesA4Colour(benchmark::State& state) {
    const auto dpi = static_cast<uint16_t>(state.range(0));
    k470::bench::ChipLayerScan scan(k470::sim::SimDocument::chart());
    if (!scan.opened()) {
        state.SkipWithError("the chip did not open");
        return;
    }
    double bytes = 0;
    for (auto _ : state) {
        std::string error;
        const double page = scan.readPage(dpi, nullptr, error);
        if (page == 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        bytes += page;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["peak_MB"] = peakMegabytes();
}

}  // namespace

BENCHMARK(BM_RawLinesA4Colour)
    ->Arg(300)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ScanPathBand)
    ->ArgsProduct({{600, 1200}, {0, 1}})
    ->ArgNames({"dpi", "lineart"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ScanPathA4Colour)
    ->Arg(300)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
