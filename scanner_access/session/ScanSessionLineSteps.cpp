// The session's software line steps: shading, gamma, gap recovery, smoothing, and the gamma curves.

#include "scanner_access/session/ScanSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace k470::velkaro {

namespace {

// The tone-correction points; the input and output copies hold the same values.
constexpr float kTonePoints[3][24] = {
    {4.2f,  4.9f,  5.7f,  6.9f,  8.6f,  10.2f,  12.8f,  14.8f,  18.5f,  22.9f,  28.0f,  35.5f,
     39.8f, 44.1f, 55.1f, 69.0f, 88.3f, 111.4f, 138.9f, 149.8f, 179.9f, 226.2f, 250.0f, 254.0f},
    {4.2f,  4.9f,  5.7f,  6.9f,  8.5f,  9.9f,   12.7f,  14.9f,  18.5f,  23.0f,  27.4f,  35.3f,
     39.7f, 43.2f, 54.2f, 68.5f, 86.3f, 109.6f, 136.3f, 150.1f, 176.7f, 224.6f, 248.0f, 254.0f},
    {4.3f,  4.9f,  5.8f,  7.0f,  8.6f,  10.1f,  12.9f,  15.1f,  18.8f,  23.2f,  27.4f,  35.0f,
     39.4f, 43.1f, 53.8f, 68.5f, 85.2f, 109.1f, 134.5f, 151.7f, 171.7f, 218.3f, 240.0f, 254.0f},
};

// Calls f(channel, sample index) for every sample of the treated channels of n lines.
template <typename F>
void forTreatedSamples(const ScanSession& s, uint32_t p, uint32_t n, F&& f) {
    const uint32_t mono = std::min<uint32_t>(s.settings.Mono_Scan_Channel, 2);
    if (!s.colour) {
        for (size_t i = 0; i < size_t{p} * n; ++i) f(mono, i, static_cast<uint32_t>(i % p));
        return;
    }
    for (uint32_t l = 0; l < n; ++l) {
        const size_t base = size_t{l} * 3 * p;
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t x = 0; x < p; ++x) {
                const size_t i = s.planeOrder ? base + size_t{c} * p + x : base + size_t{x} * 3 + c;
                f(c, i, x);
            }
    }
}

}  // namespace

void ScanSession::SoftShading(uint32_t p, uint32_t n, uint8_t* buffer) {
    const bool wide = depth > 8;
    forTreatedSamples(*this, p, n, [&](uint32_t c, size_t i, uint32_t x) {
        const size_t e = size_t{c} * kCalibrationPixels + x;
        uint32_t dark = darkProfile[e];
        const float w = whiteCoefficients[e];
        if (wide) {
            auto* s = reinterpret_cast<uint16_t*>(buffer) + i;
            const uint32_t v = *s - std::min<uint32_t>(*s, dark);
            const double r = std::trunc(v * double{w} + 0.5);
            *s = static_cast<uint16_t>(std::min(65535.0, r));
        } else {
            dark /= 256;
            const uint32_t v = buffer[i] - std::min<uint32_t>(buffer[i], dark);
            const double r = std::trunc(v * double{w} + 0.5);
            buffer[i] = static_cast<uint8_t>(std::min(255.0, r));
        }
    });
}

void ScanSession::SoftGamma(uint32_t p, uint32_t n, uint8_t* buffer) {
    const bool wide = depth > 8;
    forTreatedSamples(*this, p, n, [&](uint32_t c, size_t i, uint32_t) {
        const uint16_t* curve = gammaCurve(static_cast<int>(c));
        if (wide) {
            auto* s = reinterpret_cast<uint16_t*>(buffer) + i;
            *s = curve[*s];
        } else {
            buffer[i] = static_cast<uint8_t>(curve[buffer[i] * 256u] >> 8);
        }
    });
}

uint32_t ScanSession::lineStartSensorPixel() const { return leftStart; }

void ScanSession::RecoverSensorGap(uint32_t p, uint32_t n, uint8_t* buffer) {
    if (sensorKind != 1) return;
    // A segmented sensor keeps its segment length and first joint where a CCD keeps its
    // sub-sampling values.
    const SensorProfile& sensor = sensorProfile(sensorRow);
    const uint32_t samplesPerPixel = (colour && !planeOrder) ? 3 : 1;
    const uint32_t rowsPerLine = (colour && planeOrder) ? 3 : 1;
    LineTools::RecoverGaps(sensor.subSamplingLimit, sensor.fastSubSampling, lineStartSensorPixel(), p, n * rowsPerLine,
                           samplesPerPixel, buffer, gapScratch.data());
}

