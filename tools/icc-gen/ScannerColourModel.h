#pragma once
// The colour model of the scanner's sensor as the profiles describe it: each colour filter lets some
// light of the other two colours through (crosstalk), which makes raw scans look washed out, and the
// sensor's linear response is encoded with gamma 2.2 before it reaches the engine.
//
//   sensor_linear = C * srgb_linear,  C = own on the diagonal, other elsewhere (rows sum to 1)
//   scanner_code  = 255 * sensor_linear ^ (1 / 2.2)
//
// Rows summing to 1 keep white white and grey grey. The neutral profiles undo exactly this crosstalk,
// so a patch comes back as its sRGB value; the vivid profiles assume stronger crosstalk and so give
// more saturated colours. The simulated scanner mixes its channels with kSensorCrosstalk.

#include <array>
#include <cmath>
#include <cstdint>

namespace k470::iccgen {

struct Crosstalk {
    double own;
    double other;
};

inline constexpr Crosstalk kSensorCrosstalk{0.80, 0.10};
inline constexpr Crosstalk kVividCrosstalk{0.70, 0.15};
inline constexpr double kSensorGamma = 2.2;

inline double srgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The 8-bit code the scanner delivers for an sRGB patch (0..255 per channel).
inline std::array<uint8_t, 3> scannerCodeForSrgb(const std::array<uint8_t, 3>& srgb,
                                                 Crosstalk c = kSensorCrosstalk) {
    double lin[3];
    for (int i = 0; i < 3; ++i) lin[i] = srgbToLinear(srgb[i] / 255.0);
    std::array<uint8_t, 3> out{};
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int j = 0; j < 3; ++j) s += (i == j ? c.own : c.other) * lin[j];
        out[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(s, 1.0 / kSensorGamma)));
    }
    return out;
}

}  // namespace k470::iccgen
