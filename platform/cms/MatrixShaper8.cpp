#include "platform/cms/MatrixShaper8.h"

#include "platform/simd/Intrinsics.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

#if defined(__x86_64__)
// ---------------------------------------------------------------- 64 pixels a step
//
// The 192 bytes of 64 pixels are split into three planes of 64 codes by byte permutes. Each plane's
// codes look up the low and the high bytes of their linear values, 128 entries per permute; the bytes
// joined give the linear values in 16-bit lanes. The matrix takes them as pairs (red and green; blue
// and 1, the rounding being the 1's factor) into 32-bit sums, shifted and clamped as matrixRun does,
// and packed back to 16-bit steps in the lanes' first order. A step's code is then found by halving:
// with codes that never fall as the step rises, a code is the most k whose least step is at most the
// step, and each of the eight halvings decides one bit of k by a permute into a table of the least
// steps it can be asked about. The codes packed to bytes are put back in pixel order.

#define K470_WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Byte permutes between 64 RGB pixels (three vectors) and their three planes: a plane takes what lies
// in the first two vectors by one permute and the rest from the third by another.
struct PlanePermutes {
    uint8_t near[3][64] = {};  // index into the first two vectors
    uint8_t far[3][64] = {};   // index into the third
    uint64_t fromFar[3] = {};  // bytes taken from the third
    uint8_t join[3][64] = {};  // output vector: index into the red and green planes
    uint8_t joinBlue[3][64] = {};
    uint64_t fromBlue[3] = {};
};
constexpr PlanePermutes kPlanePermutes = [] {
    PlanePermutes p;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 64; ++i) {
            const int at = 3 * i + c;
            p.near[c][i] = uint8_t(at & 127);
            p.far[c][i] = uint8_t((at - 128) & 63);
            if (at >= 128) p.fromFar[c] |= uint64_t(1) << i;
        }
    for (int o = 0; o < 3; ++o)
        for (int q = 0; q < 64; ++q) {
            const int k = 64 * o + q, plane = k % 3, at = k / 3;
            p.join[o][q] = uint8_t(at + (plane == 1 ? 64 : 0));
            p.joinBlue[o][q] = uint8_t(at);
            if (plane == 2) p.fromBlue[o] |= uint64_t(1) << q;
        }
    return p;
}();

K470_WIDE inline __m512i load64(const void* p) { return _mm512_loadu_si512(p); }

// 64 codes through a table of 256 bytes.
K470_WIDE inline __m512i lookup256(__m512i codes, const uint8_t* table) {
    const __m512i low = _mm512_permutex2var_epi8(load64(table), codes, load64(table + 64));
    const __m512i high = _mm512_permutex2var_epi8(load64(table + 128), codes, load64(table + 192));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(codes), low, high);
}

// One halving: bit `Bit` of the codes of 32 steps, the bits above it decided.
template <int Bit>
K470_WIDE inline __m512i halve(__m512i code, __m512i step, const uint16_t* least) {
    const __m512i decided = _mm512_srli_epi16(code, Bit + 1);
    __m512i bound;
    if constexpr (Bit >= 2) {
        bound = _mm512_permutexvar_epi16(decided, load64(least));
    } else if constexpr (Bit == 1) {
        bound = _mm512_permutex2var_epi16(load64(least), decided, load64(least + 32));
    } else {
        const __m512i low = _mm512_permutex2var_epi16(load64(least), decided, load64(least + 32));
        const __m512i high = _mm512_permutex2var_epi16(load64(least + 64), decided, load64(least + 96));
        bound = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(decided, _mm512_set1_epi16(64)), low, high);
    }
    return _mm512_mask_add_epi16(code, _mm512_cmple_epu16_mask(bound, step), code, _mm512_set1_epi16(1 << Bit));
}

K470_WIDE inline __m512i codesOf(__m512i step, const uint16_t (&halving)[8][128]) {
    __m512i code = _mm512_setzero_si512();
    code = halve<7>(code, step, halving[0]);
    code = halve<6>(code, step, halving[1]);
    code = halve<5>(code, step, halving[2]);
    code = halve<4>(code, step, halving[3]);
    code = halve<3>(code, step, halving[4]);
    code = halve<2>(code, step, halving[5]);
    code = halve<1>(code, step, halving[6]);
    return halve<0>(code, step, halving[7]);
}

K470_WIDE inline __m512i stepOf(__m512i sum) {
    return _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(sum, 14), _mm512_setzero_si512()),
                            _mm512_set1_epi32(MatrixShaper8::kOutputSteps));
}

