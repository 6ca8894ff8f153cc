// 3x3 sharpen and descreen filters: whole images for previews and native transfers, single rows
// from three row buffers inside the scan's read loop.

#include "common/image/CImageProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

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

// One output row of `n` samples: the centre of `mid`, with neighbours `e` samples away.
// Double sum in kernel order (the whole-image filter and the sharpen line filter).
template <typename T>
void RowDouble(const T* up, const T* mid, const T* down, T* out, ptrdiff_t n, ptrdiff_t e, const float k[9],
               float scale, int top) {
    int ik[9];
    const double sc = scale;
    if (IntegerKernel(k, ik)) {
        for (ptrdiff_t i = 0; i < n; ++i) {
            const int s = ik[0] * up[i - e] + ik[1] * up[i] + ik[2] * up[i + e] + ik[3] * mid[i - e] + ik[4] * mid[i] +
                          ik[5] * mid[i + e] + ik[6] * down[i - e] + ik[7] * down[i] + ik[8] * down[i + e];
            out[i] = ClampSample<T>(double(s) * sc, top);
        }
        return;
    }
    for (ptrdiff_t i = 0; i < n; ++i) {
        double s = double(k[0]) * up[i - e];
        s += double(k[1]) * up[i];
        s += double(k[2]) * up[i + e];
        s += double(k[3]) * mid[i - e];
        s += double(k[4]) * mid[i];
        s += double(k[5]) * mid[i + e];
        s += double(k[6]) * down[i - e];
        s += double(k[7]) * down[i];
        s += double(k[8]) * down[i + e];
        out[i] = ClampSample<T>(s * sc, top);
    }
}

// Single-precision sum: every partial sum and the scaled result are floats (the descreen filter).
template <typename T>
void RowFloat(const T* up, const T* mid, const T* down, T* out, ptrdiff_t n, ptrdiff_t e, const float k[9], float scale,
              int top) {
    int ik[9];
    if (IntegerKernel(k, ik)) {
        for (ptrdiff_t i = 0; i < n; ++i) {
            const int s = ik[0] * up[i - e] + ik[1] * up[i] + ik[2] * up[i + e] + ik[3] * mid[i - e] + ik[4] * mid[i] +
                          ik[5] * mid[i + e] + ik[6] * down[i - e] + ik[7] * down[i] + ik[8] * down[i + e];
            out[i] = ClampSampleF<T>(float(s) * scale, top);
        }
        return;
    }
    for (ptrdiff_t i = 0; i < n; ++i) {
        float s = k[0] * float(up[i - e]);
        s += k[1] * float(up[i]);
        s += k[2] * float(up[i + e]);
        s += k[3] * float(mid[i - e]);
        s += k[4] * float(mid[i]);
        s += k[5] * float(mid[i + e]);
        s += k[6] * float(down[i - e]);
        s += k[7] * float(down[i]);
        s += k[8] * float(down[i + e]);
        out[i] = ClampSampleF<T>(s * scale, top);
    }
}

// Filters an interleaved image of e samples per pixel: the border keeps its input, every interior
// sample is computed from the unfiltered input.
template <typename T>
int FilterInterleaved(T* pixels, int w, int h, size_t e, const float k[9], float scale, int top) {
    if (w < 3 || h < 3) return 1;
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
        RowDouble<T>(prev + e, cur + e, down + e, row + e, ptrdiff_t(n), ptrdiff_t(e), k, scale, top);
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
    if (type >= 0 && type <= 2) std::memcpy(kernel, kSharpen[type], sizeof kSharpen[type]);
    if (scale) *scale = ScaleOf(kernel);
    return 1;
}

int CImageProcessor::GetDescreenKernel(int type, float kernel[9], float* scale) {
    const float* src = nullptr;
    switch (type) {
    case 0: break;
    case 1: src = kDescreen1; break;
    case 2: src = kDescreen2; break;
    case 4: src = kDescreen4; break;
    default: src = kDescreenOther; break;
    }
    if (src) std::memcpy(kernel, src, 9 * sizeof(float));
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
int LineFilter(uint8_t* out, uint8_t* const rows[3], int count, int top, int pixelCode, const float k[9], float scale) {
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
        auto row = Float ? RowFloat<uint8_t> : RowDouble<uint8_t>;
        row(up + e, mid + e, down + e, out, n, pe, k, scale, 255);
    } else {
        auto row = Float ? RowFloat<uint16_t> : RowDouble<uint16_t>;
        row(reinterpret_cast<const uint16_t*>(up) + e, reinterpret_cast<const uint16_t*>(mid) + e,
            reinterpret_cast<const uint16_t*>(down) + e, reinterpret_cast<uint16_t*>(out), n, pe, k, scale, 65535);
    }
    return 1;
}

}  // namespace

int CImageProcessor::SharpenLine(uint8_t* out, uint8_t* const rows[3], int count, int top, int pixelCode, int type) {
    // Types without a kernel of their own pass the row through rather than filter with garbage.
    float k[9];
    std::memcpy(k, kIdentity, sizeof k);
    float scale = 1.0f;
    GetSharpenKernel(type & 0xFF, k, &scale);
    return LineFilter<false>(out, rows, count, top, pixelCode, k, scale);
}

int CImageProcessor::DescreenLine(uint8_t* out, uint8_t* const rows[3], int count, int top, int pixelCode, int type) {
    float k[9];
    std::memcpy(k, kIdentity, sizeof k);
    float scale = 1.0f;
    GetDescreenKernel(type & 0xFF, k, &scale);
    return LineFilter<true>(out, rows, count, top, pixelCode, k, scale);
}

}  // namespace k470::image
