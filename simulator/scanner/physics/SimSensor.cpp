#include "simulator/scanner/physics/SimSensor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace k470::sim {

SimSensor::SimSensor(SensorModel model) : model_(model), noise_(model.seed ^ 0x9E3779B9u) {
    std::mt19937 rng(model_.seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int c = 0; c < 3; ++c) {
        prnu_[c].resize(kPixels);
        dsnu_[c].resize(kPixels);
        for (int p = 0; p < kPixels; ++p) {
            const double spread = std::clamp(model_.prnuSigma * normal(rng), -0.03, 0.03);
            prnu_[c][p] = static_cast<float>(1.0 + spread);
            dsnu_[c][p] = static_cast<float>(model_.dsnuMax * uniform(rng));
        }
    }
    falloff_.resize(kPixels);
    for (int p = 0; p < kPixels; ++p) falloff_[p] = falloff(p);
}

double SimSensor::falloff(int p) const {
    const double u = (p - 5466.0) / 5400.0;
    return 1.0 - 0.10 * u * u;
}

uint16_t SimSensor::sample(int p, int c, double y, double exposureMs, double lamp, const BedView& bed,
                           uint8_t offsetCode, uint8_t gainCode) {
    double signal = 0.0;
    if (p >= 0 && p < kPixels) {
        if (p >= kActiveStart && p < kActiveEnd && lamp > 0.0) {
            const double row = y + (rowsSwapped_ ? -kRowOffset[c] : kRowOffset[c]) + ((p & 1) ? kStagger : 0.0);
            const Reflectance r = bed.at(p + 0.5, row);
            signal = model_.countsPerMs * exposureMs * lamp * model_.channelResponse[c] * r[c] * prnu_[c][p] *
                     falloff(p);
        }
        signal += dsnu_[c][p] + model_.darkCurrentPerMs * exposureMs;
    }
    if (model_.temporalNoiseSigma > 0.0) signal += model_.temporalNoiseSigma * normal_(noise_);
    const double pre = signal + model_.afeZeroLevel[c] - kOffsetStep * offsetCode;
    const double adc = std::round(gainOfCode(gainCode) * pre);
    return static_cast<uint16_t>(std::clamp(adc, 0.0, 65535.0));
}

namespace {

// Just below one half: for x from 0 to 65535, the truncation of x + this is std::round(x). A half
// (k + 0.5) sums to within a quarter step of k + 1 and rounds up to it; anything below a half stays
// below the next whole number, 0.5 - 2^-54 included (its sum 1 - 2^-53 is exact).
constexpr double kJustBelowHalf = 0.49999999999999994;

// std::round(x) clamped to the ADC's range, without a library call per sample. The clamp comes first
// (a NaN clamps to 0).
inline uint16_t adcOf(double x) {
    x = x > 0.0 ? x : 0.0;
    x = x < 65535.0 ? x : 65535.0;
    return static_cast<uint16_t>(static_cast<int32_t>(x + kJustBelowHalf));
}

using Double8 = double __attribute__((vector_size(64)));
using Float8 = float __attribute__((vector_size(32)));
using Int8 = int32_t __attribute__((vector_size(32)));
using Short8 = uint16_t __attribute__((vector_size(16)));

// The lit active pixels, eight at a time: the same arithmetic as sample(), each lane rounded as adcOf
// does. Written as vector code because the compiler keeps the selections as branches in a plain
// loop; built for 512- and 256-bit vectors too, which take the eight lanes in one or two goes.
// The bed is the even pixels' row and the odd pixels' row, each indexed from the first pixel, whose
// number is even or odd as `oddFirst` says.
__attribute__((target_clones("avx512f", "avx2", "default"))) void litSamples(
    int n, bool oddFirst, const float* even, const float* odd, const float* prnu, const double* fall,
    const float* dsnu, double light, double dark, double zero, double offset, double gain, uint16_t* out) {
    // Each lane of these holds the one value.
    const Double8 light8 = Double8{} + light, dark8 = Double8{} + dark, zero8 = Double8{} + zero,
                  offset8 = Double8{} + offset, gain8 = Double8{} + gain, none = Double8{},
                  top = Double8{} + 65535.0, half = Double8{} + kJustBelowHalf;
    // Lanes 0-7 pick from the even row, 8-15 from the odd one.
    const Int8 pick = oddFirst ? Int8{8, 1, 10, 3, 12, 5, 14, 7} : Int8{0, 9, 2, 11, 4, 13, 6, 15};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        Float8 e, o, pr, ds;
        Double8 fa;
        std::memcpy(&e, even + i, sizeof e);
        std::memcpy(&o, odd + i, sizeof o);
        const Float8 r = __builtin_shuffle(e, o, pick);
        std::memcpy(&pr, prnu + i, sizeof pr);
        std::memcpy(&ds, dsnu + i, sizeof ds);
        std::memcpy(&fa, fall + i, sizeof fa);
        Double8 x = gain8 * (light8 * __builtin_convertvector(r, Double8) * __builtin_convertvector(pr, Double8) * fa +
                             (__builtin_convertvector(ds, Double8) + dark8) + zero8 - offset8);
        x = x > none ? x : none;
        x = x < top ? x : top;
        const Short8 v = __builtin_convertvector(__builtin_convertvector(x + half, Int8), Short8);
        std::memcpy(out + i, &v, sizeof v);
    }
    for (; i < n; ++i) {
        const float r = ((i & 1) != oddFirst ? odd : even)[i];
        out[i] = adcOf(gain * (light * r * prnu[i] * fall[i] + (dsnu[i] + dark) + zero - offset));
    }
}

}  // namespace

