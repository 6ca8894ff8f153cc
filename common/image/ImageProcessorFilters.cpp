// 3x3 sharpen and descreen filters: whole images for previews and native transfers, single rows
// from three row buffers inside the scan's read loop.

#include "common/image/CImageProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace k470::image {

namespace {

constexpr float kSharpen[3][9] = {
    {0, 0, 0, 0, 1, 0, 0, 0, 0},
    {-1, -1, -1, -1, 17, -1, -1, -1, -1},
    {-3, -3, -3, -3, 35, -3, -3, -3, -3},
};
constexpr float kDescreen1[9] = {0, 1, 0, 1, 3, 1, 0, 1, 0};
constexpr float kDescreen2[9] = {1, 3, 1, 3, 5, 3, 1, 3, 1};
constexpr float kDescreen4[9] = {1, 1, 1, 1, 6, 1, 1, 1, 1};
constexpr float kDescreenOther[9] = {3, 5, 3, 5, 7, 5, 3, 5, 3};
constexpr float kIdentity[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};

// The kernel of a filter type; nullptr where the type has none (the caller's kernel stays).
const float* SharpenSource(int type) { return type >= 0 && type <= 2 ? kSharpen[type] : nullptr; }

const float* DescreenSource(int type) {
    switch (type) {
        case 0: return nullptr;
        case 1: return kDescreen1;
        case 2: return kDescreen2;
        case 4: return kDescreen4;
        default: return kDescreenOther;
    }
}

float ScaleOf(const float k[9]) {
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i) sum += k[i];
    return 1.0f / sum;
}

// Small whole-number weights make every product and partial sum an exact integer in double (and in
// float for the descreen sums), so summing in int32 gives bit-identical results, much faster.
bool IntegerKernel(const float k[9], int ik[9]) {
    for (int i = 0; i < 9; ++i) {
        if (!(std::fabs(k[i]) <= 64.0f) || k[i] != std::trunc(k[i])) return false;
        ik[i] = int(k[i]);
    }
    return true;
}

template <typename T>
inline T ClampSample(double s, int top) {
    if (s > top) return T(top);
    if (!(s >= 0.0)) return T(0);
    return T(s);
}

template <typename T>
inline T ClampSampleF(float s, int top) {
    if (s > float(top)) return T(top);
    if (!(s >= 0.0f)) return T(0);
    return T(s);
}

// The sharpen filters scale their sum in double, the descreen filter in float.
template <typename T, bool Float>
inline T ScaleIntegerSum(int s, float scale, int top) {
    if constexpr (Float)
        return ClampSampleF<T>(float(s) * scale, top);
    else
        return ClampSample<T>(double(s) * double(scale), top);
}

// A kernel made ready once for many rows. With small whole-number weights on 8-bit samples every sum
// fits in 16 bits, and scaling it is replaced by a 16-bit multiply-high and shift -- but only after
// every sum the weights can give has been checked to come out as the scaled sum does. Sixteen
// samples then go through each vector step, where the double scaling held the filter to a few
// hundred MB/s.
template <bool Float>
struct PreparedKernel {
    float k[9] = {};
    float scale = 1.0f;
    bool integer = false;
    int ik[9] = {};
    bool shifted = false;  // 8-bit samples: clamp((sum * mult) >> shift, 0, 255)
    int16_t mult = 0;
    int shift = 0;  // 16 and more: the multiply keeps the high half
};

template <bool Float>
bool ShiftMatchesScale(const PreparedKernel<Float>& p, int lo, int hi, int32_t mult, int shift) {
    for (int s = lo; s <= hi; ++s) {
        const int32_t q = (s * mult) >> shift;
        const uint8_t got = uint8_t(q < 0 ? 0 : (q > 255 ? 255 : q));
        if (got != ScaleIntegerSum<uint8_t, Float>(s, p.scale, 255)) return false;
    }
    return true;
}

