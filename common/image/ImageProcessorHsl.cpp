// Hue, saturation and lightness: pixels go to HSL, the shifts are added, and they come back.

#include "common/image/CImageProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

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

// The colour shift over runs of RGB pixels. The lanes take the samples as their codes (floats for
// 8-bit samples, doubles for 16-bit ones: both hold them exactly) and compute the steps of ToHsl,
// Shift and FromHsl above on that scale. A lane whose code could come out otherwise than the
// pixel-by-pixel steps give it is redone by those steps: one whose scaled value lies within a margin
// of a rounding boundary. Everything between is continuous in the colour (the hue sectors, both
// halves of the lightness range and a saturation that reaches zero all meet where they join), so the
// lanes' small rounding differences can move a code only there. The grey test is a jump, but it is
// made on the same codes in both.
// The lanes are always inlined, so no vector crosses a call and the calling convention of wide
// vectors on processors without them does not matter (the compiler warns at the end of the file).
#pragma GCC diagnostic ignored "-Wpsabi"

constexpr size_t kHslRun = 256;

template <typename T>
using HslLane = std::conditional_t<sizeof(T) == 1, float, double>;

// The sample planes of one run, the codes that come back, and the lanes to redo.
template <typename F>
struct HslRun {
    alignas(64) F r[kHslRun], g[kHslRun], b[kHslRun];
    alignas(64) int32_t out[3][kHslRun];
    alignas(64) int32_t redo[kHslRun];
};

// What the lanes need besides the pixels: the shifts, the top code, the grey threshold in codes, and
// how close to a rounding boundary a scaled value may come before its lane is redone.
template <typename F>
struct HslKernelArgs {
    F dh, ds, dl, top, greyBelow, margin;
};

// The lanes for three processor levels, chosen once at the first use.
#define K470_LANES "common/image/ImageProcessorHslLanes.inc"
#include "common/image/LaneLevels.inc"

template <typename F>
void HslKernel(const HslKernelArgs<F>& a, HslRun<F>& run, uint8_t* pixels, size_t n) {
    using Kernel = void (*)(const HslKernelArgs<F>&, HslRun<F>&, uint8_t*, size_t);
    static const Kernel kernel = __builtin_cpu_supports("x86-64-v4")   ? Kernel(v4::Kernel)
                                 : __builtin_cpu_supports("x86-64-v3") ? Kernel(v3::Kernel)
                                                                       : Kernel(baseline::Kernel);
    kernel(a, run, pixels, n);
}

// How near a rounding boundary a lane's scaled value may come, in codes, before the lane is redone.
// Float lanes stray from the doubles by up to about 3e-4 of a code (most of it the hue's fraction,
// a few float steps of a number up to 6, times the 255 codes); the double lanes differ from the
// pixel-by-pixel steps in the last bits only (and the normalisation table by 3e-15).
constexpr float kMargin8 = 1.0f / 256;
constexpr double kMargin16 = 1e-4;

// `count` RGB pixels of T samples (any alignment), shifted in place.
template <typename T>
void AdjustRgbPixels(const Shifts& sh, uint8_t* pixels, size_t count) {
    using F = HslLane<T>;
    const double* n = sizeof(T) == 1 ? NormTable255().data() : NormTable65535().data();
    const double greyBelow = sizeof(T) == 1 ? 0.0 : 0.004;
    const double top = sizeof(T) == 1 ? 255.0 : 65535.0;
    const HslKernelArgs<F> args{F(sh.dh), F(sh.ds),           F(sh.dl),
                                F(top),   F(greyBelow * top), sizeof(T) == 1 ? kMargin8 : F(kMargin16)};
    HslRun<F> run;
    while (count > 0) {
        const size_t len = std::min(count, kHslRun);
        HslKernel(args, run, pixels, len);
        for (size_t i = 0; i < len; ++i) {
            if (!run.redo[i]) continue;
            double h, s, l;
            ToHsl<T>(n[int(run.r[i])], n[int(run.g[i])], n[int(run.b[i])], greyBelow, &h, &s, &l);
            Shift(sh, &h, &s, &l);
            T px[3];
            FromHsl<T>(h, s, l, top, px, px + 1, px + 2);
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
