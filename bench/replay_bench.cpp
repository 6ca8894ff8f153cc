// The host side of a scan without the simulated scanner's cost: an A4 colour page at 300 dpi acquired by
// k470-scan (source manager, data source, TB01LLD, the access library and the host writing the BMP),
// first once on the simulated K470 with its USB traffic recorded, then with the recording played back
// (bench/replay/ReplayModule.cpp in place of the simulator's module). Delivered MB per CPU-second of the
// played-back runs is the host side's rate, beside the goal (three times the link) and the link itself
// (USB 2.0 in practice, about 40 MB/s). Runs of the simulator alternate with the played-back ones. The
// goal counts the host side without colour matching, which a reflective colour scan always does: its
// share is timed in the same run on the page's pixels and taken out (host_no_match).
// Pin to one core:  taskset -c 3 build-bench/bin/bench_replay
// further_MB_per_cpu_s is the rate per megabyte beyond the 300 dpi page (from the 300 and 600 dpi rows),
// without what every run pays once; further_no_match takes the matching out (and, native, k470-scan's own work).
// Peak memory (host_peak_MB, the whole k470-scan process on the played-back device, which keeps none of
// the recording resident) is given with k470-scan's own share apart (k470scan_own_held_MB: the page it
// decodes to write the file), for A4 at 150, 300 and 600 dpi by both transfers.
// Each row also tells whether the played-back image is byte for byte the recorded run's (same_image)
// and how far the host's requests strayed from the recorded order (skipped, repeated, unknown).

#include "common/image/BmpCodec.h"
#include "common/image/CImageFileCodec.h"
#include "platform/cms/Cms.h"
#include "platform/filemap/FileReader.h"
#include "platform/module/Module.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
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

// A file's hash, read in blocks: this process never holds a page, because a program it starts
// inherits its peak memory as the start of its own (the exec counts the shared address space's peak).
uint64_t fileHash(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::vector<char> block(1 << 16);
    uint64_t h = 0xCBF29CE484222325ull;
    while (f.read(block.data(), std::streamsize(block.size())) || f.gcount() > 0) {
        for (std::streamsize i = 0; i < f.gcount(); ++i) h = (h ^ uint8_t(block[size_t(i)])) * 0x100000001B3ull;
        if (!f) break;
    }
    return h;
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

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The colour matching the data source does on every line of a reflective colour scan, timed here on the
// page's own pixels (the BMP's rows, bottom-up as stored, which changes nothing for a per-pixel transform)
// with the model folder's profiles: the CPU-seconds per MB that the played-back run spent in it.
double matchCpuSecondsPerMegabyte(std::span<const uint8_t> bmp) {
    if (bmp.size() < 54) return 0;
    const auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
               uint32_t(uint8_t(bmp[at + 3])) << 24;
    };
    const uint32_t offset = le32(10), width = le32(18), height = le32(22);
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    if (width == 0 || bmp.size() < offset + stride * height) return 0;
    k470::test::TempRoot root({.virtualClock = false, .withDeliverables = true});
    const std::string folder = (root.modelDir() / "ColorICM").string() + "/";
    k470::platform::ColorMatchParams p;
    p.mode = k470::platform::kCmsModeColour;
    p.sourceType = k470::platform::kCmsSourceReflective;
    p.width = width;
    p.inFormat = p.outFormat = k470::platform::kCmsRgb8;
    p.profileFolder = folder.c_str();
    if (k470::platform::CmsBeginPass(&p) != k470::platform::kCmsOk) return 0;
    std::vector<uint8_t> line(size_t(width) * 3);
    const double cpu0 = processCpuSeconds();
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(line.data(), bmp.data() + offset + stride * y, line.size());
        k470::platform::CmsMatchLine(line.data(), 1, int(y));
    }
    const double cpu = processCpuSeconds() - cpu0;
    k470::platform::CmsEndPass();
    return cpu / (double(line.size()) * height / 1e6);
}

// Bytes the allocator has handed out and not had back.
double allocatedMegabytes() {
    const struct mallinfo2 m = ::mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1e6;
}

// k470-scan's own work on a native transfer, done here on the same page: the DIB it is handed (the BMP
// without its file header) decoded into its image and written as a BMP. Its CPU-seconds per MB, and the
// memory it holds while writing (its decoded page, beside the DIB the data source handed over).
struct HostOwnShare {
    double cpuSecondsPerMegabyte = 0, heldMegabytes = 0;
};
HostOwnShare hostOwnShare(std::span<const uint8_t> bmp, const fs::path& out) {
    HostOwnShare share;
    if (bmp.size() < 14) return share;
    const std::span<const uint8_t> dib = bmp.subspan(14);
    const double held0 = allocatedMegabytes(), cpu0 = processCpuSeconds();
    const auto image = k470::image::DecodeDib(dib);
    k470::image::CImageFileCodec codec;
    if (!image || codec.WriteBmp(image.get(), out.string()) != 0) return share;
    share.cpuSecondsPerMegabyte = (processCpuSeconds() - cpu0) / (double(bmp.size()) / 1e6);
    share.heldMegabytes = allocatedMegabytes() - held0;
    return share;
}

