#include "simulator/scanner/physics/SimSensor.h"

#include <algorithm>
#include <cmath>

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

// std::round(x) clamped to the ADC's range, without a library call per sample: x - trunc(x) is
// exact, so the halfway test matches round's (halves away from zero).
// Done in doubles alone (2^52 added and taken away leaves the nearest whole number), on two samples at
// a time: the compiler keeps the selections below as branches in a plain loop, and as vector code here.
using Double2 = double __attribute__((vector_size(16)));

inline Double2 roundedAdc(Double2 x) {
    const Double2 none{0.0, 0.0}, one{1.0, 1.0}, half{0.5, 0.5}, top{65535.0, 65535.0};
    const Double2 wholeOnly{4503599627370496.0, 4503599627370496.0};  // 2^52: no fraction bits left
    x = x > none ? x : none;
    x = x < top ? x : top;
    const Double2 nearest = (x + wholeOnly) - wholeOnly;
    const Double2 whole = nearest - (nearest > x ? one : none);  // trunc(x), x >= 0
    return whole + (x - whole >= half ? one : none);
}

inline double roundedAdc(double x) { return roundedAdc(Double2{x, x})[0]; }

inline uint16_t adcOf(double x) { return static_cast<uint16_t>(static_cast<int32_t>(roundedAdc(x))); }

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
    // behind it.
    const int a = std::clamp(lo, kActiveStart, kActiveEnd);
    const int b = std::clamp(hi, a, kActiveEnd);
    const bool lit = lamp > 0.0 && a < b;
    const float* even = nullptr;
    const float* odd = nullptr;
    if (lit) {
        const double row = y + (rowsSwapped_ ? -kRowOffset[c] : kRowOffset[c]);
        evenRow_.resize(size_t(b - a));
        oddRow_.resize(size_t(b - a));
        even = bed.line(row + 0.0, c, a, b - a, evenRow_.data()) - a;
        odd = bed.line(row + kStagger, c, a, b - a, oddRow_.data()) - a;
    }
    if (model_.temporalNoiseSigma > 0.0) {
        for (int p = lo; p < hi; ++p) {
            double signal = 0.0;
            if (p >= 0 && p < kPixels) {
                if (lit && p >= a && p < b) signal = light * ((p & 1) ? odd : even)[p] * prnu[p] * fall[p];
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
    auto one = [&](int p) {
        return roundedAdc(gain * (light * ((p & 1) ? odd : even)[p] * prnu[p] * fall[p] + (dsnu[p] + dark) + zero - offset));
    };
    volts_.resize(size_t(d1 - d0));
    // Indexed from the line's first lit pixel: a pointer moved before the buffer is undefined (and
    // null for an empty line).
    double* v = volts_.data();
    int p = d0;
    if (p < d1 && (p & 1)) v[p - d0] = one(p), ++p;
    // An even pixel and its odd neighbour at a time, in vector code.
    const Double2 light2{light, light}, dark2{dark, dark}, zero2{zero, zero}, offset2{offset, offset},
        gain2{gain, gain};
    for (; p + 1 < d1; p += 2) {
        const Double2 rr{even[p], odd[p + 1]}, pr{prnu[p], prnu[p + 1]}, fa{fall[p], fall[p + 1]},
            ds{dsnu[p], dsnu[p + 1]};
        const Double2 x = roundedAdc(gain2 * (light2 * rr * pr * fa + (ds + dark2) + zero2 - offset2));
        v[p - d0] = x[0];
        v[p + 1 - d0] = x[1];
    }
    if (p < d1) v[p - d0] = one(p);
    for (p = d0; p < d1; ++p) span[p] = static_cast<uint16_t>(static_cast<int32_t>(v[p - d0]));
}

}  // namespace k470::sim