namespace {

// The smoothing weights are floats whose every bit lies at or above 2^-28, and the samples are whole
// numbers below 2^16: each weighted sum is a whole number of 2^-28 steps below 2^17, which a double
// holds exactly. The sums are therefore taken as 64-bit counts of those steps, in any order, and give
// the very values the double arithmetic gives. Each set of weights sums to exactly one, so no sum
// rounds above the samples' top and none needs capping.
constexpr double kWeightScale = 268435456.0;  // 2^28
constexpr int64_t kHalfStep = int64_t{1} << 27;
constexpr int64_t stepsOf(float w) { return static_cast<int64_t>(double{w} * kWeightScale); }
constexpr bool exactInSteps(const float (&w)[4]) {
    for (const float v : w)
        if (v < 0.0f || double(stepsOf(v)) != double{v} * kWeightScale) return false;
    return stepsOf(w[0]) + 2 * stepsOf(w[1]) + 2 * stepsOf(w[2]) + 4 * stepsOf(w[3]) == int64_t{1} << 28;
}
constexpr float kPlainWeights[4] = {0.616f, 0.056f, 0.056f, 0.04f};  // centre, left/right, above/below, corners
constexpr float kStaggerWeights[4] = {0.364f, 0.182f, 0.068f, 0.034f};
static_assert(exactInSteps(kPlainWeights) && exactInSteps(kStaggerWeights));

// In place, the chain of upper-left neighbours along a line is cut into this many segments, each run
// from a guessed first neighbour, side by side.
constexpr size_t kChainSegments = 4;

// out[x] = (sums[x] + w3 * out[x - 1]) >> 28 for x in [from, to), every value depending on the one
// before it. The chain is cut into segments run side by side, each from a guess of the value before
// it. A guess is checked once the segment before it is final, and where it was wrong its segment is
// worked again from the true value until a value agrees with the one already there: from a common
// value the two chains are the same. A wrong guess weighs only w3 (under a twentieth) in the next
// value, so the chains meet within a few samples.
template <typename T, size_t Spp>
void upperLeftChain(uint64_t w3, const uint64_t* sums, size_t from, size_t to, T* out) {
    const size_t length = (to - from) / kChainSegments;
    size_t start[kChainSegments];
    T carried[kChainSegments], guessed[kChainSegments];
    for (size_t s = 0; s < kChainSegments; ++s) {
        start[s] = from + s * length;
        // Without its written neighbour, the value before a segment is a fair guess of itself.
        guessed[s] = carried[s] = s == 0 ? out[(from - 1) * Spp] : static_cast<T>(sums[start[s] - 1] >> 28);
    }
    for (size_t i = 0; i < length; ++i)
        for (size_t s = 0; s < kChainSegments; ++s) {
            const size_t x = start[s] + i;
            carried[s] = static_cast<T>((sums[x] + w3 * carried[s]) >> 28);
            out[x * Spp] = carried[s];
        }
    for (size_t s = 1; s < kChainSegments; ++s) {
        T before = out[(start[s] - 1) * Spp];
        if (before == guessed[s]) continue;
        for (size_t x = start[s]; x < start[s] + length; ++x) {
            const T value = static_cast<T>((sums[x] + w3 * before) >> 28);
            if (value == out[x * Spp]) break;
            out[x * Spp] = before = value;
        }
    }
    T before = out[(start[kChainSegments - 1] + length - 1) * Spp];
    if (length == 0) before = out[(from - 1) * Spp];
    for (size_t x = from + kChainSegments * length; x < to; ++x)
        out[x * Spp] = before = static_cast<T>((sums[x] + w3 * before) >> 28);
}

// One line of channel k, Spp samples a pixel. Into a separate output every sum is known at once. In
// place (line art), each output line lies over the line above the one it reads and is written left
// to right, so a pixel's upper-left neighbour is the value already written: every other term is
// summed first, and the written neighbours are added along the line.
template <typename T, size_t Spp, bool InPlace>
void smoothLine(const uint32_t* w, size_t p, size_t k, const T* above, const T* mid, const T* below, T* out,
                uint64_t* sums) {
    constexpr size_t spp = Spp;
    const size_t last = (p - 1) * spp + k;
    const uint64_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    const T first = mid[k], lastValue = mid[last];
    for (size_t x = 1; x + 1 < p; ++x) {
        const size_t c = x * spp + k;
        // Half a step is added for the rounding.
        const uint64_t rest = w0 * mid[c] + w1 * (uint32_t{mid[c - spp]} + mid[c + spp]) +
                              w2 * (uint32_t{above[c]} + below[c]) +
                              w3 * (uint32_t{above[c + spp]} + below[c - spp] + below[c + spp]) + kHalfStep;
        if constexpr (InPlace)
            sums[x] = rest;
        else
            out[c] = static_cast<T>((rest + w3 * above[c - spp]) >> 28);
    }
    out[k] = first;
    if constexpr (InPlace)
        if (p > 2) upperLeftChain<T, Spp>(w3, sums, 1, p - 1, out + k);
    out[last] = lastValue;
}

template <typename T, size_t Spp, bool InPlace>
void smoothLinesOf(const uint32_t* w, uint32_t p, uint32_t n, const T* input, T* output) {
    const size_t lineSamples = size_t{p} * Spp;
    std::vector<uint64_t> sums(InPlace ? p : 0);
    for (uint32_t j = 0; j < n; ++j) {
        const T* above = input + j * lineSamples;
        for (size_t k = 0; k < Spp; ++k)
            smoothLine<T, Spp, InPlace>(w, p, k, above, above + lineSamples, above + 2 * lineSamples,
                                        output + j * lineSamples, sums.data());
    }
}

template <typename T>
void smoothLinesOf(const uint32_t* w, uint32_t p, uint32_t n, bool colour, const T* input, T* output) {
    const bool inPlace = static_cast<const void*>(input) == static_cast<const void*>(output);
    if (colour)
        inPlace ? smoothLinesOf<T, 3, true>(w, p, n, input, output)
                : smoothLinesOf<T, 3, false>(w, p, n, input, output);
    else
        inPlace ? smoothLinesOf<T, 1, true>(w, p, n, input, output)
                : smoothLinesOf<T, 1, false>(w, p, n, input, output);
}

}  // namespace

