/*
 * Computes motor ramps, slope tables and register codes from speeds, clocks and exposure, keeping
 * no state between calls. A ramp is a list of speeds; both table builders pass it through one
 * conversion that turns each speed into a scaled 16-bit period and sums the result. The multiplier
 * chosen from exposure and speed is a power of two, which lets that conversion apply it as a
 * shift.
 */
#include "scanner_access/chip/MotorTables.h"

#include <algorithm>

namespace k470::velkaro {

std::vector<float> rampUpTo(const std::vector<float>& speeds, float v) {
    std::vector<float> ramp;
    if (!speeds.empty()) {
        size_t last = 0;  // the first speed is copied even when none lies below v
        // Searching from the end finds the last speed below v even if the list is not sorted.
        // Speeds 100, 200, 300 with v = 250 give the ramp 100, 200, 250.
        for (size_t i = speeds.size(); i > 0; --i) {
            if (speeds[i - 1] < v) {
                last = i - 1;
                break;
            }
        }
        // One place stays reserved for v, so the ramp ends at the target speed even when the list
        // is cut.
        const size_t copied = std::min<size_t>(last + 1, kMaxRampSpeeds - 1);
        ramp.assign(speeds.begin(), speeds.begin() + static_cast<std::ptrdiff_t>(copied));
    }
    ramp.push_back(v);
    return ramp;
}

uint32_t log2Exact(uint32_t value) {
    uint32_t bits = 0;
    while (value > 1 && (value & 1) == 0) {
        value >>= 1;
        ++bits;
    }
    // A remainder other than 1 means the value was no power of two: 8 gives 3, while 12 stops at 3
    // and gives 0, which adds nothing to a shift.
    return value == 1 ? bits : 0;
}

namespace {

uint16_t slopeEntry(float speed, uint32_t shift, float pixelPeriod) {
    // Written as a negation so that NaN, as well as zero and negative speeds, gets the longest
    // period.
    if (!(speed > 0.0f)) return 0xFFFF;
    // Adding 0.5 rounds to the nearest period before the shift truncates. Speed 1000 with a pixel
    // period of 0.5 microseconds gives 2000 periods, and a shift of 2 makes that 500.
    const double periods = 1.0 / static_cast<double>(speed) / static_cast<double>(pixelPeriod) + 0.5;
    if (periods >= 4294967295.0) return 0xFFFF;
    const uint64_t value = static_cast<uint64_t>(periods) >> shift;
    return static_cast<uint16_t>(std::min<uint64_t>(value, 0xFFFF));
}

SlopeTable convert(const std::vector<float>& speeds, uint32_t length, uint32_t stepMode, uint32_t multiplier,
                   float pixelPeriod) {
    SlopeTable table;
    const uint32_t shift = log2Exact(stepMode) + log2Exact(multiplier);
    for (float s : speeds) table.entries.push_back(slopeEntry(s, shift, pixelPeriod));
    // An empty ramp is padded with the longest period; the padding counts towards the sum as well.
    const uint16_t last = table.entries.empty() ? 0xFFFF : table.entries.back();
    while (table.entries.size() < length) table.entries.push_back(last);
    for (uint16_t e : table.entries) table.sum += e;
    return table;
}

}  // namespace

SlopeTable slopeTable(const std::vector<float>& speeds, uint32_t stepMode, uint32_t multiplier, uint32_t granularity,
                      uint32_t minLength, float pixelPeriod) {
    uint32_t length = std::max<uint32_t>(static_cast<uint32_t>(speeds.size()), minLength);
    // Rounds up to whole blocks: 70 speeds with granularity 32 become 96 entries. Granularity 0
    // skips this and so cannot divide by zero.
    if (granularity > 1) length = (length + granularity - 1) / granularity * granularity;
    return convert(speeds, length, stepMode, multiplier, pixelPeriod);
}

SlopeTable resampledSlopeTable(const std::vector<float>& speeds, uint32_t stepMode, uint32_t multiplier,
                               float pixelPeriod) {
    if (speeds.size() <= kMaxResampledEntries)
        return convert(speeds, static_cast<uint32_t>(speeds.size()), stepMode, multiplier, pixelPeriod);
    const float r = static_cast<float>(kMaxResampledEntries) / static_cast<float>(speeds.size());
    // Starting at 1 selects the first speed, but can also select one more than 252 in total, which
    // the size check in the loop holds back.
    float sum = 1.0f;
    std::vector<float> kept;
    for (float s : speeds) {
        sum += r;
        if (sum >= 1.0f) {
            if (kept.size() < kMaxResampledEntries) kept.push_back(s);
            sum -= 1.0f;
        }
    }
    return convert(kept, static_cast<uint32_t>(kept.size()), stepMode, multiplier, pixelPeriod);
}

uint8_t stepModeCode(uint32_t stepMode) {
    if (stepMode <= 1) return 0;
    if (stepMode == 2) return 1;
    return 2;
}

uint32_t exposureMultiplier(float exposureSeconds, float speed, float longestExposure, float slowestSpeed) {
    uint32_t exposureFactor = 1;
    if (exposureSeconds > longestExposure) {
        exposureFactor = 32;
        for (uint32_t f : {2u, 4u, 8u, 16u}) {
            // The comparison is strict, so an exposure of exactly twice the longest takes 4, not
            // 2.
            if (exposureSeconds < longestExposure * static_cast<float>(f)) {
                exposureFactor = f;
                break;
            }
        }
    }
    uint32_t speedFactor = 1;
    if (speed < slowestSpeed) {
        speedFactor = 16;
        for (uint32_t f : {2u, 4u, 8u}) {
            if (speed * static_cast<float>(f) > slowestSpeed) {
                speedFactor = f;
                break;
            }
        }
    }
    // The larger factor satisfies both limits: an exposure three times too long needs 4, a speed a
    // fifth of the slowest needs 8, and the result is 8.
    return std::max(exposureFactor, speedFactor);
}

int multiplierCode(uint32_t multiplier) {
    switch (multiplier) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        // exposureMultiplier can return 16 or 32, which end up here, so callers have to expect -1.
        default: return -1;
    }
}

