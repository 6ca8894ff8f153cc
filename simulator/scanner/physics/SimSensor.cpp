#include "simulator/scanner/physics/SimSensor.h"

#include "common/image/LaneLevelChoice.h"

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
        response_[c].resize(kPixels);
        for (int p = 0; p < kPixels; ++p) {
            const double spread = std::clamp(model_.prnuSigma * normal(rng), -0.03, 0.03);
            prnu_[c][p] = static_cast<float>(1.0 + spread);
            dsnu_[c][p] = static_cast<float>(model_.dsnuMax * uniform(rng));
            response_[c][p] = static_cast<float>(prnu_[c][p] * falloff(p));
        }
    }
}

double SimSensor::falloff(int p) const {
    const double u = (p - 5466.0) / 5400.0;
    return 1.0 - 0.10 * u * u;
}

const SimSensor::Levels& SimSensor::levels(int c, double exposureMs, uint8_t offsetCode, uint8_t gainCode) {
    Levels& l = levels_[size_t(c)];
    if (l.exposureMs == exposureMs && l.offsetCode == offsetCode && l.gainCode == gainCode && !l.dark.empty()) return l;
    l.exposureMs = exposureMs;
    l.offsetCode = offsetCode;
    l.gainCode = gainCode;
    const double gain = gainOfCode(gainCode);
    const double front = model_.afeZeroLevel[size_t(c)] - kOffsetStep * offsetCode;
    const double dark = model_.darkCurrentPerMs * exposureMs;
    l.dark.resize(kPixels);
    for (int p = 0; p < kPixels; ++p) l.dark[size_t(p)] = static_cast<float>(gain * (dsnu_[c][p] + dark + front));
    l.outside = static_cast<float>(gain * front);
    return l;
}

float SimSensor::lightAfterGain(int c, double exposureMs, double lamp, uint8_t gainCode) const {
    return static_cast<float>(gainOfCode(gainCode) * model_.countsPerMs * exposureMs * lamp *
                              model_.channelResponse[size_t(c)]);
}

namespace {

// The ADC's count of a level: clamped to its range first (a NaN to 0), then halves up. Below 65536
// a float keeps eight bits after the point, so adding the half is exact.
inline uint16_t adcOf(float x) {
    x = x > 0.0f ? x : 0.0f;
    x = x < 65535.0f ? x : 65535.0f;
    return static_cast<uint16_t>(static_cast<int32_t>(x + 0.5f));
}

// The level of a lit pixel. Every path computes it in this order, and this file is built without
// fused multiply-adds, so the line paths give what sample() gives to the bit.
inline float litLevel(float light, float r, float response, float dark) { return light * r * response + dark; }

}  // namespace

uint16_t SimSensor::sample(int p, int c, double y, double exposureMs, double lamp, const BedView& bed,
                           uint8_t offsetCode, uint8_t gainCode) {
    const Levels& l = levels(c, exposureMs, offsetCode, gainCode);
    float x = l.outside;
    if (p >= 0 && p < kPixels) {
        x = l.dark[size_t(p)];
        if (p >= kActiveStart && p < kActiveEnd && lamp > 0.0) {
            const double row = y + (rowsSwapped_ ? -kRowOffset[c] : kRowOffset[c]) + ((p & 1) ? kStagger : 0.0);
            const Reflectance r = bed.at(p + 0.5, row);
            x = litLevel(lightAfterGain(c, exposureMs, lamp, gainCode), r[size_t(c)], response_[c][size_t(p)], x);
        }
    }
    if (model_.temporalNoiseSigma > 0.0)
        x += static_cast<float>(gainOfCode(gainCode) * model_.temporalNoiseSigma * normal_(noise_));
    return adcOf(x);
}

// The lanes for three processor levels, chosen once at the first use. The compiler's own clones of
// one sixteen-lane loop left the 256-bit and baseline builds selecting and converting lane by lane
// (0.85-0.95 ns a pixel against 0.22 for AVX2 lanes of its own).
namespace {
#define K470_LANES "simulator/scanner/physics/SimSensorLanes.inc"
#include "common/image/LaneLevels.inc"
}  // namespace

std::vector<std::pair<std::string, LitLanes>> litLanesThisMachineRuns() {
    return image::laneLevelsThisMachineRuns<LitLanes>(v4::litSamples, v3::litSamples, baseline::litSamples);
}

namespace {

void litSamples(int n, bool oddFirst, const float* even, const float* odd, const float* response, const float* dark,
                float light, uint16_t* out) {
    static const LitLanes lanes = litLanesThisMachineRuns().front().second;
    lanes(n, oddFirst, even, odd, response, dark, light, out);
}

}  // namespace

void SimSensor::sampleLine(int first, int count, int c, double y, double exposureMs, double lamp, const BedView& bed,
                           uint8_t offsetCode, uint8_t gainCode, uint16_t* out) {
    if (count <= 0) return;
    const Levels& l = levels(c, exposureMs, offsetCode, gainCode);
    const float light = lightAfterGain(c, exposureMs, lamp, gainCode);
    const float* response = response_[c].data();
    const float* dark = l.dark.data();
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
        const double noiseAfterGain = gainOfCode(gainCode) * model_.temporalNoiseSigma;
        for (int p = lo; p < hi; ++p) {
            float x = l.outside;
            if (p >= 0 && p < kPixels) {
                x = dark[p];
                if (lit && p >= a && p < b) x = litLevel(light, ((p & 1) ? odd : even)[p - a], response[p], x);
            }
            x += static_cast<float>(noiseAfterGain * normal_(noise_));
            span[p] = adcOf(x);
        }
        return;
    }
    const int p0 = std::clamp(lo, 0, kPixels), p1 = std::clamp(hi, p0, kPixels);
    const uint16_t outside = adcOf(l.outside);
    for (int p = lo; p < p0; ++p) span[p] = outside;
    for (int p = p1; p < hi; ++p) span[p] = outside;
    const int d0 = lit ? a : p1, d1 = lit ? b : p1;
    for (int p = p0; p < d0; ++p) span[p] = adcOf(dark[p]);
    for (int p = d1; p < p1; ++p) span[p] = adcOf(dark[p]);
    // Indexed from the line's first lit pixel: a pointer moved before the buffer is undefined (and
    // null for an empty line).
    if (d0 < d1) litSamples(d1 - d0, (d0 & 1) != 0, even, odd, response + d0, dark + d0, light, out + (d0 - lo));
}

}  // namespace k470::sim