// The output codes (16-bit lanes) of 32 pixels from their linear values.
K470_WIDE inline void outputCodes(const MatrixShaper8::WideTables& w, const __m512i (&linear)[3], __m512i (&codes)[3]) {
    const __m512i one = _mm512_set1_epi16(1);
    const __m512i redGreenLow = _mm512_unpacklo_epi16(linear[0], linear[1]);
    const __m512i redGreenHigh = _mm512_unpackhi_epi16(linear[0], linear[1]);
    const __m512i blueLow = _mm512_unpacklo_epi16(linear[2], one);
    const __m512i blueHigh = _mm512_unpackhi_epi16(linear[2], one);
    for (int c = 0; c < 3; ++c) {
        const __m512i redGreen = _mm512_set1_epi32(w.redGreen[c]), blue = _mm512_set1_epi32(w.blueRound[c]);
        const __m512i low =
            stepOf(_mm512_add_epi32(_mm512_madd_epi16(redGreenLow, redGreen), _mm512_madd_epi16(blueLow, blue)));
        const __m512i high =
            stepOf(_mm512_add_epi32(_mm512_madd_epi16(redGreenHigh, redGreen), _mm512_madd_epi16(blueHigh, blue)));
        codes[c] = codesOf(_mm512_packus_epi32(low, high), w.halving[c]);
    }
}

// 64 pixels (192 bytes) from `in` to `out` (which may be `in`).
K470_WIDE void wideBlock(const MatrixShaper8::WideTables& w, const uint8_t* in, uint8_t* out) {
    const PlanePermutes& p = kPlanePermutes;
    const __m512i v0 = load64(in), v1 = load64(in + 64), v2 = load64(in + 128);
    __m512i low[3], high[3];
    for (int c = 0; c < 3; ++c) {
        const __m512i plane = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(v0, load64(p.near[c]), v1),
                                                           p.fromFar[c], load64(p.far[c]), v2);
        const __m512i lowBytes = lookup256(plane, w.inLow[c]), highBytes = lookup256(plane, w.inHigh[c]);
        low[c] = _mm512_unpacklo_epi8(lowBytes, highBytes);
        high[c] = _mm512_unpackhi_epi8(lowBytes, highBytes);
    }
    __m512i lowCodes[3], highCodes[3], planes[3];
    outputCodes(w, low, lowCodes);
    outputCodes(w, high, highCodes);
    for (int c = 0; c < 3; ++c) planes[c] = _mm512_packus_epi16(lowCodes[c], highCodes[c]);
    for (int o = 0; o < 3; ++o) {
        const __m512i redGreen = _mm512_permutex2var_epi8(planes[0], load64(p.join[o]), planes[1]);
        _mm512_storeu_si512(out + 64 * o,
                            _mm512_mask_permutexvar_epi8(redGreen, p.fromBlue[o], load64(p.joinBlue[o]), planes[2]));
    }
}

// Every pixel of the line: whole blocks in place, the last few through a block of their own.
K470_WIDE void applyWide(const MatrixShaper8::WideTables& w, uint8_t* line, size_t pixels) {
    for (; pixels >= 64; pixels -= 64, line += 192) wideBlock(w, line, line);
    if (pixels == 0) return;
    alignas(64) uint8_t last[192] = {};
    std::memcpy(last, line, 3 * pixels);
    wideBlock(w, last, last);
    std::memcpy(line, last, 3 * pixels);
}

#undef K470_WIDE

#endif

}  // namespace

bool MatrixShaper8::buildWide() {
    WideTables& w = wide_;
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            const int32_t linear = in_[size_t(c)][size_t(v)];
            if (linear < 0 || linear > INT16_MAX) return false;
            w.inLow[c][v] = uint8_t(linear);
            w.inHigh[c][v] = uint8_t(linear >> 8);
        }
        for (int k = 0; k < 3; ++k)
            if (m_[c][k] < INT16_MIN || m_[c][k] > INT16_MAX) return false;
        w.redGreen[c] = int32_t(uint32_t(uint16_t(m_[c][0])) | uint32_t(uint16_t(m_[c][1])) << 16);
        w.blueRound[c] = int32_t(uint32_t(uint16_t(m_[c][2])) | uint32_t(0x2000) << 16);
        // The least step of each code (beyond the last step where a code is never reached).
        const auto& out = out_[size_t(c)];
        uint16_t least[256];
        int code = 0;
        for (int step = 0; step <= kOutputSteps; ++step) {
            if (step > 0 && out[size_t(step)] < out[size_t(step - 1)]) return false;
            for (; code <= out[size_t(step)]; ++code) least[code] = uint16_t(step);
        }
        for (; code < 256; ++code) least[code] = uint16_t(kOutputSteps + 1);
        // Halving for bit b asks about the code with b set above the bits decided so far.
        for (int b = 7; b >= 0; --b)
            for (int decided = 0; decided < (1 << (7 - b)); ++decided)
                w.halving[c][7 - b][decided] = least[(decided << (b + 1)) | (1 << b)];
    }
    return true;
}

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
    std::vector<uint8_t> got = probe;
    haveWide_ = false;
    applyRuns(got.data(), pixels);
    if (got != want) return false;
    // The vector form where the processor has it, and only where it gives the same codes too.
    haveWide_ = ProcessorHasByteVectors() && buildWide();
    if (haveWide_) {
        got = probe;
        apply(got.data(), pixels);
        haveWide_ = got == want;
    }
    return true;
}

void MatrixShaper8::apply(uint8_t* line, size_t pixels) const {
#if defined(__x86_64__)
    if (haveWide_) return applyWide(wide_, line, pixels);
#endif
    applyRuns(line, pixels);
}

void MatrixShaper8::applyRuns(uint8_t* line, size_t pixels) const {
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
