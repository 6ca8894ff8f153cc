#include "twain_source/views/FrameRender.h"

#include <cstring>

#include "common/image/CImageProcessor.h"
#include "common/image/CLookupTable.h"

namespace k470::ds {

using image::CImageBuffer;
using image::CImageProcessor;
using image::CLookupTable;

AdjustSnapshot::AdjustSnapshot() {
    for (auto& c : curves)
        for (int i = 0; i < 256; ++i) c[i] = i;
}

AdjustSnapshot AdjustSnapshot::FromTask(const ScanTaskParams& t, bool autoLevel) {
    AdjustSnapshot s;
    s.adjust = t.adjust;
    std::memcpy(s.curves, t.curves, sizeof s.curves);
    s.sharpness = t.sharpness;
    s.autoLevel = autoLevel;
    return s;
}

int FrameRenderMode::ModeIndex() const {
    // The film list has no black-and-white entry: its positions start at the system's grey.
    return filmMode ? modeListPos + 1 : modeListPos;
}

namespace {

bool sameLayout(const CImageBuffer& a, const CImageBuffer& b) {
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() && a.GetChannels() == b.GetChannels() &&
           a.GetBitsPerChannel() == b.GetBitsPerChannel() && b.GetPixels();
}

bool isGreyMode(int m, bool hostCompat) { return hostCompat ? m == 1 : (m == 1 || m == 2); }

}  // namespace

void renderFrame(const AdjustSnapshot& adj, const FrameRenderMode& mode, const CImageBuffer* src, CImageBuffer* dst,
                 IColorMatcher& matcher) {
    if (!src || !dst || !src->GetPixels()) return;
    if (!sameLayout(*src, *dst) &&
        !dst->Create(src->GetChannels(), src->GetBitsPerChannel(), src->GetWidth(), src->GetHeight(),
                     src->GetXResolution(), src->GetYResolution()))
        return;
    const auto bytes = image::PixelBlockBytes(src->GetFormat(), src->GetWidth(), src->GetHeight());
    if (!bytes) return;
    std::memcpy(dst->GetPixels(), src->GetPixels(), *bytes);

    const bool negativeFilm = mode.filmMode && mode.negative;
    if (!negativeFilm) matcher.ColorMatchAdvanced(dst);

    CImageProcessor ip;
    const int depth = mode.filmMode ? 16 : 8;
    CLookupTable master(depth), rgb[3] = {CLookupTable(depth), CLookupTable(depth), CLookupTable(depth)};
    const AdjustValues& a = adj.adjust;
    for (int c = 0; c < 3; ++c) {
        CLookupTable* t = &rgb[c];
        const int ch = c + 1;
        // The order of these steps is part of the picture: each step works on what the ones before made.
        ip.LutGamma(a.gamma[0], t);
        ip.LutGamma(a.gamma[ch], t);
        ip.LutBrightness(a.brightness[0], t);
        ip.LutBrightness(a.brightness[ch], t);
        ip.LutContrast(src, a.contrast[0], t);
        ip.LutContrast(src, a.contrast[ch], t);
        if (adj.autoLevel) ip.LutAutoLevel(src, t, c);
        ip.LutInputShadow(a.inputShadow[0], t);
        ip.LutInputShadow(a.inputShadow[ch], t);
        ip.LutInputHighlight(a.inputHighlight[0], t);
        ip.LutInputHighlight(a.inputHighlight[ch], t);
        ip.LutOutputShadow(a.outputShadow[0], t);
        ip.LutOutputShadow(a.outputShadow[ch], t);
        ip.LutOutputHighlight(a.outputHighlight[0], t);
        ip.LutOutputHighlight(a.outputHighlight[ch], t);
    }
    for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(dst, c, &rgb[c]);

    ip.LutFromCurve(&master, adj.curves[0]);
    for (int c = 0; c < 3; ++c) ip.LutFromCurve(&rgb[c], adj.curves[c + 1]);
    for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(dst, c, &master);
    for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(dst, c, &rgb[c]);

    const int m = mode.ModeIndex();
    const bool grey = isGreyMode(m, mode.hostCompat);
    if (!mode.simpleMode) {
        if (m == 0)
            ip.ThresholdRgb(dst, a.threshold);
        else if (grey)
            ip.GreyFromGreen(dst);
    }
    ip.AdjustHsl(dst, a.hue[0], a.saturation[0], a.lightness[0] - 128, grey ? 1 : 0);
    if (m != 0 && adj.sharpness != 0) {
        float kernel[9];
        float scale = 1.0f;
        ip.GetSharpenKernel(adj.sharpness == 1 ? 1 : 2, kernel, &scale);
        try {
            ip.Filter3x3(dst, kernel, scale);
        } catch (const std::bad_alloc&) {
            // The frame stays unsharpened; the scan itself is not affected.
        }
    }
}

void renderFrameSimple(const FrameRenderMode& mode, CImageBuffer* img, IColorMatcher& matcher) {
    if (!img || !img->GetPixels()) return;
    const int depth = img->GetBitsPerChannel() == 16 ? 16 : 8;
    CImageProcessor ip;
    CLookupTable master(depth), rgb[3] = {CLookupTable(depth), CLookupTable(depth), CLookupTable(depth)};
    const bool negativeFilm = mode.filmMode && mode.negative;
    if (!negativeFilm) matcher.ColorMatchSimple(img);
    if (negativeFilm && mode.autoCrop) ip.LutGamma(2.2f, &master);
    for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(img, c, &master);
    for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(img, c, &rgb[c]);
}

}  // namespace k470::ds
