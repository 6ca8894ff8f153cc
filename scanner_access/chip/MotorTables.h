#pragma once
// Motor acceleration ramps and the slope tables the chip steps the motor by, and the other pieces of
// arithmetic the scan set-up derives its registers from. Pure functions, so each is checked alone.

#include <cstdint>
#include <vector>

namespace k470::velkaro {

// A ramp holds at most this many speeds (the engine's ramp arrays).
inline constexpr uint32_t kMaxRampSpeeds = 510;
// A resampled slope table (motor table 3) holds at most this many entries.
inline constexpr uint32_t kMaxResampledEntries = 252;

// The ramp of an acceleration entry up to speed v: the speeds from the first up to the last one
// below v, then v itself. The first speed is copied even when none is below v; an empty list gives
// v alone. Speeds beyond the ramp capacity are cut (only a registry table could hold that many).
std::vector<float> rampUpTo(const std::vector<float>& speeds, float v);

struct SlopeTable {
    std::vector<uint16_t> entries;  // padded to the table length
    uint64_t sum = 0;
    uint32_t length() const { return static_cast<uint32_t>(entries.size()); }
};

// Each speed becomes its step period in pixel periods, scaled down by the step mode and the
// multiplier (both powers of two), at most 65535; the table is at least minLength long, rounded up to
// a multiple of granularity and padded with its last entry.
SlopeTable slopeTable(const std::vector<float>& speeds, uint32_t stepMode, uint32_t multiplier, uint32_t granularity,
                      uint32_t minLength, float pixelPeriod);

// Motor table 3: a ramp of more than 252 speeds is thinned evenly to 252, then converted without
// padding.
SlopeTable resampledSlopeTable(const std::vector<float>& speeds, uint32_t stepMode, uint32_t multiplier,
                               float pixelPeriod);

// The register code of a step mode (1 -> 0, 2 -> 1, 3 and 4 -> 2).
uint8_t stepModeCode(uint32_t stepMode);

// log2 of a power of two (0 for anything that is not one above 1).
uint32_t log2Exact(uint32_t value);

// The multiplier Z that makes both the exposure fit 16 bits of pixel periods and the slowest step
// fit the motor tables: the larger of the exposure factor (1, 2, 4, 8, 16, else 32) and the speed
// factor (1, 2, 4, 8, else 16).
uint32_t exposureMultiplier(float exposureSeconds, float speed, float longestExposure, float slowestSpeed);

// The code of the multiplier for register 0x1C bits 0-1 (1, 2, 4, 8 -> 0 to 3); -1 for any other.
int multiplierCode(uint32_t multiplier);

// Clock code for control index 0x10 from the controller clock A and the system clock B (MHz).
uint8_t clockCode(uint32_t controllerMhz, uint32_t systemMhz);

// Register 0x09 bits 4-5 for a controller clock (24 MHz 0, 30 MHz 1, 40 MHz 2, 48 MHz 3, other 1).
uint8_t controllerClockSelect(uint32_t controllerMhz);

// Clocks per pixel by register 0x06 bits 5-7.
uint32_t clocksPerPixel(uint8_t register06);

// Scan-timer units of a number of seconds (the factor is 1/30 in single precision, so from 600 s up
// the exact multiples of 30 give one unit more), at most 30.
uint16_t scanTimerUnits(uint16_t seconds);

// The AFE gain code of a gain value: 283 - min(208 / max(g, 0.735), 283), truncated.
uint8_t afeGainCode(float gain);

}  // namespace k470::velkaro
