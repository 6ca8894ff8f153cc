// The session's software line steps: shading, gamma, gap recovery, smoothing, and the gamma curves.

#include "scanner_access/session/ScanSession.h"

#include "platform/simd/Intrinsics.h"
#include "common/image/LaneLevelChoice.h"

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

// The smoothing's loops for three processor levels, chosen once at the first use: the compiler's
// baseline build takes the 64-bit sums two at a time.
#define K470_LANES "scanner_access/session/SmoothLanes.inc"
#include "common/image/LaneLevels.inc"

}  // namespace

std::array<uint32_t, 4> ScanSession::smoothingWeights() const {
    const SensorProfile& sensor = sensorProfile(sensorRow);
    const double optical = modelProfile(modelRow).opticalResolution;
    const bool stagger = sensorKind == 0 && xResolution != 0 && sensor.subSamplingLimit > optical / xResolution;
    const float* weights = stagger ? kStaggerWeights : kPlainWeights;
    std::array<uint32_t, 4> w;
    for (size_t i = 0; i < 4; ++i) w[i] = static_cast<uint32_t>(stepsOf(weights[i]));
    return w;
}

void ScanSession::SmoothLines(uint32_t p, uint32_t n, const uint8_t* input, uint8_t* output) {
    if (p == 0) return;
    static const SmoothKernel kernel = smoothingLevelsThisMachineRuns().front().second;
    kernel(smoothingWeights().data(), p, n, colour, depth > 8, input, output, smoothRoom);
}

void ScanSession::SmoothLineArt(uint32_t p, uint32_t n, uint8_t* rows, uint8_t* bits) {
    if (p == 0) return;
    static const LineArtKernel kernel = lineArtLevelsThisMachineRuns().front().second;
    kernel(smoothingWeights().data(), p, n, rows, bits, smoothRoom);
}

std::vector<std::pair<std::string, SmoothKernel>> smoothingLevelsThisMachineRuns() {
    return image::laneLevelsThisMachineRuns<SmoothKernel>(v4::smoothLines, v3::smoothLines, baseline::smoothLines);
}

std::vector<std::pair<std::string, LineArtKernel>> lineArtLevelsThisMachineRuns() {
    return image::laneLevelsThisMachineRuns<LineArtKernel>(v4::lineArtLines, v3::lineArtLines, baseline::lineArtLines);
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