template <bool Float>
void FindShift8(PreparedKernel<Float>& p) {
    int lo = 0, hi = 0;  // the range of sums that 8-bit samples can give
    for (int w : p.ik) (w < 0 ? lo : hi) += w * 255;
    if (lo < INT16_MIN || hi > INT16_MAX || !(p.scale > 0.0f) || !(p.scale < 0.5f)) return;
    // The finest shift whose multiplier fits 16 bits, and one step coarser.
    int shift = 16;
    while (std::ldexp(double(p.scale), shift + 1) < double(INT16_MAX)) ++shift;
    for (int tries = 0; tries < 2 && shift >= 16; ++tries, --shift) {
        const int32_t base = int32_t(std::floor(std::ldexp(double(p.scale), shift)));
        for (int32_t mult : {base, base + 1}) {
            if (mult <= 0 || mult > INT16_MAX) continue;
            if (ShiftMatchesScale(p, lo, hi, mult, shift)) {
                p.shifted = true;
                p.mult = int16_t(mult);
                p.shift = shift;
                return;
            }
        }
    }
}

template <bool Float>
PreparedKernel<Float> Prepare(const float k[9], float scale, bool eightBit) {
    PreparedKernel<Float> p;
    std::memcpy(p.k, k, sizeof p.k);
    p.scale = scale;
    p.integer = IntegerKernel(k, p.ik);
    if (p.integer && eightBit) FindShift8(p);
    return p;
}

// One output row of `n` samples: the centre of `mid`, with neighbours `e` samples away.
template <bool Float>
void RowShifted8(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, ptrdiff_t n, ptrdiff_t e,
                 const PreparedKernel<Float>& p) {
    const uint8_t* taps[9] = {up - e, up, up + e, mid - e, mid, mid + e, down - e, down, down + e};
    ptrdiff_t i = 0;
#if defined(__SSE2__)
    // 16-bit lanes wrap like the sum's low 16 bits, and the whole sum fits them.
    __m128i weight[9];
    for (int t = 0; t < 9; ++t) weight[t] = _mm_set1_epi16(int16_t(p.ik[t]));
    const __m128i mult = _mm_set1_epi16(p.mult);
    const __m128i rest = _mm_cvtsi32_si128(p.shift - 16);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i lo = zero, hi = zero;
        for (int t = 0; t < 9; ++t) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[t] + i));
            lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), weight[t]));
            hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), weight[t]));
        }
        lo = _mm_sra_epi16(_mm_mulhi_epi16(lo, mult), rest);
        hi = _mm_sra_epi16(_mm_mulhi_epi16(hi, mult), rest);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        int32_t s = 0;
        for (int t = 0; t < 9; ++t) s += p.ik[t] * taps[t][i];
        const int32_t q = (s * p.mult) >> p.shift;
        out[i] = uint8_t(q < 0 ? 0 : (q > 255 ? 255 : q));
    }
}

// Sums in kernel order, each product and partial sum in double (sharpen) or float (descreen).
template <typename T, bool Float>
void Row(const T* up, const T* mid, const T* down, T* out, ptrdiff_t n, ptrdiff_t e, const PreparedKernel<Float>& p,
         int top) {
    if constexpr (sizeof(T) == 1) {
        if (p.shifted) return RowShifted8(up, mid, down, out, n, e, p);
    }
    if (p.integer) {
        const int* ik = p.ik;
        for (ptrdiff_t i = 0; i < n; ++i) {
            const int s = ik[0] * up[i - e] + ik[1] * up[i] + ik[2] * up[i + e] + ik[3] * mid[i - e] + ik[4] * mid[i] +
                          ik[5] * mid[i + e] + ik[6] * down[i - e] + ik[7] * down[i] + ik[8] * down[i + e];
            out[i] = ScaleIntegerSum<T, Float>(s, p.scale, top);
        }
        return;
    }
    using Sum = std::conditional_t<Float, float, double>;
    const float* k = p.k;
    for (ptrdiff_t i = 0; i < n; ++i) {
        Sum s = Sum(k[0]) * Sum(up[i - e]);
        s += Sum(k[1]) * Sum(up[i]);
        s += Sum(k[2]) * Sum(up[i + e]);
        s += Sum(k[3]) * Sum(mid[i - e]);
        s += Sum(k[4]) * Sum(mid[i]);
        s += Sum(k[5]) * Sum(mid[i + e]);
        s += Sum(k[6]) * Sum(down[i - e]);
        s += Sum(k[7]) * Sum(down[i]);
        s += Sum(k[8]) * Sum(down[i + e]);
        if constexpr (Float)
            out[i] = ClampSampleF<T>(s * p.scale, top);
        else
            out[i] = ClampSample<T>(s * double(p.scale), top);
    }
}