struct Shares {
    double matchCpuSecondsPerMegabyte = 0;
    HostOwnShare own;
};

// Both shares, measured on the page in a child process of their own, so the page they load never
// becomes this process's peak (see fileHash).
Shares measureShares(const fs::path& bmpFile, bool native, const fs::path& out) {
    Shares shares;
    int fds[2];
    if (::pipe(fds) != 0) return shares;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::vector<uint8_t> bmp;
        Shares measured;
        if (k470::platform::ReadWholeFile(bmpFile, bmp)) {
            measured.matchCpuSecondsPerMegabyte = matchCpuSecondsPerMegabyte(bmp);
            if (native) measured.own = hostOwnShare(bmp, out);
        }
        const ssize_t written = ::write(fds[1], &measured, sizeof measured);
        ::_exit(written == ssize_t(sizeof measured) ? 0 : 1);
    }
    ::close(fds[1]);
    if (pid > 0) {
        if (::read(fds[0], &shares, sizeof shares) != ssize_t(sizeof shares)) shares = {};
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(fds[0]);
    return shares;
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
    const uint64_t recordedImage = fileHash(recorded);
    std::vector<double> hostRate, simRate, hostPeak, simPeak, hostCpu;
    double megabytes = 0;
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
        hostCpu.push_back(host.cpuSeconds);
        megabytes = host.megabytes;
        simPeak.push_back(sim.peakMegabytes);
        hostPeak.push_back(host.peakMegabytes);
        sameImage = sameImage && fileHash(played) == recordedImage;
        std::ifstream report(recording.string() + ".report");
        double asked = 0, playedCount = 0, total = 0, skipped = 0, repeated = 0, none = 0;
        report >> asked >> playedCount >> total >> skipped >> repeated >> none;
        strayed = std::max(strayed, skipped + repeated);
        unknown = std::max(unknown, none);
        state.SetIterationTime(host.cpuSeconds);
    }
    const Shares shares = measureShares(recorded, std::string(transfer) == "native", dir / "own.bmp");
    const double matchPerMegabyte = shares.matchCpuSecondsPerMegabyte;
    const HostOwnShare& own = shares.own;
    fs::remove_all(dir);
    // The same runs with the colour matching's share taken out, as measured above on the same pixels.
    std::vector<double> unmatched;
    for (size_t i = 0; i < hostRate.size(); ++i) {
        const double cpuPerMegabyte = 1 / hostRate[i] - matchPerMegabyte;
        unmatched.push_back(cpuPerMegabyte > 0 ? 1 / cpuPerMegabyte : 0);
    }
    state.counters["host_no_match_MB_per_cpu_s"] = median(unmatched);
    // And with k470-scan's own decoding and writing taken out too: the access library, the adapter, the
    // data source and the transfer (native only; the memory transfer's host work is not timed apart).
    if (own.cpuSecondsPerMegabyte > 0) {
        std::vector<double> chain;
        for (double rate : unmatched) {
            const double cpuPerMegabyte = rate > 0 ? 1 / rate - own.cpuSecondsPerMegabyte : 0;
            chain.push_back(cpuPerMegabyte > 0 ? 1 / cpuPerMegabyte : 0);
        }
        state.counters["chain_MB_per_cpu_s"] = median(chain);
        state.counters["k470scan_own_MB_per_cpu_s"] = 1 / own.cpuSecondsPerMegabyte;
        state.counters["k470scan_own_held_MB"] = own.heldMegabytes;
    }
    // A run's start (loading the modules), calibration and lamp are the same whatever the page's size, so
    // the rate per further megabyte comes from two resolutions of one transfer: this one and the last
    // lower one run before it (the rows run at 300 dpi, then 150, then 600).
    static std::map<std::string, std::pair<double, double>> lower;  // transfer: its MB and median CPU
    const auto before = lower.find(transfer);
    if (dpi == 600 && before != lower.end() && !hostCpu.empty() && median(hostCpu) > before->second.second) {
        const double cpuPerMegabyte = (median(hostCpu) - before->second.second) / (megabytes - before->second.first);
        state.counters["further_MB_per_cpu_s"] = 1 / cpuPerMegabyte;
        const double chain = cpuPerMegabyte - matchPerMegabyte - own.cpuSecondsPerMegabyte;
        if (chain > 0) state.counters["further_no_match_MB_per_cpu_s"] = 1 / chain;
    }
    if (dpi == 300 && !hostCpu.empty()) lower[transfer] = {megabytes, median(hostCpu)};
    state.counters["match_MB_per_cpu_s"] = matchPerMegabyte > 0 ? 1 / matchPerMegabyte : 0;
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

BENCHMARK_CAPTURE(BM_HostSideA4Colour, native, "native")->Arg(300)->Arg(150)->Arg(600)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostSideA4Colour, memory, "memory")->Arg(300)->Arg(150)->Arg(600)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
