// The host side of a scan without the simulated scanner's cost: an A4 colour page acquired by k470-scan
// (source manager, data source, TB01LLD, the access library and the host writing the BMP), first once
// on the simulated K470 with its USB traffic recorded, then with the recording played back
// (bench/replay/ReplayModule.cpp in place of the simulator's module). Delivered MB per CPU-second of the
// played-back runs is the host side's rate, beside the goal (three times the link) and the link itself
// (USB 2.0 in practice, about 40 MB/s). Runs of the simulator alternate with the played-back ones, with
// colour matching (host_MB_per_cpu_s: a reflective colour scan always matches) and without it
// (host_no_match_MB_per_cpu_s: the same recording played to a root without the scanner's profiles,
// the figure the goal counts). With matching, the goal is 150 MB per CPU-second at 300 dpi
// (goal_matched_MB_per_cpu_s).
// Pin to one core:  taskset -c 3 build-bench/bin/bench_replay
// further_MB_per_cpu_s is the rate per megabyte beyond the 300 dpi page (from the 300 and 600 dpi rows),
// without what every run pays once; further_no_match likewise without matching and (native) without
// k470-scan's own writing of the file.
// Peak memory: host_peak_MB is the whole k470-scan process on the played-back device (which keeps none
// of the recording resident); k470scan_own_held_MB is what k470-scan itself holds to write the file
// (a strip's rows as it puts a memory transfer's strips in their places; a block of rows as it writes a
// native transfer's bitmap). source_peak_MB is the data source's own share, measured directly: a process of the bench's
// own is the TWAIN host, keeps nothing but what the transfer hands it (native: the bitmap block; memory:
// one strip buffer), and reads its peak resident memory from enabling the source to the transfer's end
// over what it held before. Its goal: native at most the page plus the handed block plus a tenth of the
// page, memory at most the page plus a tenth (source_goal_MB; page_MB is the image's bytes).
// source_modules_MB is what of that peak is pages of mapped files (the code and read-only data of the
// modules loaded at enable), source_peak_less_modules_MB the rest. Of that rest, source_enabled_MB is
// what the enabled source holds before the host asks for the image (its hidden window, the opened
// scanner: the same at every page size) and source_transfer_MB what the transfer adds at its peak.
// The played-back device answers at memory speed, faster than any host takes the lines, so the reader's
// ring fills with as much of the scan as it holds; source_at_link_* are the same figures with the image
// data arriving at the link's rate (anchor_usb2_MB_s), as from the real scanner.
// Each row also tells whether the played-back image is byte for byte the recorded run's (same_image)
// and how far the host's requests strayed from the recorded order (skipped, repeated, unknown).

#include "common/image/BmpCodec.h"
#include "platform/paths/Paths.h"
#include "common/image/CImageFileCodec.h"
#include "platform/filemap/FileReader.h"
#include "platform/module/Module.h"
#include "platform/clock/Clock.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/twain/TwMem.h"
#include "platform/twain/TwainHost.h"
#include "platform/twain/TwainTypes.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                               TW_MEMREF pData);

