// Hue, saturation and lightness: pixels go to HSL, the shifts are added, and they come back.

#include "common/image/CImageProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace k470::image {

namespace {

template <typename Sample>
void ToHsl(double r, double g, double b, double greyBelow, double* h, double* s, double* l) {
    const double mx = std::max(r, std::max(g, b));
    const double mn = std::min(r, std::min(g, b));
    *h = -1.0;
    *s = 0.0;
    *l = (mx + mn) / 2.0;
    const double d = mx - mn;
    if (d == 0.0 || d < greyBelow) return;
    *s = *l <= 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    const double rc = (mx - r) / d;
    const double gc = (mx - g) / d;
    const double bc = (mx - b) / d;
    double hue;
    if (r == mx)
        hue = g == mn ? 5.0 + bc : 1.0 - gc;
    else if (g == mx)
        hue = b == mn ? 1.0 + rc : 3.0 - bc;
    else
        hue = r == mn ? 3.0 + gc : 5.0 - rc;
    *h = hue / 6.0;
}

template <typename T>
void FromHsl(double h, double s, double l, double top, T* r, T* g, T* b) {
    const double v = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
    if (s == 0.0 || h == -1.0) {
        *r = *g = *b = T(std::floor(l * top + 0.5));
        return;
    }
    const double m = 2.0 * l - v;
    const int k = int(6.0 * h);
    const double f = 6.0 * h - k;
    const double up = m + (v - m) * f;
    const double down = v - (v - m) * f;
    double x, y, z;
    switch (k) {
        case 1:
            x = down;
            y = v;
            z = m;
            break;
        case 2:
            x = m;
            y = v;
            z = up;
            break;
        case 3:
            x = m;
            y = down;
            z = v;
            break;
        case 4:
            x = up;
            y = m;
            z = v;
            break;
        case 5:
            x = v;
            y = m;
            z = down;
            break;
        default:
            x = v;
            y = up;
            z = m;
            break;
    }
    *r = T(std::floor(x * top + 0.5));
    *g = T(std::floor(y * top + 0.5));
    *b = T(std::floor(z * top + 0.5));
}

// The shifts as added to H, S, L. Hue is in degrees of a turn at both depths; saturation and
// lightness use the 8-bit scale at both depths, so a 16-bit scan matches its 8-bit preview.
struct Shifts {
    double dh = 0, ds = 0, dl = 0;
    bool neutral() const { return dh == 0 && ds == 0 && dl == 0; }
};

Shifts MakeShifts(int hue, int saturation, int lightness) {
    Shifts sh;
    if (hue == 360 || saturation == 0) hue = 0;  // a hue change needs a saturation change
    sh.dh = hue / 360.0;
    sh.ds = saturation / 255.0;
    sh.dl = lightness / 255.0;
    return sh;
}

inline double Clamp01(double x) {
    if (!(x >= 0.0)) return 0.0;
    return x > 1.0 ? 1.0 : x;
}

inline void Shift(const Shifts& sh, double* h, double* s, double* l) {
    *l = Clamp01(*l + sh.dl);
    *s = Clamp01(*s + sh.ds);
    if (*h != -1.0) {
        *h += sh.dh;
        *h -= std::floor(*h);
    }
}

inline void AdjustGrey8(const Shifts& sh, uint8_t* p) {
    double h, s, l;
    CImageProcessor::RgbToHsl(*p, *p, *p, &h, &s, &l);
    Shift(sh, &h, &s, &l);
    uint8_t g, b;
    CImageProcessor::HslToRgb(h, s, l, p, &g, &b);
}

inline void AdjustGrey16(const Shifts& sh, uint16_t* p) {
    double h, s, l;
    CImageProcessor::RgbToHsl16(*p, *p, *p, &h, &s, &l);
    Shift(sh, &h, &s, &l);
    uint16_t g, b;
    CImageProcessor::HslToRgb16(h, s, l, p, &g, &b);
}

// The colour shift over runs of RGB pixels: the same steps as ToHsl, Shift and FromHsl above, in the
// same order and on the same doubles, so every code comes out as the pixel-by-pixel steps give it; the
// branches become selects over four pixels at a time.
// The helpers are always inlined, so no vector crosses a call and the calling convention of 32-byte
// vectors on processors without AVX does not matter (the compiler warns at the end of the file).
#pragma GCC diagnostic ignored "-Wpsabi"
using V = double __attribute__((vector_size(32)));
using VMask = int64_t __attribute__((vector_size(32)));
using VInt = int32_t __attribute__((vector_size(16)));

constexpr size_t kHslRun = 256;

// The sample planes of one run as normalised doubles, and the codes that come back.
struct HslRun {
    alignas(32) double r[kHslRun], g[kHslRun], b[kHslRun];
    alignas(32) int32_t out[3][kHslRun];
};

inline __attribute__((always_inline)) V Splat(double x) { return V{x, x, x, x}; }

// floor() of values well inside the 32-bit range: truncation, one down where it went up.
inline __attribute__((always_inline)) V Select(VMask m, V a, V b) { return m ? a : b; }

inline __attribute__((always_inline)) V Floor(V x) {
    const V t = __builtin_convertvector(__builtin_convertvector(x, VInt), V);
    return t - Select(t > x, Splat(1.0), Splat(0.0));
}

inline __attribute__((always_inline)) V Clamp01V(V x) {
    const V zero = Splat(0.0), one = Splat(1.0);
    return Select(x >= zero, Select(x > one, one, x), zero);  // NaN fails x >= 0 and becomes 0
}

__attribute__((target_clones("avx2", "default"))) void HslKernel(const Shifts& sh, double greyBelow, double top,
                                                                 HslRun& run, size_t n) {
    const V zero = Splat(0.0), one = Splat(1.0), two = Splat(2.0), half = Splat(0.5), six = Splat(6.0);
    const V dl = Splat(sh.dl), ds = Splat(sh.ds), dh = Splat(sh.dh), vtop = Splat(top), below = Splat(greyBelow);
    for (size_t i = 0; i < n; i += 4) {
        V r, g, b;
        std::memcpy(&r, run.r + i, sizeof r);
        std::memcpy(&g, run.g + i, sizeof g);
        std::memcpy(&b, run.b + i, sizeof b);
        const V mx = Select(r > Select(g > b, g, b), r, Select(g > b, g, b));
        const V mn = Select(r < Select(g < b, g, b), r, Select(g < b, g, b));
        const V l = (mx + mn) / two;
        const V d = mx - mn;
        const VMask grey = (d == zero) | (d < below);
        const VMask lowerHalf = l <= half;
        // Grey lanes divide by one: their hue and saturation are not used.
        const V dSafe = Select(grey, one, d);
        const V s = Select(grey, zero, d / Select(grey, one, Select(lowerHalf, mx + mn, two - mx - mn)));
        // The hue's sector base and the colour whose distance from the maximum is its fraction.
        const VMask rMax = r == mx, gMax = (r != mx) & (g == mx), bMax = (r != mx) & (g != mx);
        const VMask up = (rMax & (g == mn)) | (gMax & (b == mn)) | (bMax & (r == mn));
        const V base = Select(rMax, Select(up, Splat(5.0), one),
                              Select(gMax, Select(up, one, Splat(3.0)), Select(up, Splat(3.0), Splat(5.0))));
        const V other = Select(rMax, Select(up, b, g), Select(gMax, Select(up, r, b), Select(up, g, r)));
        const V q = (mx - other) / dSafe;
        V h = Select(up, base + q, base - q) / six;
        // Shift
        const V l2 = Clamp01V(l + dl);
        const V s2 = Clamp01V(s + ds);
        h = h + dh;
        h = h - Floor(h);
        // FromHsl
        const V v = Select(l2 <= half, l2 * (one + s2), l2 + s2 - l2 * s2);
        const VMask flat = grey | (s2 == zero);
        const V m = two * l2 - v;
        const V h6 = six * h;
        const VInt k = __builtin_convertvector(h6, VInt);
        const V f = h6 - __builtin_convertvector(k, V);
        const V rise = m + (v - m) * f;
        const V fall = v - (v - m) * f;
        const V cv = Floor(v * vtop + half), cm = Floor(m * vtop + half);
        const V cu = Floor(rise * vtop + half), cd = Floor(fall * vtop + half);
        const V cl = Floor(l2 * vtop + half);
        const VMask kk = __builtin_convertvector(k, VMask);
        const VMask k1 = kk == 1, k2 = kk == 2, k3 = kk == 3, k4 = kk == 4, k5 = kk == 5;
        const V x = Select(k1, cd, Select(k2 | k3, cm, Select(k4, cu, cv)));
        const V y = Select(k1 | k2, cv, Select(k3, cd, Select(k4 | k5, cm, cu)));
        const V z = Select(k1, cm, Select(k2, cu, Select(k3 | k4, cv, Select(k5, cd, cm))));
        const VInt ox = __builtin_convertvector(Select(flat, cl, x), VInt);
        const VInt oy = __builtin_convertvector(Select(flat, cl, y), VInt);
        const VInt oz = __builtin_convertvector(Select(flat, cl, z), VInt);
        std::memcpy(run.out[0] + i, &ox, sizeof ox);
        std::memcpy(run.out[1] + i, &oy, sizeof oy);
        std::memcpy(run.out[2] + i, &oz, sizeof oz);
    }
}

// `count` RGB pixels of T samples (any alignment), shifted in place.
template <typename T>
void AdjustRgbPixels(const Shifts& sh, uint8_t* pixels, size_t count) {
    const double* n = sizeof(T) == 1 ? NormTable255().data() : NormTable65535().data();
    const double greyBelow = sizeof(T) == 1 ? 0.0 : 0.004;
    const double top = sizeof(T) == 1 ? 255.0 : 65535.0;
    HslRun run;
    while (count > 0) {
        const size_t len = std::min(count, kHslRun);
        for (size_t i = 0; i < len; ++i) {
            T px[3];
            std::memcpy(px, pixels + i * sizeof px, sizeof px);
            run.r[i] = n[px[0]];
            run.g[i] = n[px[1]];
            run.b[i] = n[px[2]];
        }
        // The last group of four is filled with black; its codes are not stored.
        for (size_t i = len; i % 4 != 0; ++i) run.r[i] = run.g[i] = run.b[i] = 0.0;
        HslKernel(sh, greyBelow, top, run, len);
        for (size_t i = 0; i < len; ++i) {
            const T px[3] = {T(run.out[0][i]), T(run.out[1][i]), T(run.out[2][i])};
            std::memcpy(pixels + i * sizeof px, px, sizeof px);
        }
        pixels += len * 3 * sizeof(T);
        count -= len;
    }
}

}  // namespace

