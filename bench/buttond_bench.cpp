// The button monitor and the panel as a user meets them: how long one poll holds the scanner's lock
// (the data source waits 100 ms for it), the monitor's CPU use while it idles at its default pace,
// and the panel's start to a shown window. On the simulated K470, on wall time.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/module/Module.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"
#include "tools/k470-buttond/ButtonMonitor.h"
#include "tools/k470-buttond/VelkaroButtons.h"

namespace {

namespace fs = std::filesystem;
using namespace k470;

void ownAddress() {}
fs::path binDir() { return platform::moduleFolderOf(reinterpret_cast<const void*>(&ownAddress)); }

struct NoStarter : buttond::IPanelStarter {
    bool Start(const std::vector<std::string>&, std::string&) override { return true; }
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// One poll = lock, open, read the buttons, close, unlock. The first poll of a process (the
// simulator's power-on) is reported on its own.
void BM_MonitorPollLockHold(benchmark::State& state) {
    ::setenv("K470_BUILD_DIR", binDir().parent_path().c_str(), 1);
    ::setenv("K470_DEVICE", "sim", 1);
    test::TempRoot root{{.virtualClock = false, .withDeliverables = true}};
    std::string error;
    auto reader = buttond::VelkaroButtons::Load(root.modelDir() / "libVelkaro.so", error);
    if (!reader) {
        state.SkipWithError(error.c_str());
        return;
    }
    NoStarter starter;
    buttond::ButtonMonitor monitor(*reader, starter, platform::stillImage());
    monitor.PollOnce();
    const double firstMs = static_cast<double>(monitor.LastHoldUs()) / 1000.0;
    std::vector<double> holds;
    for (auto _ : state) {
        if (monitor.PollOnce() != buttond::PollOutcome::Read) {
            state.SkipWithError("the poll did not read the buttons");
            return;
        }
        holds.push_back(static_cast<double>(monitor.LastHoldUs()) / 1000.0);
    }
    state.counters["first_ms"] = firstMs;
    state.counters["median_ms"] = Percentile(holds, 0.5);
    state.counters["max_ms"] = holds.empty() ? 0 : *std::max_element(holds.begin(), holds.end());
}
BENCHMARK(BM_MonitorPollLockHold)->Iterations(500)->Unit(benchmark::kMillisecond);

// The monitor process polling at its default 150 ms: its CPU time over wall time.
void BM_MonitorIdleCpu(benchmark::State& state) {
    test::TempRoot root{{.virtualClock = false, .withDeliverables = true}};
    for (auto _ : state) {
        platform::SpawnOptions o;
        o.extraEnv = {"K470_DEVICE=sim"};
        const auto r = platform::startProgram((binDir() / "k470-buttond").string(), {"--panel", "/bin/true"}, o);
        if (!r.started) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        // Its CPU time over three seconds once it has started (loading the library is not idling),
        // from the kernel's account of it (the process layer reaps it).
        const auto cpuSeconds = [pid = r.pid] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            std::istringstream fields(text.substr(text.rfind(')') + 2));
            std::string f;
            double ticks = 0;
            for (int i = 3; i <= 15 && fields >> f; ++i)
                if (i == 14 || i == 15) ticks += std::stod(f);
            return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
        };
        platform::realClock().sleepMs(1000);
        const double before = cpuSeconds();
        const auto from = std::chrono::steady_clock::now();
        platform::realClock().sleepMs(3000);
        const double cpu = cpuSeconds() - before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        ::kill(r.pid, SIGTERM);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(BM_MonitorIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// quintaven from its start to its panel shown (offscreen): the time a user waits for the strip.
void BM_PanelStartToShown(benchmark::State& state) {
    test::TempRoot root{{.virtualClock = false}};
    const fs::path trace = root.path() / "trace";
    std::vector<double> ms;
    for (auto _ : state) {
        fs::remove(trace);
        platform::SpawnOptions o;
        o.extraEnv = {"QT_QPA_PLATFORM=offscreen", "K470_PANEL_TRACE=" + trace.string()};
        const auto start = std::chrono::steady_clock::now();
        const auto r = platform::startProgram((binDir() / "quintaven").string(), {}, o);
        if (!r.started) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        const auto shown = [&] {
            std::ifstream in(trace);
            std::stringstream s;
            s << in.rdbuf();
            return s.str().find(" shown\n") != std::string::npos;
        };
        for (platform::Deadline d(10000, platform::realClock()); !shown() && !d.expired();)
            platform::realClock().sleepMs(1);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ::kill(r.pid, SIGKILL);
        platform::realClock().sleepMs(50);  // the lock goes with the process
    }
    state.counters["median_ms"] = Percentile(ms, 0.5);
}
BENCHMARK(BM_PanelStartToShown)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
