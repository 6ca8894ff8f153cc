// The host side of a scan without the simulated scanner's cost: an A4 colour page at 300 dpi acquired by
// k470-scan (source manager, data source, TB01LLD, the access library and the host writing the BMP),
// first once on the simulated K470 with its USB traffic recorded, then with the recording played back
// (bench/replay/ReplayModule.cpp in place of the simulator's module). Delivered MB per CPU-second of the
// played-back runs is the host side's rate, beside the goal (three times the link) and the link itself
// (USB 2.0 in practice, about 40 MB/s). Runs of the simulator alternate with the played-back ones.
// Pin to one core:  taskset -c 3 build-bench/bin/bench_replay
// Each row also tells whether the played-back image is byte for byte the recorded run's (same_image)
// and how far the host's requests strayed from the recorded order (skipped, repeated, unknown).

#include "platform/module/Module.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kUsb2MegabytesPerSecond = 40.0;
constexpr double kHostGoalMegabytesPerCpuSecond = 3 * kUsb2MegabytesPerSecond;

void ownAddress() {}
fs::path binDir() { return k470::platform::moduleFolderOf(reinterpret_cast<const void*>(&ownAddress)); }

struct Run {
    bool ok = false;
    double cpuSeconds = 0, peakMegabytes = 0, megabytes = 0;
};

std::string fileBytes(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// One k470-scan run in a fresh run-time root (so no calibration kept by an earlier run changes the
// road), with the simulator's module replaced by the replay module when `replay` is set.
Run scan(int dpi, const std::string& transfer, bool replay, const std::vector<std::string>& env, const fs::path& out) {
    k470::test::TempRoot root({.virtualClock = false, .withDeliverables = true});
    if (replay)
        fs::copy_file(K470_REPLAY_MODULE, root.modelDir() / "libk470sim.so", fs::copy_options::overwrite_existing);
    k470::platform::SpawnOptions o;
    o.wait = true;
    o.workingDir = root.path();
    o.extraEnv = {"K470_CLOCK=virtual", "K470_UI_SCRIPT=", "K470_ROOT=" + root.path().string(),
                  "XDG_RUNTIME_DIR=" + (root.path() / "run").string()};
    o.extraEnv.insert(o.extraEnv.end(), env.begin(), env.end());
    const auto r = k470::platform::startProgram(
        (binDir() / "k470-scan").string(),
        {"--transfer", transfer, "--dpi", std::to_string(dpi), "--out", out.string(), "--timeout", "300"}, o);
    Run run;
    std::error_code ec;
    run.ok = r.started && r.exitCode == 0 && fs::exists(out, ec);
    run.cpuSeconds = r.cpuSeconds;
    run.peakMegabytes = r.peakMegabytes;
    run.megabytes = run.ok ? double(fs::file_size(out, ec)) / 1e6 : 0;
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_HostSideA4Colour(benchmark::State& state, const char* transfer) {
    const int dpi = static_cast<int>(state.range(0));
    const fs::path dir = fs::temp_directory_path() / ("k470_replay_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path recording = dir / "traffic.bin", recorded = dir / "recorded.bmp", played = dir / "played.bmp";
    const Run rec = scan(dpi, transfer, true, {"K470_REPLAY_RECORD=" + recording.string()}, recorded);
    if (!rec.ok) {
        fs::remove_all(dir);
        state.SkipWithError("the recorded k470-scan run failed");
        return;
    }
    const std::string recordedImage = fileBytes(recorded);
    std::vector<double> hostRate, simRate, hostPeak, simPeak;
    bool sameImage = true;
    double strayed = 0, unknown = 0;
    for (auto _ : state) {
        const Run sim = scan(dpi, transfer, false, {}, dir / "sim.bmp");
        const Run host = scan(dpi, transfer, true, {"K470_REPLAY_FILE=" + recording.string()}, played);
        if (!sim.ok || !host.ok) {
            state.SkipWithError(!sim.ok ? "k470-scan on the simulator failed" : "the played-back k470-scan run failed");
            break;
        }
        simRate.push_back(sim.megabytes / sim.cpuSeconds);
        hostRate.push_back(host.megabytes / host.cpuSeconds);
        simPeak.push_back(sim.peakMegabytes);
        hostPeak.push_back(host.peakMegabytes);
        sameImage = sameImage && fileBytes(played) == recordedImage;
        std::ifstream report(recording.string() + ".report");
        double asked = 0, playedCount = 0, total = 0, skipped = 0, repeated = 0, none = 0;
        report >> asked >> playedCount >> total >> skipped >> repeated >> none;
        strayed = std::max(strayed, skipped + repeated);
        unknown = std::max(unknown, none);
        state.SetIterationTime(host.cpuSeconds);
    }
    fs::remove_all(dir);
    state.counters["host_MB_per_cpu_s"] = median(hostRate);
    state.counters["host_min_MB_per_cpu_s"] = hostRate.empty() ? 0 : *std::min_element(hostRate.begin(), hostRate.end());
    state.counters["goal_MB_per_cpu_s"] = kHostGoalMegabytesPerCpuSecond;
    state.counters["with_sim_MB_per_cpu_s"] = median(simRate);
    state.counters["anchor_usb2_MB_s"] = kUsb2MegabytesPerSecond;
    state.counters["host_peak_MB"] = median(hostPeak);
    state.counters["with_sim_peak_MB"] = median(simPeak);
    state.counters["same_image"] = sameImage ? 1 : 0;
    state.counters["strayed_requests"] = strayed;
    state.counters["unknown_requests"] = unknown;
}

}  // namespace

BENCHMARK_CAPTURE(BM_HostSideA4Colour, native, "native")->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_HostSideA4Colour, memory, "memory")->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
