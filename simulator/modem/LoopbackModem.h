#pragma once
// The simulated modem on the far end of a loopback port, as a participant of the port dispatcher's
// loop: its delays run on the same (virtual) clock as the engine's timers.

#include "platform/serial/LoopbackPort.h"
#include "platform/serial/PortDispatcher.h"
#include "simulator/modem/SimModem.h"

namespace k470::sim::modem {

class LoopbackModem final : public platform::serial::IDispatchParticipant {
public:
    LoopbackModem(platform::serial::LoopbackPort& port, SimConfig cfg) : port_(port), modem_(std::move(cfg)) {}

    void poll(uint64_t nowMs) override;
    uint64_t nextDueMs(uint64_t nowMs) const override;
    SimModem& modem() { return modem_; }

private:
    platform::serial::LoopbackPort& port_;
    SimModem modem_;
    bool lastDtr_ = false;
};

}  // namespace k470::sim::modem
