#pragma once
// The colour model of the scanner as the profiles describe it. With the identity gamma tables the
// engine loads, the scanner delivers calibrated linear reflectance per channel, its filters matching
// the sRGB primaries (so does the simulated scanner: document colours are read as sRGB and sensed as
// linear light, and shading calibration evens out the channels):
//
//   scanner_linear = C * srgb_linear,  C = own on the diagonal, other elsewhere (rows sum to 1)
//   scanner_code   = full scale * scanner_linear ^ (1 / gamma)
//
// The neutral profiles describe the scanner as it is (no crosstalk, gamma 1), so a patch comes back as
// its sRGB value. The vivid profiles assume some crosstalk between the filters and undo it, which
// gives more saturated colours. Rows summing to 1 keep white white and grey grey in both.

#include <array>
#include <cmath>
#include <cstdint>

namespace k470::iccgen {

struct Crosstalk {
    double own;
    double other;
};

inline constexpr Crosstalk kSensorCrosstalk{1.0, 0.0};
inline constexpr Crosstalk kVividCrosstalk{0.90, 0.05};
inline constexpr double kSensorGamma = 1.0;

inline double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// The code the scanner delivers for an sRGB patch (0..255 per channel), at full scale 255 or 65535.
template <typename Sample = uint8_t>
std::array<Sample, 3> scannerCodeForSrgb(const std::array<uint8_t, 3>& srgb, Crosstalk c = kSensorCrosstalk) {
    constexpr double fullScale = sizeof(Sample) == 1 ? 255.0 : 65535.0;
    double lin[3];
    for (int i = 0; i < 3; ++i) lin[i] = srgbToLinear(srgb[i] / 255.0);
    std::array<Sample, 3> out{};
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int j = 0; j < 3; ++j) s += (i == j ? c.own : c.other) * lin[j];
        out[i] = static_cast<Sample>(std::lround(fullScale * std::pow(s, 1.0 / kSensorGamma)));
    }
    return out;
}

}  // namespace k470::iccgen