namespace {

namespace fs = std::filesystem;
namespace tw = k470::platform::twain;

constexpr double kUsb2MegabytesPerSecond = 40.0;
constexpr double kHostGoalMegabytesPerCpuSecond = 3 * kUsb2MegabytesPerSecond;
constexpr double kMatchedHostGoalMegabytesPerCpuSecond = 150.0;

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

// A fresh run-time root (so no calibration kept by an earlier run changes the road), with the
// simulator's module replaced by the replay module when `replay` is set, and without the scanner's
// profiles (so without colour matching) unless `match` is set.
void prepareRoot(const k470::test::TempRoot& root, bool replay, bool match) {
    if (replay)
        fs::copy_file(K470_REPLAY_MODULE, root.modelDir() / "libk470sim.so", fs::copy_options::overwrite_existing);
    std::error_code ec;
    if (!match)
        for (const char* folder : {"ColorICM", "OriginalICM"}) fs::remove_all(root.modelDir() / folder, ec);
}

// One k470-scan run in a root of its own (see prepareRoot).
Run scan(int dpi, const std::string& transfer, bool replay, const std::vector<std::string>& env, const fs::path& out,
         bool match = true) {
    k470::test::TempRoot root({.virtualClock = false, .withDeliverables = true});
    prepareRoot(root, replay, match);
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

// Bytes the allocator has handed out and not had back.
double allocatedMegabytes() {
    const struct mallinfo2 m = ::mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1e6;
}

// k470-scan's own work on the page, done here as k470-scan does it: a native transfer's bitmap (the BMP
// without its file header) written as the BMP file; a memory transfer's strips (of the size the source
// prefers) each put in its place in the BMP file as it comes. Its CPU-seconds per MB, and the memory it
// holds beside what it was handed.
struct HostOwnShare {
    double cpuSecondsPerMegabyte = 0, heldMegabytes = 0;
};
constexpr size_t kPreferredStripBytes = 0xFFFF;
HostOwnShare hostOwnShare(std::span<const uint8_t> bmp, bool native, const fs::path& out) {
    if (bmp.size() < 14) return {};
    const std::span<const uint8_t> dib = bmp.subspan(14);
    std::unique_ptr<k470::image::CImageBuffer> strips;  // memory: stands in for what the strips carry
    if (!native && !(strips = k470::image::DecodeDib(dib))) return {};
    const double held0 = allocatedMegabytes();
    double cpu0 = processCpuSeconds(), peakHeld = 0;
    bool ok = false;
    if (native) {
        FILE* f = std::fopen(out.c_str(), "wb");
        if (!f) return {};
        const auto sink = [&](const uint8_t* p, size_t n) {
            peakHeld = std::max(peakHeld, allocatedMegabytes() - held0);
            return std::fwrite(p, 1, n, f) == n;
        };
        ok = k470::image::EncodeDibAsBmp(dib, sink) == 0;
        ok = std::fclose(f) == 0 && ok;
    } else {
        const int width = strips->GetWidth(), height = strips->GetHeight();
        const size_t rowBytes = size_t(width) * 3;
        const int rowsPerStrip = int(std::max<size_t>(1, kPreferredStripBytes / rowBytes));
        std::vector<uint8_t> strip(size_t(rowsPerStrip) * rowBytes);
        k470::image::CBmpBandFile file;
        ok = file.Create(out, 24, width, height, strips->GetXResolution(), strips->GetYResolution(), nullptr) == 0;
        // The transfer's filling of each strip is the source's work, left out of the time.
        double filling = 0;
        for (int top = 0; ok && top < height; top += rowsPerStrip) {
            const int rows = std::min(rowsPerStrip, height - top);
            const double fill0 = processCpuSeconds();
            std::memcpy(strip.data(), strips->GetPixels() + size_t(top) * rowBytes, size_t(rows) * rowBytes);
            filling += processCpuSeconds() - fill0;
            ok = file.PutRows(top, rows, 0, width, strip.data(), rowBytes) == 0;
            peakHeld = std::max(peakHeld, allocatedMegabytes() - held0);
        }
        ok = file.Close() == 0 && ok;
        cpu0 += filling;
    }
    const double cpu = processCpuSeconds() - cpu0;
    if (!ok) return {};
    return {cpu / (double(bmp.size()) / 1e6), peakHeld};
}

// Runs `work` in a child process and hands back what it wrote: the page it loads never becomes this
// process's peak (see fileHash), and its own peak is its own.
template <typename Result, typename Work>
Result inChild(Work work) {
    Result result{};
    int fds[2];
    if (::pipe(fds) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const Result measured = work();
        const ssize_t written = ::write(fds[1], &measured, sizeof measured);
        ::_exit(written == ssize_t(sizeof measured) ? 0 : 1);
    }
    ::close(fds[1]);
    if (pid > 0) {
        if (::read(fds[0], &result, sizeof result) != ssize_t(sizeof result)) result = {};
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(fds[0]);
    return result;
}

HostOwnShare measureHostOwnShare(const fs::path& bmpFile, bool native, const fs::path& out) {
    return inChild<HostOwnShare>([&] {
        std::vector<uint8_t> bmp;
        return k470::platform::ReadWholeFile(bmpFile, bmp) ? hostOwnShare(bmp, native, out) : HostOwnShare{};
    });
}

// This process's resident memory in MB (the kernel's VmRSS), its peak (VmHWM) and the part of it that
// is pages of mapped files (RssFile: the code and read-only data of the loaded modules).
struct Resident {
    double now = 0, peak = 0, files = 0;
};
Resident residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    Resident r;
    while (status >> key) {
        double kb = 0;
        if (key == "VmRSS:" && status >> kb)
            r.now = kb / 1e3;
        else if (key == "VmHWM:" && status >> kb)
            r.peak = kb / 1e3;
        else if (key == "RssFile:" && status >> kb)
            r.files = kb / 1e3;
        status.ignore(1 << 10, '\n');
    }
    return r;
}

// The host's page as k470-scan asks for it: an A4 colour page at `dpi` by the given transfer.
void negotiatePage(tw::TwainHost& host, int dpi, bool native) {
    host.setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB);
    host.setOneValue(ICAP_XRESOLUTION, TWTY_FIX32, tw::fix32Bits(tw::toFix32(dpi)));
    host.setOneValue(ICAP_YRESOLUTION, TWTY_FIX32, tw::fix32Bits(tw::toFix32(dpi)));
    host.setOneValue(ICAP_XFERMECH, TWTY_UINT16, native ? TWSX_NATIVE : TWSX_MEMORY);
    host.setFrame(0, 0, 8.5, 11.69);
}

// Waits for the enabled source's transfer; false when it asked for anything else or took too long.
bool awaitTransfer(tw::TwainHost& host) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    tw::Notification n;
    while ((n = host.poll(true)).msg == MSG_NULL && std::chrono::steady_clock::now() < deadline) {
        k470::platform::sleepMs(10);
        k470::platform::realClock().sleepMs(1);
    }
    return n.msg == MSG_XFERREADY;
}