// Filters an interleaved image of e samples per pixel: the border keeps its input, every interior
// sample is computed from the unfiltered input.
template <typename T>
int FilterInterleaved(T* pixels, int w, int h, size_t e, const float k[9], float scale, int top) {
    if (w < 3 || h < 3) return 1;
    const auto kernel = Prepare<false>(k, scale, sizeof(T) == 1);
    const size_t stride = size_t(w) * e;
    // Three input rows are enough: a rolling copy of the rows above and at the current one.
    std::unique_ptr<T[]> keep(new (std::nothrow) T[stride * 2]);
    if (!keep) return 0;
    T* prev = keep.get();
    T* cur = keep.get() + stride;
    std::memcpy(prev, pixels, stride * sizeof(T));
    std::memcpy(cur, pixels + stride, stride * sizeof(T));
    const size_t n = size_t(w - 2) * e;
    for (int y = 1; y < h - 1; ++y) {
        T* row = pixels + size_t(y) * stride;
        const T* down = row + stride;  // not yet filtered
        Row<T, false>(prev + e, cur + e, down + e, row + e, ptrdiff_t(n), ptrdiff_t(e), kernel, top);
        std::swap(prev, cur);
        if (y + 1 < h - 1) std::memcpy(cur, down, stride * sizeof(T));
    }
    return 1;
}

template <typename T>
int FilterPlane(T* plane, int w, int h, const float k[9], float scale, int top) {
    return FilterInterleaved<T>(plane, w, h, 1, k, scale, top);
}

}  // namespace

int CImageProcessor::GetSharpenKernel(int type, float kernel[9], float* scale) {
    if (const float* src = SharpenSource(type)) std::memcpy(kernel, src, 9 * sizeof(float));
    if (scale) *scale = ScaleOf(kernel);
    return 1;
}

int CImageProcessor::GetDescreenKernel(int type, float kernel[9], float* scale) {
    if (const float* src = DescreenSource(type)) std::memcpy(kernel, src, 9 * sizeof(float));
    if (scale) *scale = ScaleOf(kernel);
    return 1;
}

int CImageProcessor::Filter3x3Plane8(const CImageBuffer* image, uint8_t* plane, const float kernel[9], float scale) {
    if (!image || !plane) return 0;
    return FilterPlane<uint8_t>(plane, image->GetWidth(), image->GetHeight(), kernel, scale, 255);
}

int CImageProcessor::Filter3x3Plane16(const CImageBuffer* image, uint16_t* plane, const float kernel[9], float scale) {
    if (!image || !plane) return 0;
    return FilterPlane<uint16_t>(plane, image->GetWidth(), image->GetHeight(), kernel, scale, 65535);
}

