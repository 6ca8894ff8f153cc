// An A4 colour page at 300 and 600 dpi acquired by k470-scan through the source manager, the data
// source, TB01LLD and the simulated K470 (virtual time), by native and by memory transfer, beside
// tb01lld-scan for the same page (the same road without the data source). Each run is its own
// process: wall time, its CPU time and its peak memory are reported per run, so the data source's own
// cost is the difference between the two tools.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/module/Module.h"
#include "platform/process/Process.h"

namespace {

namespace fs = std::filesystem;

void ownAddress() {}

fs::path binDir() { return k470::platform::moduleFolderOf(reinterpret_cast<const void*>(&ownAddress)); }

struct Run {
    bool ok = false;
    double cpuSeconds = 0, peakMegabytes = 0;
};

Run runTool(const std::string& tool, const std::vector<std::string>& args) {
    k470::platform::SpawnOptions o;
    o.wait = false;
    o.workingDir = fs::temp_directory_path();
    o.extraEnv = {"K470_CLOCK=virtual", "K470_UI_SCRIPT=", "K470_ROOT=" + (binDir().parent_path() / "root").string()};
    const auto r = k470::platform::startProgram((binDir() / tool).string(), args, o);
    Run run;
    if (!r.started) return run;
    int status = 0;
    rusage u{};
    if (::wait4(r.pid, &status, 0, &u) != r.pid) return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.cpuSeconds = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    run.peakMegabytes = u.ru_maxrss / 1024.0;
    return run;
}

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
    const fs::path out = fs::temp_directory_path() / "k470_xfer_bench.bmp";
    std::vector<Run> runs;
    for (auto _ : state) {
        Run r = runTool("k470-scan", {"--transfer", transfer, "--dpi", std::to_string(dpi), "--out", out.string(),
                                      "--timeout", "300"});
        if (!r.ok) {
            state.SkipWithError("k470-scan failed");
            return;
        }
        runs.push_back(r);
    }
    fs::remove(out);
    report(state, runs, a4ColourMegabytes(dpi));
}

void BM_Tb01lldScan(benchmark::State& state) {
    const int dpi = static_cast<int>(state.range(0));
    const fs::path out = fs::temp_directory_path() / "k470_xfer_bench.pnm";
    std::vector<Run> runs;
    for (auto _ : state) {
        Run r = runTool("tb01lld-scan", {"--dpi", std::to_string(dpi), "--mode", "color", "--window", "0,0,8.5,11.69",
                                         "--out", out.string()});
        if (!r.ok) {
            state.SkipWithError("tb01lld-scan failed");
            return;
        }
        runs.push_back(r);
    }
    fs::remove(out);
    report(state, runs, a4ColourMegabytes(dpi));
}

BENCHMARK_CAPTURE(BM_K470Scan, native, "native")->Arg(300)->Arg(600)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_K470Scan, memory, "memory")->Arg(300)->Arg(600)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Tb01lldScan)->Arg(300)->Arg(600)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
