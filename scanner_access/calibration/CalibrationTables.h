#pragma once
// The per-model and per-unit data of the calibration: lamp rows, target whites, calibration
// exposures, the front-end types and presets, the reference-mark and light-box geometry, dark
// targets, line times and film shutter factors.

#include <array>
#include <cstdint>

namespace k470::velkaro::caltables {

struct LampRow {
    uint8_t defaultLumen;  // 0xFF: no lumen control
    uint8_t maximumLumen;
    float lampCheckExposure;  // ms
    float referenceExposure;  // ms
};
const LampRow& reflectiveLamp(uint32_t modelRow);
const LampRow& transparencyLamp(uint32_t unitRow);

// Target white, 8-bit scale, six per row (the first three are the targets, the next three the
// second targets). Transparency: table 0 or 1 (second-table flag), index timing mode x 10 + unit row.
const std::array<float, 6>& reflectiveTargetWhite(uint32_t modelRow);
const std::array<float, 6>& transparencyTargetWhite(bool second, uint32_t timingMode, uint32_t unitRow);

// Per-channel exposures of a lamp of kind 1 (reflective path), by model row.
const std::array<float, 3>& channelExposureRow(uint32_t modelRow);

// Calibration exposures in ms by resolution index; 0 marks a resolution the row does not scan.
const std::array<float, 14>& reflectiveExposure(uint32_t modelRow);
const std::array<float, 14>& transparencyExposure(bool second, uint32_t unitRow);

struct AfeType {
    float fullScale;
    float offsetSpan;
    uint8_t clampBits, offsetBits, gainBits;
};
const AfeType& afeType(uint32_t type);

struct AfePreset {
    uint8_t sign;  // 0 decide, 1 = +1, 255 = -1
    uint8_t clamp;
    uint8_t gain;
};
const AfePreset& afePreset(uint32_t modelRow);

struct ReferenceMarkRow {
    float calibrationOffset, searchLength, stripLength, xOffset, yOffset;  // mm
};
const ReferenceMarkRow& referenceMark(uint32_t modelRow);

struct LightBoxRow {
    float width, top, calibrationOffset, searchLength, xOffset, yOffset;  // mm
};
const LightBoxRow& lightBox(uint32_t unitRow);
// The light-box strip length of the transparency calibration, mm.
float lightBoxStripLength(uint32_t unitRow);

// Signed dark target T (x 256 + 512 is the target) by unit row, timing mode and channel.
int16_t darkTarget(uint32_t unitRow, uint32_t timingMode, int channel);

struct LineTimeRow {
    uint32_t pixelClock;  // Hz
    uint8_t clocksPerPixel;
};
LineTimeRow lineTime(uint32_t modelRow);
// Bytes per second of the interface: index 0, 1 (USB-1.X), 2 (USB-2.X).
uint32_t interfaceThroughput(uint32_t interfaceIndex);

const std::array<float, 3>& filmShutterFactors(uint32_t unitRow, uint32_t timingMode);

// Warm-up stable delta by resolution index, percent.
float warmUpStableDelta(uint32_t resolutionIndex);
// Shading sampling lines by resolution index.
uint32_t darkProfileLines(uint32_t resolutionIndex);
uint32_t brightProfileLines(uint32_t resolutionIndex);

}  // namespace k470::velkaro::caltables