struct SourceShare {
    bool ok = false;
    double pageMegabytes = 0, blockMegabytes = 0, peakMegabytes = 0, moduleMegabytes = 0, enabledMegabytes = 0;
};

// The data source's own share of peak memory on the played-back recording: this (child) process is the
// TWAIN host, negotiates the page as k470-scan does and keeps nothing of the image but what the
// transfer hands it. The peak is reset once the source is open and negotiated; the share is the peak
// from there to the transfer's end (the handed block still held) over the resident memory at the reset.
SourceShare sourceShare(int dpi, bool native, const fs::path& recording, double linkMegabytesPerSecond = 0) {
    SourceShare share;
    k470::test::TempRoot root({.virtualClock = true, .withDeliverables = true});
    prepareRoot(root, true, true);
    ::setenv("K470_UI_SCRIPT", "", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("K470_REPLAY_FILE", recording.c_str(), 1);
    if (linkMegabytesPerSecond > 0) ::setenv("K470_REPLAY_LINK_MBS", std::to_string(linkMegabytesPerSecond).c_str(), 1);
    try {
        tw::TwainHost host(tw::hostIdentity("K470", "Bench", "bench_replay"), &DSM_Entry);
        host.openDsm();
        if (!host.openSource("Velkaro_K470", true)) return share;
        negotiatePage(host, dpi, native);
        if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);  // the peak starts again from what is resident now
            std::fclose(clear);
        }
        const Resident before = residentMegabytes();
        host.enable(false, false, nullptr);
        const Resident enabled = residentMegabytes();
        share.enabledMegabytes = (enabled.now - enabled.files) - (before.now - before.files);
        if (!awaitTransfer(host)) return share;
        const TW_IMAGEINFO info = host.imageInfo();
        share.pageMegabytes = double(info.ImageWidth) * double(info.ImageLength) * 3 / 1e6;
        tw::HandedBlock dib;
        if (native) {
            if (host.transferNative(&dib) != TWRC_XFERDONE || !dib.block) return share;
            share.blockMegabytes = double(dib.size) / 1e6;
        } else {
            TW_SETUPMEMXFER setup{};
            host.call(true, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
            std::vector<uint8_t> strip(setup.Preferred);
            for (TW_UINT16 rc = TWRC_SUCCESS; rc == TWRC_SUCCESS;) {
                TW_IMAGEMEMXFER mx{};
                mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                mx.Memory.Length = TW_UINT32(strip.size());
                mx.Memory.TheMem = strip.data();
                rc = host.call(true, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx, false);
                if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) return share;
            }
        }
        const Resident after = residentMegabytes();
        share.peakMegabytes = after.peak - before.now;
        share.moduleMegabytes = after.files - before.files;
        host.endTransfer();
        host.closeAll();
        share.ok = true;
    } catch (const std::exception&) {}
    return share;
}

