// An A4 colour page at 300 and 600 dpi acquired by k470-scan through the source manager, the data
// source, TB01LLD and the simulated K470 (virtual time), by native and by memory transfer, beside
// tb01lld-scan for the same page (the same road without the data source). Each run is its own
// process: wall time, its CPU time and its peak memory are reported per run, so the data source's own
// cost is the difference between the two tools.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/module/Module.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"

namespace {

namespace fs = std::filesystem;

void ownAddress() {}

fs::path binDir() { return k470::platform::moduleFolderOf(reinterpret_cast<const void*>(&ownAddress)); }

struct Run {
    bool ok = false;
    double cpuSeconds = 0, peakMegabytes = 0;
};

// Each benchmark scans in a run-time root of its own (the built model folder copied in, its own
// registry and lock folder), so it never meets another scan of the simulator on the one-user lock.
// The tool's wait is the process layer's, which also measures the program's CPU time and memory.
Run runTool(const k470::test::TempRoot& root, const std::string& tool, const std::vector<std::string>& args) {
    k470::platform::SpawnOptions o;
    o.wait = true;
    o.workingDir = root.path();
    o.extraEnv = {"K470_CLOCK=virtual", "K470_UI_SCRIPT=", "K470_ROOT=" + root.path().string(),
                  "XDG_RUNTIME_DIR=" + (root.path() / "run").string()};
    const auto r = k470::platform::startProgram((binDir() / tool).string(), args, o);
    Run run;
    run.ok = r.started && r.exitCode == 0;
    run.cpuSeconds = r.cpuSeconds;
    run.peakMegabytes = r.peakMegabytes;
    return run;
}

k470::test::TempRoot::Options rootOptions() { return {.virtualClock = false, .withDeliverables = true}; }

void report(benchmark::State& state, const std::vector<Run>& runs, double megabytes) {
    double cpu = 0, peak = 0;
    for (const Run& r : runs) cpu += r.cpuSeconds, peak = std::max(peak, r.peakMegabytes);
    state.counters["cpu_s"] = runs.empty() ? 0 : cpu / static_cast<double>(runs.size());
    state.counters["peak_MB"] = peak;
    state.counters["image_MB"] = megabytes;
}

double a4ColourMegabytes(int dpi) {
    return (static_cast<int>(8.5 * dpi) / 4 * 4) * 3.0 * static_cast<int>(11.69 * dpi) / (1024.0 * 1024.0);
}

void BM_K470Scan(benchmark::State& state, const char* transfer) {
    const int dpi = static_cast<int>(state.range(0));
    k470::test::TempRoot root(rootOptions());
    const fs::path out = root.path() / "page.bmp";
    std::vector<Run> runs;
    for (auto _ : state) {
        Run r =
            runTool(root, "k470-scan",
                    {"--transfer", transfer, "--dpi", std::to_string(dpi), "--out", out.string(), "--timeout", "300"});
        if (!r.ok) {
            state.SkipWithError("k470-scan failed");
            return;
        }
        runs.push_back(r);
    }
    report(state, runs, a4ColourMegabytes(dpi));
}

void BM_Tb01lldScan(benchmark::State& state) {
    const int dpi = static_cast<int>(state.range(0));
    k470::test::TempRoot root(rootOptions());
    const fs::path out = root.path() / "page.pnm";
    std::vector<Run> runs;
    for (auto _ : state) {
        Run r = runTool(
            root, "tb01lld-scan",
            {"--dpi", std::to_string(dpi), "--mode", "color", "--window", "0,0,8.5,11.69", "--out", out.string()});
        if (!r.ok) {
            state.SkipWithError("tb01lld-scan failed");
            return;
        }
        runs.push_back(r);
    }
    report(state, runs, a4ColourMegabytes(dpi));
}

BENCHMARK_CAPTURE(BM_K470Scan, native, "native")->Arg(300)->Arg(600)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_K470Scan, memory, "memory")->Arg(300)->Arg(600)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Tb01lldScan)->Arg(300)->Arg(600)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