void SimSensor::sampleLine(int first, int count, int c, double y, double exposureMs, double lamp, const BedView& bed,
                           uint8_t offsetCode, uint8_t gainCode, uint16_t* out) {
    if (count <= 0) return;
    const double light = model_.countsPerMs * exposureMs * lamp * model_.channelResponse[c];
    const double dark = model_.darkCurrentPerMs * exposureMs;
    const double zero = model_.afeZeroLevel[c];
    const double offset = kOffsetStep * offsetCode;
    const double gain = gainOfCode(gainCode);
    const float* prnu = prnu_[c].data();
    const float* dsnu = dsnu_[c].data();
    const double* fall = falloff_.data();
    const int lo = first, hi = first + count;
    uint16_t* span = out - lo;
    // The bed under the lit active pixels: the even pixels' row, and the odd pixels' row staggered
    // behind it, both indexed from the first lit pixel.
    const int a = std::clamp(lo, kActiveStart, kActiveEnd);
    const int b = std::clamp(hi, a, kActiveEnd);
    const bool lit = lamp > 0.0 && a < b;
    const float* even = nullptr;
    const float* odd = nullptr;
    if (lit) {
        const double row = y + (rowsSwapped_ ? -kRowOffset[c] : kRowOffset[c]);
        evenRow_.resize(size_t(b - a));
        oddRow_.resize(size_t(b - a));
        even = bed.line(row + 0.0, c, a, b - a, evenRow_.data());
        odd = bed.line(row + kStagger, c, a, b - a, oddRow_.data());
    }
    if (model_.temporalNoiseSigma > 0.0) {
        for (int p = lo; p < hi; ++p) {
            double signal = 0.0;
            if (p >= 0 && p < kPixels) {
                if (lit && p >= a && p < b) signal = light * ((p & 1) ? odd : even)[p - a] * prnu[p] * fall[p];
                signal += dsnu[p] + dark;
            }
            signal += model_.temporalNoiseSigma * normal_(noise_);
            span[p] = adcOf(gain * (signal + zero - offset));
        }
        return;
    }
    const int p0 = std::clamp(lo, 0, kPixels), p1 = std::clamp(hi, p0, kPixels);
    const uint16_t outside = adcOf(gain * (0.0 + zero - offset));
    for (int p = lo; p < p0; ++p) span[p] = outside;
    for (int p = p1; p < hi; ++p) span[p] = outside;
    const int d0 = lit ? a : p1, d1 = lit ? b : p1;
    for (int p = p0; p < d0; ++p) span[p] = adcOf(gain * (0.0 + (dsnu[p] + dark) + zero - offset));
    for (int p = d1; p < p1; ++p) span[p] = adcOf(gain * (0.0 + (dsnu[p] + dark) + zero - offset));
    // Indexed from the line's first lit pixel: a pointer moved before the buffer is undefined (and
    // null for an empty line).
    if (d0 < d1)
        litSamples(d1 - d0, (d0 & 1) != 0, even, odd, prnu + d0, fall + d0, dsnu + d0, light, dark, zero, offset, gain,
                   out + (d0 - lo));
}

}  // namespace k470::sim