// What a host that scans several pages in one session pays: this (child) process is the host, opens
// the source once and acquires kSessionPages pages by native transfer, each enabled, taken and disabled
// in turn (the bitmap freed before the next, as a host does once it has saved it), the traffic
// recorded (`record`) or played back. CPU-seconds of the whole process for opening the source, for
// the first page and for each further page; no file is written.
constexpr int kSessionPages = 3;
struct SessionPages {
    bool ok = false;
    double pageMegabytes = 0, openCpu = 0, firstPageCpu = 0, furtherPageCpu[kSessionPages - 1] = {};
};
SessionPages sessionPages(int dpi, const fs::path& recording, bool record) {
    SessionPages session;
    k470::test::TempRoot root({.virtualClock = true, .withDeliverables = true});
    prepareRoot(root, true, true);
    ::setenv("K470_UI_SCRIPT", "", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv(record ? "K470_REPLAY_RECORD" : "K470_REPLAY_FILE", recording.c_str(), 1);
    try {
        double cpu = processCpuSeconds();
        tw::TwainHost host(tw::hostIdentity("K470", "Bench", "bench_replay"), &DSM_Entry);
        host.openDsm();
        if (!host.openSource("Velkaro_K470", true)) return session;
        negotiatePage(host, dpi, true);
        const auto lap = [&cpu] {
            const double now = processCpuSeconds(), spent = now - cpu;
            cpu = now;
            return spent;
        };
        session.openCpu = lap();
        for (int page = 0; page < kSessionPages; ++page) {
            host.enable(false, false, nullptr);
            if (!awaitTransfer(host)) return session;
            {
                tw::HandedBlock dib;
                if (host.transferNative(&dib) != TWRC_XFERDONE || !dib.block) return session;
                session.pageMegabytes = double(dib.size) / 1e6;
            }
            host.endTransfer();
            host.disable();
            (page == 0 ? session.firstPageCpu : session.furtherPageCpu[page - 1]) = lap();
        }
        host.closeAll();
        session.ok = true;
    } catch (const std::exception&) {}
    return session;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_HostSideA4Colour(benchmark::State& state, const char* transfer) {
    const int dpi = static_cast<int>(state.range(0));
    const bool native = std::string(transfer) == "native";
    const fs::path dir = k470::platform::paths::tempDir() / "replay-bench";
    fs::create_directories(dir);
    const fs::path recording = dir / "traffic.bin", recorded = dir / "recorded.bmp", played = dir / "played.bmp";
    const fs::path unmatchedOut = dir / "no_match.bmp";
    const Run rec = scan(dpi, transfer, true, {"K470_REPLAY_RECORD=" + recording.string()}, recorded);
    if (!rec.ok) {
        fs::remove_all(dir);
        state.SkipWithError("the recorded k470-scan run failed");
        return;
    }
    const uint64_t recordedImage = fileHash(recorded);
    std::vector<double> hostRate, unmatchedRate, simRate, hostPeak, simPeak, hostCpu, unmatchedCpu;
    double megabytes = 0;
    bool sameImage = true, unmatchedStable = true;
    uint64_t unmatchedImage = 0;
    double strayed = 0, unknown = 0;
    const std::vector<std::string> replayEnv = {"K470_REPLAY_FILE=" + recording.string()};
    for (auto _ : state) {
        const Run sim = scan(dpi, transfer, false, {}, dir / "sim.bmp");
        const Run host = scan(dpi, transfer, true, replayEnv, played);
        const Run unmatched = scan(dpi, transfer, true, replayEnv, unmatchedOut, false);
        if (!sim.ok || !host.ok || !unmatched.ok) {
            state.SkipWithError(!sim.ok ? "k470-scan on the simulator failed" : "a played-back k470-scan run failed");
            break;
        }
        simRate.push_back(sim.megabytes / sim.cpuSeconds);
        hostRate.push_back(host.megabytes / host.cpuSeconds);
        unmatchedRate.push_back(unmatched.megabytes / unmatched.cpuSeconds);
        hostCpu.push_back(host.cpuSeconds);
        unmatchedCpu.push_back(unmatched.cpuSeconds);
        megabytes = host.megabytes;
        simPeak.push_back(sim.peakMegabytes);
        hostPeak.push_back(host.peakMegabytes);
        sameImage = sameImage && fileHash(played) == recordedImage;
        const uint64_t h = fileHash(unmatchedOut);
        unmatchedStable = unmatchedStable && (unmatchedImage == 0 || h == unmatchedImage) && h != recordedImage;
        unmatchedImage = h;
        std::ifstream report(recording.string() + ".report");
        double asked = 0, playedCount = 0, total = 0, skipped = 0, repeated = 0, none = 0;
        report >> asked >> playedCount >> total >> skipped >> repeated >> none;
        strayed = std::max(strayed, skipped + repeated);
        unknown = std::max(unknown, none);
        state.SetIterationTime(host.cpuSeconds);
    }
    const HostOwnShare own = measureHostOwnShare(recorded, native, dir / "own.bmp");
    const SourceShare source = inChild<SourceShare>([&] { return sourceShare(dpi, native, recording); });
    const SourceShare atLink =
        inChild<SourceShare>([&] { return sourceShare(dpi, native, recording, kUsb2MegabytesPerSecond); });
    SessionPages session;
    if (native) {
        const fs::path sessionRecording = dir / "session.bin";
        if (inChild<SessionPages>([&] { return sessionPages(dpi, sessionRecording, true); }).ok)
            session = inChild<SessionPages>([&] { return sessionPages(dpi, sessionRecording, false); });
    }
    fs::remove_all(dir);
    state.counters["host_no_match_MB_per_cpu_s"] = median(unmatchedRate);
    // Without k470-scan's own writing too: the access library, the adapter, the data source and the
    // transfer (native only; a memory transfer's host also places the strips, not timed apart).
    if (native && own.cpuSecondsPerMegabyte > 0) {
        std::vector<double> chain;
        for (double rate : unmatchedRate) {
            const double cpuPerMegabyte = rate > 0 ? 1 / rate - own.cpuSecondsPerMegabyte : 0;
            chain.push_back(cpuPerMegabyte > 0 ? 1 / cpuPerMegabyte : 0);
        }
        state.counters["chain_MB_per_cpu_s"] = median(chain);
    }
    if (own.cpuSecondsPerMegabyte > 0) state.counters["k470scan_own_MB_per_cpu_s"] = 1 / own.cpuSecondsPerMegabyte;
    state.counters["k470scan_own_held_MB"] = own.heldMegabytes;
    // A run's start (loading the modules), calibration and lamp are the same whatever the page's size, so
    // the rate per further megabyte comes from two resolutions of one transfer: this one and the last
    // lower one run before it (the rows run at 300 dpi, then 150, then 600).
    struct Lower {
        double megabytes, cpu, unmatchedCpu;
    };
    static std::map<std::string, Lower> lower;
    const auto before = lower.find(transfer);
    if (dpi == 600 && before != lower.end() && !hostCpu.empty() && megabytes > before->second.megabytes) {
        const double further = megabytes - before->second.megabytes;
        const double cpuPerMegabyte = (median(hostCpu) - before->second.cpu) / further;
        if (cpuPerMegabyte > 0) state.counters["further_MB_per_cpu_s"] = 1 / cpuPerMegabyte;
        const double chain =
            (median(unmatchedCpu) - before->second.unmatchedCpu) / further - (native ? own.cpuSecondsPerMegabyte : 0);
        if (chain > 0) state.counters["further_no_match_MB_per_cpu_s"] = 1 / chain;
    }
    if (dpi == 300 && !hostCpu.empty()) lower[transfer] = {megabytes, median(hostCpu), median(unmatchedCpu)};
    state.counters["host_MB_per_cpu_s"] = median(hostRate);
    state.counters["host_min_MB_per_cpu_s"] =
        hostRate.empty() ? 0 : *std::min_element(hostRate.begin(), hostRate.end());
    state.counters["goal_MB_per_cpu_s"] = kHostGoalMegabytesPerCpuSecond;
    state.counters["goal_matched_MB_per_cpu_s"] = kMatchedHostGoalMegabytesPerCpuSecond;
    state.counters["with_sim_MB_per_cpu_s"] = median(simRate);
    state.counters["anchor_usb2_MB_s"] = kUsb2MegabytesPerSecond;
    state.counters["host_peak_MB"] = median(hostPeak);
    state.counters["with_sim_peak_MB"] = median(simPeak);
    if (source.ok) {
        state.counters["page_MB"] = source.pageMegabytes;
        state.counters["source_peak_MB"] = source.peakMegabytes;
        // Pages of module files mapped while the source scanned (the driver adapter, the access
        // library and what they load at enable) are code, not memory the transfer holds.
        state.counters["source_modules_MB"] = source.moduleMegabytes;
        state.counters["source_peak_less_modules_MB"] = source.peakMegabytes - source.moduleMegabytes;
        // What the enabled source holds before any transfer (its window, the opened scanner, the modules'
        // own data), whatever the page; the transfer's share is the rest of the peak.
        state.counters["source_enabled_MB"] = source.enabledMegabytes;
        state.counters["source_transfer_MB"] = source.peakMegabytes - source.moduleMegabytes - source.enabledMegabytes;
        state.counters["source_goal_MB"] = source.blockMegabytes + 1.1 * source.pageMegabytes;
        if (atLink.ok) {
            state.counters["source_at_link_peak_less_modules_MB"] = atLink.peakMegabytes - atLink.moduleMegabytes;
            state.counters["source_at_link_transfer_MB"] =
                atLink.peakMegabytes - atLink.moduleMegabytes - atLink.enabledMegabytes;
        }
    } else {
        state.counters["source_peak_MB"] = -1;  // the in-process host's run failed
    }
    if (session.ok) {
        // The source's side of a session of pages (the bitmap handed over, no file written): what
        // opening it costs once, the first page, and each further page.
        state.counters["session_open_cpu_s"] = session.openCpu;
        state.counters["session_first_page_MB_per_cpu_s"] = session.pageMegabytes / session.firstPageCpu;
        std::vector<double> further;
        for (double c : session.furtherPageCpu) further.push_back(session.pageMegabytes / c);
        state.counters["session_further_page_MB_per_cpu_s"] = median(further);
    }
    state.counters["same_image"] = sameImage ? 1 : 0;
    state.counters["no_match_stable"] = unmatchedStable ? 1 : 0;
    state.counters["strayed_requests"] = strayed;
    state.counters["unknown_requests"] = unknown;
}

}  // namespace

BENCHMARK_CAPTURE(BM_HostSideA4Colour, native, "native")
    ->Arg(300)
    ->Arg(150)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostSideA4Colour, memory, "memory")
    ->Arg(300)
    ->Arg(150)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