int CImageProcessor::Filter3x3(CImageBuffer* image, const float kernel[9], float scale) {
    if (!image || !kernel) return 0;
    const int bits = image->GetBitsPerChannel();
    if (bits != 8 && bits != 16) return 1;
    const int ch = image->GetChannels();
    if ((ch != 1 && ch != 3) || !image->GetPixels()) return 0;
    // The channels are filtered independently; working on the interleaved samples with a neighbour
    // distance of one pixel gives the same per-channel result as separate planes.
    if (bits == 8)
        return FilterInterleaved<uint8_t>(image->GetPixels(), image->GetWidth(), image->GetHeight(), size_t(ch), kernel,
                                          scale, 255);
    return FilterInterleaved<uint16_t>(reinterpret_cast<uint16_t*>(image->GetPixels()), image->GetWidth(),
                                       image->GetHeight(), size_t(ch), kernel, scale, 65535);
}

namespace {

template <bool Float>
int LineFilter(uint8_t* out, uint8_t* const rows[3], int count, int top, int pixelCode,
               const PreparedKernel<Float>& k) {
    if (!out || !rows || count <= 0 || top < 0 || top > 2) return 0;
    if (pixelCode != 1 && pixelCode != 2 && pixelCode != 3 && pixelCode != 6) return 0;
    const size_t e = pixelCode > 2 ? 3 : 1;
    const bool wide = (pixelCode % 2) == 0;
    const uint8_t* up = rows[top];
    const uint8_t* mid = rows[(top + 1) % 3];
    const uint8_t* down = rows[(top + 2) % 3];
    const ptrdiff_t n = ptrdiff_t(count) * ptrdiff_t(e);
    const ptrdiff_t pe = ptrdiff_t(e);
    if (!wide) {
        Row<uint8_t, Float>(up + e, mid + e, down + e, out, n, pe, k, 255);
    } else {
        Row<uint16_t, Float>(reinterpret_cast<const uint16_t*>(up) + e, reinterpret_cast<const uint16_t*>(mid) + e,
                             reinterpret_cast<const uint16_t*>(down) + e, reinterpret_cast<uint16_t*>(out), n, pe, k,
                             65535);
    }
    return 1;
}

// The line filters run once per scan line, too often to check a kernel's shift each time: their few
// built-in kernels are made ready once. Types without a kernel of their own pass the row through
// rather than filter with garbage.
template <bool Float, size_t N>
std::array<PreparedKernel<Float>, N> PrepareAll(const std::array<const float*, N>& sources) {
    std::array<PreparedKernel<Float>, N> all;
    for (size_t i = 0; i < N; ++i) all[i] = Prepare<Float>(sources[i], ScaleOf(sources[i]), true);
    return all;
}

template <size_t N>
size_t IndexOf(const std::array<const float*, N>& sources, const float* kernel) {
    const size_t at = size_t(std::find(sources.begin(), sources.end(), kernel) - sources.begin());
    return at < N ? at : 0;
}

const PreparedKernel<false>& SharpenLineKernel(int type) {
    static constexpr std::array<const float*, 3> sources = {kSharpen[0], kSharpen[1], kSharpen[2]};
    static const auto kernels = PrepareAll<false>(sources);
    const float* src = SharpenSource(type);
    return kernels[IndexOf(sources, src ? src : kIdentity)];
}

const PreparedKernel<true>& DescreenLineKernel(int type) {
    static constexpr std::array<const float*, 5> sources = {kIdentity, kDescreen1, kDescreen2, kDescreen4,
                                                            kDescreenOther};
    static const auto kernels = PrepareAll<true>(sources);
    const float* src = DescreenSource(type);
    return kernels[IndexOf(sources, src ? src : kIdentity)];
}

}  // namespace

int CImageProcessor::SharpenLine(uint8_t* out, uint8_t* const rows[3], int count, int top, int pixelCode, int type) {
    return LineFilter<false>(out, rows, count, top, pixelCode, SharpenLineKernel(type & 0xFF));
}

int CImageProcessor::DescreenLine(uint8_t* out, uint8_t* const rows[3], int count, int top, int pixelCode, int type) {
    return LineFilter<true>(out, rows, count, top, pixelCode, DescreenLineKernel(type & 0xFF));
}

}  // namespace k470::image
