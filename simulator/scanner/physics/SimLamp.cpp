/*
 * Models lamp output over time from register writes and the caller's clock. advance() brings the
 * heat up to the given time under the state last seen, and both register03Written and level call
 * it before they look at the lamp afresh.
 */
#include "simulator/scanner/physics/SimLamp.h"

#include <algorithm>
#include <cmath>

namespace k470::sim {

using namespace velkaro;

void SimLamp::register03Written(uint8_t value, uint8_t register05, uint64_t nowUs) {
    // Must precede the register change, so the time gone by is heated or cooled under the old
    // state.
    advance(nowUs);
    register03_ = value;
    if (value & kLampTimerOn) {
        static constexpr uint64_t kMultipliers[4] = {1, 2, 4, 4};
        const int multiplier = (register05 & kSensorLampTimerMultiplier) >> kSensorLampTimerMultiplierShift;
        // A timer value of 5 with multiplier code 1 gives 10 minutes; a value of 0 means no
        // auto-off.
        const uint64_t minutes = uint64_t(value & kLampTimerValue) * kMultipliers[multiplier];
        timerStartUs_ = nowUs;
        timerLengthUs_ = minutes * 60'000'000ull;
    } else {
        timerLengthUs_ = 0;
    }
    litBefore_ = lit(nowUs);
}

bool SimLamp::lit(uint64_t nowUs) const {
    if (fault_ == Fault::NeverLights) return false;
    if (!(register03_ & kLampPower) || (transparencySelected() && !transparencyFitted_)) return false;
    if (timerLengthUs_ != 0 && nowUs - timerStartUs_ >= timerLengthUs_) return false;
    return true;
}

void SimLamp::advance(uint64_t nowUs) {
    if (nowUs <= lastUpdateUs_) {
        lastUpdateUs_ = std::max(lastUpdateUs_, nowUs);
        return;
    }
    const double dt = double(nowUs - lastUpdateUs_) / 1e6;
    // The lamp state between two looks is taken as it was at the first: the register writes that
    // change it all come through register03Written, which advances first.
    if (litBefore_)
        heat_ = 1.0 - (1.0 - heat_) * std::exp(-dt / kWarmSeconds);
    else
        heat_ = heat_ * std::exp(-dt / kCoolSeconds);
    lastUpdateUs_ = nowUs;
    litBefore_ = lit(nowUs);
}

double SimLamp::level(uint64_t nowUs) {
    advance(nowUs);
    // Looked at again because advance returns early when no time has passed, and a fault may have
    // been set since.
    litBefore_ = lit(nowUs);
    if (!litBefore_) return 0.0;
    double l = kColdLevel + (1.0 - kColdLevel) * heat_;
    if (fault_ == Fault::Weak) l *= 0.3;
    // Swings between 0.70 and 1.0 of the light, seven times a second.
    if (fault_ == Fault::Flicker) l *= 0.85 + 0.15 * std::sin(double(nowUs) / 1e6 * 2.0 * 3.141592653589793 * 7.0);
    return l;
}

// Heat, clock, fault and fitted unit survive.
void SimLamp::reset() {
    register03_ = 0;
    timerLengthUs_ = 0;
    litBefore_ = false;
}

}  // namespace k470::sim