void ScanSession::SmoothLines(uint32_t p, uint32_t n, const uint8_t* input, uint8_t* output) {
    if (p == 0) return;
    const SensorProfile& sensor = sensorProfile(sensorRow);
    const double optical = modelProfile(modelRow).opticalResolution;
    const bool stagger = sensorKind == 0 && xResolution != 0 && sensor.subSamplingLimit > optical / xResolution;
    const float* weights = stagger ? kStaggerWeights : kPlainWeights;
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = static_cast<uint32_t>(stepsOf(weights[i]));
    if (depth > 8)
        smoothLinesOf(w, p, n, colour, reinterpret_cast<const uint16_t*>(input), reinterpret_cast<uint16_t*>(output));
    else
        smoothLinesOf(w, p, n, colour, input, output);
}

void ScanSession::BuildGammaCurves() {
    // The channels mostly share one gamma: its curve (65,536 powers) is worked out once and copied.
    for (int c = 0; c < 3; ++c) {
        int same = 0;
        while (same < c && settings.Gamma_Curve_Index[same] != settings.Gamma_Curve_Index[c]) ++same;
        if (same < c)
            std::memcpy(gammaCurve(c), gammaCurve(same), 65536 * 2);
        else
            LineTools::GammaCurve(settings.Gamma_Curve_Index[c], gammaCurve(c));
    }
    for (int c = 0; c < 3; ++c) {
        uint16_t* curve = gammaCurve(c);
        if (!settings.Gamma_Correct_True) continue;
        float xs[26], ys[26];
        xs[0] = ys[0] = 0.0f;
        for (int k = 1; k <= 24; ++k) xs[k] = ys[k] = 256.0f * kTonePoints[c][k - 1];
        xs[25] = ys[25] = 65535.0f;
        for (int k = 0; k < 25; ++k) {
            const float m = (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
            for (auto e = static_cast<int32_t>(std::trunc(xs[k] + 0.999999)); e < xs[k + 1]; ++e)
                curve[e] = static_cast<uint16_t>(std::trunc(std::min(65535.0f, (e - xs[k]) * m + ys[k])));
        }
    }
}

void ScanSession::CopyGammaTables(const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
    std::memcpy(gammaCurve(0), red, 65536 * 2);
    std::memcpy(gammaCurve(1), green, 65536 * 2);
    std::memcpy(gammaCurve(2), blue, 65536 * 2);
}

}  // namespace k470::velkaro