void CImageProcessor::RgbToHsl(uint8_t r, uint8_t g, uint8_t b, double* h, double* s, double* l) {
    const auto& n = NormTable255();
    ToHsl<uint8_t>(n[r], n[g], n[b], 0.0, h, s, l);
}

void CImageProcessor::RgbToHsl16(uint16_t r, uint16_t g, uint16_t b, double* h, double* s, double* l) {
    const auto& n = NormTable65535();
    ToHsl<uint16_t>(n[r], n[g], n[b], 0.004, h, s, l);
}

void CImageProcessor::HslToRgb(double h, double s, double l, uint8_t* r, uint8_t* g, uint8_t* b) {
    FromHsl<uint8_t>(h, s, l, 255.0, r, g, b);
}

void CImageProcessor::HslToRgb16(double h, double s, double l, uint16_t* r, uint16_t* g, uint16_t* b) {
    FromHsl<uint16_t>(h, s, l, 65535.0, r, g, b);
}

int CImageProcessor::AdjustHsl(CImageBuffer* image, int hue, int saturation, int lightness, int lightnessOnly) {
    if (!image || !image->GetPixels()) return 0;
    const int bits = image->GetBitsPerChannel();
    // Three samples are read per pixel: a grey image would be read past its end.
    if ((bits != 8 && bits != 16) || image->GetChannels() != 3) return 0;
    if (lightnessOnly) hue = saturation = 0;
    const Shifts sh = MakeShifts(hue, saturation, lightness);
    const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
    if (bits == 8) {
        if (sh.neutral()) return 1;  // 8-bit pixels survive the round trip unchanged
        AdjustRgbPixels<uint8_t>(sh, image->GetPixels(), n);
    } else {
        AdjustRgbPixels<uint16_t>(sh, image->GetPixels(), n);
    }
    return 1;
}