uint8_t clockCode(uint32_t controllerMhz, uint32_t systemMhz) {
    uint8_t systemPart = 2;
    switch (systemMhz) {
        case 12: systemPart = 0; break;
        case 30: systemPart = 4; break;
        case 48: systemPart = 6; break;
        case 60: systemPart = 8; break;
        default: break;
    }
    switch (controllerMhz) {
        case 12: return systemPart;
        case 24: return 0x10 | systemPart;
        case 30: return 0x20 | systemPart;
        case 40: return 0x50 | systemPart;
        case 48: return 0x30 | systemPart;
        case 60: return 0x40 | systemPart;
        // An unknown controller clock drops the system part too, whereas an unknown system clock
        // only falls back to 2. For comparison, 48 and 30 MHz give 0x30 | 4 = 0x34.
        default: return 0x20;
    }
}

uint8_t controllerClockSelect(uint32_t controllerMhz) {
    switch (controllerMhz) {
        case 24: return 0;
        case 30: return 1;
        case 40: return 2;
        case 48: return 3;
        default: return 1;
    }
}

uint32_t clocksPerPixel(uint8_t register06) {
    static constexpr uint32_t kClocks[8] = {12, 12, 8, 7, 6, 15, 18, 16};
    // The mask keeps the index within the eight entries; 0x80 selects entry 4, which is 6 clocks.
    return kClocks[(register06 >> 5) & 7];
}

uint16_t scanTimerUnits(uint16_t seconds) {
    const double factor = static_cast<double>(0.033333335f);
    // Adding just under 1 before truncating rounds up: 30 s gives 1 unit, 31 s gives 2 and 0 s
    // stays 0.
    const double units = static_cast<double>(seconds) * factor + 0.999999;
    return static_cast<uint16_t>(std::min(30.0, static_cast<double>(static_cast<uint32_t>(units))));
}

uint8_t afeGainCode(float gain) {
    // The lower bound on the gain also prevents division by zero. A gain of 2 gives 283 - 104 =
    // 179.
    const float g = std::max(gain, 0.735f);
    const float ratio = std::min(208.0f / g, 283.0f);
    return static_cast<uint8_t>(static_cast<int>(283.0f - ratio));
}

}  // namespace k470::velkaro
