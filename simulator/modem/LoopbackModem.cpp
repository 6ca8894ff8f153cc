/*
 * Carries each poll between port and modem: line changes, due timers, received bytes, timers again
 * for anything those bytes made due at once, then output, carrier and reading state.
 */
#include "simulator/modem/LoopbackModem.h"

namespace k470::sim::modem {

void LoopbackModem::poll(uint64_t nowMs) {
    if (port_.dtr() != lastDtr_) {
        lastDtr_ = port_.dtr();
        modem_.onModemLines(lastDtr_, port_.rts());
    }
    modem_.onTimer(nowMs);
    const auto in = port_.farTake();
    if (!in.empty()) modem_.onBytes(in, nowMs);
    modem_.onTimer(nowMs);
    const auto out = modem_.takeOutput();
    if (!out.empty()) port_.farWrite(out);
    port_.farSetCarrier(modem_.dcd());
    port_.farSetReading(modem_.reading());
}

uint64_t LoopbackModem::nextDueMs(uint64_t) const { return modem_.nextTimerMs(); }

}  // namespace k470::sim::modem
