#include "platform/cms/MatrixShaper8.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace k470::platform {
namespace {

// Little CMS keeps XYZ scaled by its 1.15 encoding between the two matrices; the scale cancels, but
// only to the last bit when it is applied the same way, and the 1.14 rounding sees that bit.
constexpr double kMaxEncodableXyz = 1.0 + 32767.0 / 32768.0;

bool colorants(cmsHPROFILE p, cmsMAT3& m) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int col = 0; col < 3; ++col) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[col]));
        if (!xyz) return false;
        m.v[0].n[col] = xyz->X;
        m.v[1].n[col] = xyz->Y;
        m.v[2].n[col] = xyz->Z;
    }
    return true;
}

// A level 0..1 to 16 bits as Little CMS rounds it: to the nearest level, the floor taken after rounding
// to 1/65536 of a level.
uint32_t level16(double v) {
    const double d = v * 65535.0 + 0.5;
    if (d <= 0) return 0;
    if (d >= 65535.0) return 65535;
    return static_cast<uint32_t>(std::floor(std::nearbyint((d - 32767.0) * 65536.0) / 65536.0) + 32767.0);
}

int32_t fixed14(double x) { return static_cast<int32_t>(std::floor(x * 16384.0 + 0.5)); }

const cmsTagSignature kCurveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

// Pixels per run: the planar scratch of a run stays in the first-level cache.
constexpr size_t kRun = 256;

// The matrix over one run of planar linear values, to indexes of the output tables. Kept apart so the
// compiler vectorises it, with a second copy for processors that have AVX2.
__attribute__((target_clones("avx2", "default"))) void matrixRun(const int32_t (&m)[3][3], const int32_t* r,
                                                                 const int32_t* g, const int32_t* b, int32_t* out,
                                                                 size_t n) {
    for (int c = 0; c < 3; ++c) {
        const int32_t m0 = m[c][0], m1 = m[c][1], m2 = m[c][2];
        int32_t* o = out + c * kRun;
        for (size_t i = 0; i < n; ++i) {
            const int32_t l = (m0 * r[i] + m1 * g[i] + m2 * b[i] + 0x2000) >> 14;
            o[i] = l < 0 ? 0 : (l > MatrixShaper8::kOutputSteps ? MatrixShaper8::kOutputSteps : l);
        }
    }
}

}  // namespace

bool MatrixShaper8::build(cmsHPROFILE input, cmsHPROFILE output, cmsHTRANSFORM reference) {
    if (!input || !output || !reference || !cmsIsMatrixShaper(input) || !cmsIsMatrixShaper(output) ||
        cmsGetColorSpace(input) != cmsSigRgbData || cmsGetColorSpace(output) != cmsSigRgbData)
        return false;
    cmsMAT3 toXyz, fromXyz, outToXyz, joined;
    if (!colorants(input, toXyz) || !colorants(output, outToXyz) || !_cmsMAT3inverse(&outToXyz, &fromXyz)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            toXyz.v[i].n[j] *= 1.0 / kMaxEncodableXyz;
            fromXyz.v[i].n[j] *= kMaxEncodableXyz;
        }
    _cmsMAT3per(&joined, &fromXyz, &toXyz);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double v = joined.v[i].n[j];
            if (!std::isfinite(v) || std::fabs(v) > 64.0) return false;
            m_[i][j] = fixed14(v);
        }
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(input, kCurveTags[c]));
        const auto* shaper = static_cast<const cmsToneCurve*>(cmsReadTag(output, kCurveTags[c]));
        if (!curve || !shaper) return false;
        for (int v = 0; v < 256; ++v) {
            const float y = cmsEvalToneCurveFloat(curve, static_cast<float>(v / 255.0));
            if (!(y >= 0.0f && y <= 2.0f)) return false;
            in_[size_t(c)][size_t(v)] = fixed14(y);
        }
        cmsToneCurve* inverse = cmsReverseToneCurve(shaper);
        if (!inverse) return false;
        for (int i = 0; i <= kOutputSteps; ++i) {
            float y = cmsEvalToneCurveFloat(inverse, static_cast<float>(i / double(kOutputSteps)));
            y = std::clamp(y, 0.0f, 1.0f);
            const uint32_t level = level16(y);
            out_[size_t(c)][size_t(i)] =
                static_cast<uint8_t>((level * 65281u + 8388608u) >> 24);  // 16 -> 8 bits, rounded
        }
        cmsFreeToneCurve(inverse);
    }
    // The sums of three products must fit in 32 bits for every code.
    for (int i = 0; i < 3; ++i) {
        int64_t bound = 0x2000;
        for (int j = 0; j < 3; ++j)
            bound += int64_t(std::abs(m_[i][j])) * *std::max_element(in_[size_t(j)].begin(), in_[size_t(j)].end());
        if (bound > INT32_MAX) return false;
    }
    // Test pixels: every grey, every code of each channel alone and beside a mid grey, and a grid
    // through the cube with out-of-gamut corners.
    std::vector<uint8_t> probe;
    for (int v = 0; v < 256; ++v) {
        const auto u = uint8_t(v);
        probe.insert(probe.end(), {u, u, u, u, 0, 0, 0, u, 0, 0, 0, u, u, 128, 128, 128, u, 128, 128, 128, u});
    }
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) probe.insert(probe.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    std::vector<uint8_t> want = probe;
    const size_t pixels = probe.size() / 3;
    cmsDoTransform(reference, want.data(), want.data(), static_cast<cmsUInt32Number>(pixels));
    apply(probe.data(), pixels);
    return probe == want;
}

void MatrixShaper8::apply(uint8_t* line, size_t pixels) const {
    alignas(64) int32_t r[kRun], g[kRun], b[kRun], index[3 * kRun];
    const int32_t* in0 = in_[0].data();
    const int32_t* in1 = in_[1].data();
    const int32_t* in2 = in_[2].data();
    const uint8_t* out0 = out_[0].data();
    const uint8_t* out1 = out_[1].data();
    const uint8_t* out2 = out_[2].data();
    while (pixels > 0) {
        const size_t n = std::min(pixels, kRun);
        for (size_t i = 0; i < n; ++i) {
            r[i] = in0[line[3 * i]];
            g[i] = in1[line[3 * i + 1]];
            b[i] = in2[line[3 * i + 2]];
        }
        matrixRun(m_, r, g, b, index, n);
        for (size_t i = 0; i < n; ++i) {
            line[3 * i] = out0[index[i]];
            line[3 * i + 1] = out1[index[kRun + i]];
            line[3 * i + 2] = out2[index[2 * kRun + i]];
        }
        line += 3 * n;
        pixels -= n;
    }
}

}  // namespace k470::platform
