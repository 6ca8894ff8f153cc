// A whole three-page fax call per class: on the loopback port with the simulated modem on virtual
// time (the engine's and the modem's own work; goal: well under a second a call), and the same
// call over a pseudo-terminal in real time (the modem's and the engine's pauses included).
#include "fax_sender/engine/FaxErrors.h"
#include "platform/paths/Paths.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "fax_sender/engine/tests/FaxTestSupport.h"
#include "fax_sender/engine/tests/OneFaxJob.h"
#include "platform/clock/Clock.h"
#include "platform/serial/LoopbackPort.h"
#include "platform/serial/TermiosPort.h"
#include "simulator/modem/LoopbackModem.h"
#include "simulator/modem/PtyModem.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace k470;
using namespace k470::kelvane;

namespace {

const std::string& threePages() {
    static const std::string path = [] {
        std::vector<std::vector<std::vector<uint8_t>>> pages(
            3, std::vector<std::vector<uint8_t>>(1100, std::vector<uint8_t>(kRasterLineSize, 0)));
        for (std::size_t p = 0; p < 3; ++p)
            for (std::size_t y = 0; y < 1100; ++y)
                for (std::size_t x = (y * 5 + p * 17) % 150; x < 216; x += 23)
                    pages[p][y][x] = static_cast<uint8_t>(0x3C + y % 7);
        FaxCvtPtr cvt = test::makeLinesConverter(pages);
        const std::string p = (platform::paths::tempDir() / "fax-bench.apf").string();
        acConvertToFile(*cvt, "input", p);
        return p;
    }();
    return path;
}

const std::string& threeLinePages();

int call(platform::serial::SerialPort& port, platform::serial::IDispatchParticipant* modem,
         const std::string& file = threePages()) {
    platform::serial::PortDispatcher disp(port);
    if (modem) disp.addParticipant(modem);
    test::OneFaxJob notes;
    notes.file = file;
    TC12Kelvane* rec = nullptr;
    fInitC12Kelvane(rec, "K470", &disp, &notes);
    rec->headerLine = "To : $R          $D $T                      From : $I ";
    fStartTransmit(*rec);
    disp.run([&] { return notes.finished; });
    fDoneC12Kelvane(rec);
    return notes.code;
}

const char* const kLists[] = {"0,1", "0,1,2", "0,1,2.0"};

void BM_FaxCallLoopback(benchmark::State& state) {
    auto previous = platform::setClock(std::make_shared<platform::VirtualClock>(0, 0));
    for (auto _ : state) {
        platform::serial::LoopbackPort port;
        sim::modem::SimConfig cfg;
        cfg.fclassList = kLists[state.range(0)];
        sim::modem::LoopbackModem modem(port, cfg);
        if (call(port, &modem) != 0 || modem.modem().transcript().pages.size() != 3)
            state.SkipWithError("the call failed");
    }
    platform::setClock(previous);
}
BENCHMARK(BM_FaxCallLoopback)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simulated modem on its pty and the port on the other side; false (the benchmark skipped with
// the reason) when either fails.
bool openPtyLine(sim::modem::PtyModem& modem, platform::serial::TermiosPort& port, benchmark::State& state) {
    std::string err;
    if (modem.start(err) && port.open(modem.path(), err)) return true;
    state.SkipWithError(err.c_str());
    return false;
}

// The modem of a pty benchmark: the class list of the run, a short ring.
sim::modem::SimConfig ptyConfig(const benchmark::State& state) {
    sim::modem::SimConfig cfg;
    cfg.fclassList = kLists[state.range(0)];
    cfg.ringMs = 200;
    return cfg;
}

void BM_FaxCallPty(benchmark::State& state) {
    auto previous = platform::setClock(std::make_shared<platform::RealClock>());
    for (auto _ : state) {
        sim::modem::SimConfig cfg = ptyConfig(state);
        sim::modem::PtyModem modem(cfg);
        platform::serial::TermiosPort port;
        if (!openPtyLine(modem, port, state)) break;
        if (call(port, nullptr) != 0) state.SkipWithError("the call failed");
        port.close();
        modem.stop();
    }
    platform::setClock(previous);
}
BENCHMARK(BM_FaxCallPty)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The sender's own cost on a real-time line: three pages through the simulated modem on a
// pseudo-terminal, the modem's transmit buffer emptying at the line rate and holding the sender off
// with XOFF (1 KiB) and XON (256 bytes), as a real modem does. Counters: CPU seconds per page of
// the whole process (sender and modem thread), of it in the kernel, the line's seconds per page,
// the CPU for an 80-second page at that rate (the whole process, and the sender's thread alone),
// and the flow-control violations the modem saw.
const std::string& threeLinePages() {
    static const std::string path = [] {
        std::vector<std::vector<std::vector<uint8_t>>> pages(
            3, std::vector<std::vector<uint8_t>>(700, std::vector<uint8_t>(kRasterLineSize, 0)));
        for (std::size_t p = 0; p < 3; ++p)
            for (std::size_t y = 40; y < 660; ++y)
                for (std::size_t x = 12 + (y * 3 + p * 11) % 29; x < 200; x += 31)
                    pages[p][y][x] = static_cast<uint8_t>(0x18 << (y % 3));
        FaxCvtPtr cvt = test::makeLinesConverter(pages);
        const std::string p = "/tmp/k470-fax-line-bench-" + std::to_string(getpid()) + ".apf";
        acConvertToFile(*cvt, "input", p);
        return p;
    }();
    return path;
}

// CPU seconds of the process (the sender and the modem's thread) or of the calling thread alone.
double cpuSeconds(bool kernelOnly, int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    const auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return kernelOnly ? secs(u.ru_stime) : secs(u.ru_utime) + secs(u.ru_stime);
}

void BM_FaxLineCpuPty(benchmark::State& state) {
    auto previous = platform::setClock(std::make_shared<platform::RealClock>());
    for (auto _ : state) {
        sim::modem::SimConfig cfg = ptyConfig(state);
        cfg.realTiming = true;
        cfg.flowXoffAt = 1024;
        cfg.flowXonAt = 256;
        sim::modem::PtyModem modem(cfg);
        platform::serial::TermiosPort port;
        if (!openPtyLine(modem, port, state)) break;
        const std::string& pages = threeLinePages();
        const double cpu0 = cpuSeconds(false), sys0 = cpuSeconds(true), own0 = cpuSeconds(false, RUSAGE_THREAD);
        const uint64_t t0 = platform::realClock().nowMs();
        const int code = call(port, nullptr, pages);
        const double cpu = cpuSeconds(false) - cpu0, sys = cpuSeconds(true) - sys0;
        const double own = cpuSeconds(false, RUSAGE_THREAD) - own0;
        const double secs = double(platform::realClock().nowMs() - t0) / 1000.0;
        port.close();
        modem.stop();
        const auto tr = modem.transcript();
        if (code != 0 || tr.pages.size() != 3) state.SkipWithError("the call failed");
        state.counters["cpu_s_per_page"] = cpu / 3;
        state.counters["kernel_s_per_page"] = sys / 3;
        state.counters["line_s_per_page"] = secs / 3;
        state.counters["cpu_s_per_80s_page"] = cpu / secs * 80;
        state.counters["sender_cpu_s_per_80s_page"] = own / secs * 80;
        state.counters["xoffs"] = tr.xoffs;
        state.counters["violations"] = static_cast<double>(tr.violations.size());
    }
    platform::setClock(previous);
}
BENCHMARK(BM_FaxLineCpuPty)->DenseRange(0, 2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
