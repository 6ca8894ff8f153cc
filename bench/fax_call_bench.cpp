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
#include <unistd.h>

using namespace k470;
using namespace k470::kelvane;

namespace {

const std::string& threePages()
{
    static const std::string path = [] {
        std::vector<std::vector<std::vector<uint8_t>>> pages(3, std::vector<std::vector<uint8_t>>(1100, std::vector<uint8_t>(kRasterLineSize, 0)));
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


int call(platform::serial::SerialPort& port, platform::serial::IDispatchParticipant* modem)
{
    platform::serial::PortDispatcher disp(port);
    if (modem)
        disp.addParticipant(modem);
    test::OneFaxJob notes;
    notes.file = threePages();
    TC12Kelvane* rec = nullptr;
    fInitC12Kelvane(rec, "K470", &disp, &notes);
    rec->headerLine = "To : $R          $D $T                      From : $I ";
    fStartTransmit(*rec);
    disp.run([&] { return notes.finished; });
    fDoneC12Kelvane(rec);
    return notes.code;
}

const char* const kLists[] = {"0,1", "0,1,2", "0,1,2.0"};

void BM_FaxCallLoopback(benchmark::State& state)
{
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

void BM_FaxCallPty(benchmark::State& state)
{
    auto previous = platform::setClock(std::make_shared<platform::RealClock>());
    for (auto _ : state) {
        sim::modem::SimConfig cfg;
        cfg.fclassList = kLists[state.range(0)];
        cfg.ringMs = 200;
        sim::modem::PtyModem modem(cfg);
        std::string err;
        platform::serial::TermiosPort port;
        if (!modem.start(err) || !port.open(modem.path(), err)) {
            state.SkipWithError(err.c_str());
            break;
        }
        if (call(port, nullptr) != 0)
            state.SkipWithError("the call failed");
        port.close();
        modem.stop();
    }
    platform::setClock(previous);
}
BENCHMARK(BM_FaxCallPty)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace


