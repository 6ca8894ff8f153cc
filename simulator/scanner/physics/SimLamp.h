#pragma once
// The simulated K470's lamp: lit by register 0x03 (power bit 4, reflective lamp selected by bit 5
// clear) until its auto-off timer runs out; a thermal state that warms over tens of seconds and
// cools slowly, and faults (never lights, weak, flicker).

#include <cstdint>

#include "scanner_access/usb/ChipRegisters.h"

namespace k470::sim {

class SimLamp {
public:
    enum class Fault : uint8_t { None, NeverLights, Weak, Flicker };

    // Project's own data: the lamp warms with a 15 s time constant and cools with 90 s; a cold lamp
    // gives 40 % of its light.
    static constexpr double kWarmSeconds = 15.0;
    static constexpr double kCoolSeconds = 90.0;
    static constexpr double kColdLevel = 0.40;

    // A write of register 0x03 at time nowUs; register05 holds the timer multiplier.
    void register03Written(uint8_t value, uint8_t register05, uint64_t nowUs);
    // Whether the lamp burns at nowUs (timer expiry included).
    bool lit(uint64_t nowUs) const;
    // The light level at nowUs (0 when off): 0.40 + 0.60 h while lit, times the fault's factor.
    double level(uint64_t nowUs);
    double temperature() const { return heat_; }

    void setFault(Fault fault) { fault_ = fault; }
    // With a transparency unit fitted, bit 5 of register 0x03 selects its lamp, which lights as the
    // reflective one does (same thermal state); without one that selection stays dark.
    void setTransparencyLampFitted(bool fitted) { transparencyFitted_ = fitted; }
    bool transparencySelected() const { return (register03_ & velkaro::kLampSelectSecond) != 0; }
    Fault fault() const { return fault_; }
    void reset();

    // State kept across library loads.
    double heat_ = 0.0;
    uint64_t lastUpdateUs_ = 0;

private:
    void advance(uint64_t nowUs);

    uint8_t register03_ = 0;
    uint64_t timerStartUs_ = 0;
    uint64_t timerLengthUs_ = 0;  // 0: no auto-off
    bool litBefore_ = false;
    Fault fault_ = Fault::None;
    bool transparencyFitted_ = false;
};

}  // namespace k470::sim
