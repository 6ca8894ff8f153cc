// Random modem output fed to the send machine in any state of a call. The input's first bytes pick
// the class and the moment the real simulated modem falls silent; from then on every time the
// engine writes, the next piece of input is what "the modem" answers (a byte may also drop
// carrier). Everything runs on virtual time; each run must end with a finish and no trigger left.
#include "fax_sender/engine/FaxErrors.h"
#include "platform/paths/Paths.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "fax_sender/engine/tests/FaxTestSupport.h"
#include "fax_sender/engine/tests/OneFaxJob.h"
#include "platform/clock/Clock.h"
#include "simulator/modem/LoopbackModem.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace k470;
using namespace k470::kelvane;
using platform::serial::LoopbackPort;
using platform::serial::PortDispatcher;

namespace {

const std::string& apfFile() {
    static const std::string path = [] {
        std::vector<std::vector<std::vector<uint8_t>>> pages(
            2, std::vector<std::vector<uint8_t>>(12, std::vector<uint8_t>(kRasterLineSize, 0)));
        for (auto& p : pages)
            for (std::size_t y = 0; y < p.size(); ++y) p[y][y * 3] = 0x10;  // DLE bytes in the code as well
        FaxCvtPtr cvt = test::makeLinesConverter(pages);
        const std::string p = (platform::paths::tempDir() / "fax-fuzz.apf").string();
        acConvertToFile(*cvt, "input", p);
        return p;
    }();
    // The file lives as long as the process: removed at exit, so runs leave nothing behind.
    static const bool removedAtExit = std::atexit([] { std::remove(apfFile().c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

// The real modem until the engine has written switchAt bytes, then the fuzz input.
class FuzzModem : public platform::serial::IDispatchParticipant {
public:
    FuzzModem(LoopbackPort& port, sim::modem::SimConfig cfg, std::size_t switchAt, const uint8_t* d, std::size_t n)
        : port_(port), real_(port, std::move(cfg)), switchAt_(switchAt), data_(d), size_(n) {}
    void poll(uint64_t now) override {
        if (!switched_) {
            real_.poll(now);
            // The real modem took what drained; count it through its transcript of commands.
            std::size_t sent = 0;
            for (const auto& c : real_.modem().transcript().commands) sent += c.size() + 1;
            if (sent >= switchAt_) switched_ = true;
            return;
        }
        port_.farSetReading(true);
        const auto in = port_.farTake();
        if (in.empty() || pos_ >= size_) return;
        const uint8_t ctl = data_[pos_++];
        port_.farSetCarrier((ctl & 0x80) != 0);
        const std::size_t len = std::min<std::size_t>(ctl & 0x3F, size_ - pos_);
        port_.farWrite(std::span(data_ + pos_, len));
        pos_ += len;
    }
    uint64_t nextDueMs(uint64_t now) const override { return switched_ ? UINT64_MAX : real_.nextDueMs(now); }

private:
    LoopbackPort& port_;
    sim::modem::LoopbackModem real_;
    std::size_t switchAt_;
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool switched_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static bool clockSet = [] {
        platform::setClock(std::make_shared<platform::VirtualClock>(0, 0));
        return true;
    }();
    (void)clockSet;
    sim::modem::SimConfig cfg;
    static const char* const lists[] = {"0,1", "0,1,2", "0,1,2.0", "0,1,1.0,2,2.0"};
    cfg.fclassList = lists[data[0] & 3];
    cfg.ringMs = 100;
    const std::size_t switchAt = static_cast<std::size_t>(data[1]) * 4;
    LoopbackPort port;
    PortDispatcher disp(port);
    FuzzModem modem(port, cfg, switchAt, data + 2, size - 2);
    disp.addParticipant(&modem);
    test::OneFaxJob notes;
    notes.file = apfFile();
    TC12Kelvane* rec = nullptr;
    if (fInitC12Kelvane(rec, "FUZZ", &disp, &notes) != ecOK) return 0;
    rec->headerLine = "$I $P/$N";
    fStartTransmit(*rec);
    disp.run([&] { return notes.finished; });
    if (!notes.finished || disp.triggerCount() != 0) std::abort();
    fDoneC12Kelvane(rec);
    return 0;
}
