// The simulated K470's delivery of an A4 colour page at 300 dpi, in MB of image per CPU-second, beside
// the real scanner's link (USB 2.0 in practice, about 40 MB/s): the chart and a document image, first
// through the chip layer on the simulator alone (in process), then as a whole tb01lld-scan run (its
// own process, CPU time of the child). Pin to one core:  taskset -c 3 build-bench/bin/bench_simulator
// The in-process rows also print a checksum of the first page, the same on every run (the simulator
// exposes each line at its turn in the scan, whatever the host's threads do), which must not change
// with speed work that keeps the image.

#include "bench/ChipLayerScan.h"
#include "simulator/scanner/physics/SimSensor.h"
#include "platform/paths/Paths.h"
#include "platform/module/Module.h"
#include "platform/process/Process.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kUsb2MegabytesPerSecond = 40.0;

// A document page at 300 dpi with something different in every pixel: ramps and a fine pattern.
constexpr int kDocWidth = 2550, kDocHeight = 3510;
std::vector<uint8_t> documentPixels() {
    std::vector<uint8_t> rgb(size_t(kDocWidth) * kDocHeight * 3);
    for (int y = 0; y < kDocHeight; ++y)
        for (int x = 0; x < kDocWidth; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kDocWidth + size_t(x)) * 3];
            p[0] = uint8_t(x * 255 / kDocWidth);
            p[1] = uint8_t(y * 255 / kDocHeight);
            p[2] = uint8_t((x ^ y) & 255);
        }
    return rgb;
}

k470::sim::SimDocument bedDocument(bool document) {
    if (!document) return k470::sim::SimDocument::chart();
    k470::sim::SimDocument doc;
    doc.setImage(kDocWidth, kDocHeight, documentPixels(), 300.0);
    return doc;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

uint64_t fnv1a(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

void anchor(benchmark::State& state, double megabytes, double cpuSeconds) {
    state.counters["MB_per_cpu_s"] = cpuSeconds > 0 ? megabytes / cpuSeconds : 0;
    state.counters["anchor_usb2_MB_s"] = kUsb2MegabytesPerSecond;
}

// The chip layer's scan request and reads on the simulator: the simulated device's cost, plus the thin
// chip layer that programs it and collects its lines.
void BM_SimulatorA4Colour(benchmark::State& state, bool document) {
    k470::bench::ChipLayerScan scan(bedDocument(document));
    if (!scan.opened()) {
        state.SkipWithError("the chip did not open");
        return;
    }
    double bytes = 0;
    uint64_t checksum = 0xCBF29CE484222325ull;
    bool first = true;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        std::string error;
        const double page = scan.readPage(
            300,
            [&](const uint8_t* p, size_t n) {
                if (first) checksum = fnv1a(checksum, p, n);
            },
            error);
        if (page == 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        first = false;
        bytes += page;
    }
    anchor(state, bytes / 1e6, processCpuSeconds() - cpuStart);
    // Whole, as a label: a counter prints a few significant digits, which hide most changes.
    char label[32];
    std::snprintf(label, sizeof label, "checksum %016llx", static_cast<unsigned long long>(checksum));
    state.SetLabel(label);
}

void ownAddress() {}
fs::path binDir() { return k470::platform::moduleFolderOf(reinterpret_cast<const void*>(&ownAddress)); }

// A whole tb01lld-scan run of the page in its own process (virtual time, its own run-time root).
void BM_Tb01lldScanA4Colour(benchmark::State& state, bool document) {
    const fs::path dir = k470::platform::paths::tempDir() / "sim-bench";
    fs::create_directories(dir);
    fs::copy(binDir().parent_path() / "root", dir / "root", fs::copy_options::recursive);
    const fs::path doc = dir / "document.ppm";
    if (document) {
        std::ofstream f(doc, std::ios::binary);
        f << "P6\n" << kDocWidth << ' ' << kDocHeight << "\n255\n";
        const auto rgb = documentPixels();
        f.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    }
    double cpu = 0, megabytes = 0;
    for (auto _ : state) {
        // Waited for by the spawn itself, which reports the child's own CPU time: a second wait of our
        // own would race its reaper for the child.
        k470::platform::SpawnOptions o;
        o.wait = true;
        o.workingDir = dir;
        o.extraEnv = {"K470_CLOCK=virtual", "K470_ROOT=" + (dir / "root").string(), "XDG_RUNTIME_DIR=" + dir.string(),
                      "K470_SIM_DOCUMENT=" + (document ? doc.string() : std::string())};
        const auto r = k470::platform::startProgram(
            (binDir() / "tb01lld-scan").string(),
            {"--dpi", "300", "--mode", "color", "--window", "0,0,8.27,11.69", "--out", (dir / "page.pnm").string()}, o);
        if (!r.started || r.exitCode != 0) {
            const std::string why = !r.started        ? "not started: " + r.error
                                    : r.exitCode >= 0 ? "exit " + std::to_string(r.exitCode)
                                                      : std::string("killed by a signal");
            state.SkipWithError(("tb01lld-scan failed: " + why).c_str());
            break;
        }
        cpu += r.cpuSeconds;
        std::error_code ec;
        megabytes += double(fs::file_size(dir / "page.pnm", ec)) / 1e6;
        state.SetIterationTime(r.cpuSeconds);
    }
    fs::remove_all(dir);
    anchor(state, megabytes, cpu);
}

// The sensor's lit pixels alone, one lamp-lit line of the active pixels, for each build of its lanes
// this machine runs (the sensor uses the first, the widest): a slower level here is what a processor
// of that level gets. Items are pixels.
void BM_SensorLitLanes(benchmark::State& state) {
    const auto levels = k470::sim::litLanesThisMachineRuns();
    if (size_t(state.range(0)) >= levels.size()) {
        state.SkipWithError("this machine does not run that level");
        return;
    }
    const auto& [level, lanes] = levels[size_t(state.range(0))];
    const int n = k470::sim::SimSensor::kActiveEnd - k470::sim::SimSensor::kActiveStart;
    const size_t count = static_cast<size_t>(n);
    std::vector<float> even(count), odd(count), response(count), dark(count);
    for (int i = 0; i < n; ++i) {
        even[size_t(i)] = float(i % 97) / 80.0f;
        odd[size_t(i)] = float(i % 89) / 75.0f;
        response[size_t(i)] = 0.9f + float(i % 13) / 100.0f;
        dark[size_t(i)] = 3000.0f + float(i % 151);
    }
    std::vector<uint16_t> out(count);
    for (auto _ : state) {
        lanes(n, false, even.data(), odd.data(), response.data(), dark.data(), 41000.0f, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(level);
    state.SetItemsProcessed(int64_t(state.iterations()) * n);  // pixels
}

}  // namespace

BENCHMARK_CAPTURE(BM_SimulatorA4Colour, chart, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_SimulatorA4Colour, document, true)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_SensorLitLanes)->DenseRange(0, 2);
BENCHMARK_CAPTURE(BM_Tb01lldScanA4Colour, chart, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_Tb01lldScanA4Colour, document, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