int CImageProcessor::AdjustHslAny(CImageBuffer* image, int hue, int saturation, int lightness) {
    if (!image || !image->GetPixels()) return 0;
    const int bits = image->GetBitsPerChannel();
    if (bits != 8 && bits != 16) return 0;
    if (image->GetChannels() == 3) return AdjustHsl(image, hue, saturation, lightness, 0);
    if (image->GetChannels() != 1) return 0;
    const Shifts sh = MakeShifts(0, 0, lightness);
    const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
    if (bits == 8) {
        if (sh.neutral()) return 1;
        uint8_t* p = image->GetPixels();
        for (size_t i = 0; i < n; ++i) AdjustGrey8(sh, p + i);
    } else {
        uint16_t* p = reinterpret_cast<uint16_t*>(image->GetPixels());
        for (size_t i = 0; i < n; ++i) AdjustGrey16(sh, p + i);
    }
    return 1;
}

void CImageProcessor::AdjustHslLine(const uint8_t*, uint8_t* pixel, int hue, int saturation, int lightness,
                                    int bitsPerPixel, size_t count) {
    if (!pixel) return;
    const bool grey = bitsPerPixel == 8 || bitsPerPixel == 16;
    const Shifts sh = grey ? MakeShifts(0, 0, lightness - 128) : MakeShifts(hue, saturation, lightness - 128);
    switch (bitsPerPixel) {
        case 8:
            if (!sh.neutral())
                for (size_t i = 0; i < count; ++i) AdjustGrey8(sh, pixel + i);
            break;
        case 24:
            if (!sh.neutral()) AdjustRgbPixels<uint8_t>(sh, pixel, count);
            break;
        case 16:
            for (size_t i = 0; i < count; ++i) {
                // Line buffers need not be 2-byte aligned.
                uint16_t v;
                std::memcpy(&v, pixel + 2 * i, 2);
                AdjustGrey16(sh, &v);
                std::memcpy(pixel + 2 * i, &v, 2);
            }
            break;
        case 48: AdjustRgbPixels<uint16_t>(sh, pixel, count); break;
        default: break;
    }
}

}  // namespace k470::image
