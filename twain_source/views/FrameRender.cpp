/*
 * Builds a frame's picture by folding the panel settings into one lookup table per colour channel.
 * Advanced rendering copies src into dst, colour-matches the copy, applies the composed tables,
 * reduces it to black and white or grey where the mode asks, then adjusts hue, saturation and
 * lightness and sharpens. Simple rendering leaves the panels out and changes its image in place.
 * Both keep negative film out of colour matching.
 */
#include "twain_source/views/FrameRender.h"

#include "common/image/CImageProcessor.h"
#include "common/image/CLookupTable.h"

#include <span>

namespace k470::ds {

using image::CImageBuffer;
using image::CImageProcessor;
using image::CLookupTable;

// Replaces only adjustments, curves and sharpness in its own copy of the mode; film, host and
// auto-level settings pass through.
RenderInputs FrameInputsFromTask(const ScanTaskParams& t, RenderInputs in) {
    in.values = t.adjust;
    for (size_t c = 0; c < 4; ++c)
        for (size_t i = 0; i < 256; ++i) in.curves[c][i] = t.curves[c][i];
    in.sharpness = t.sharpness;
    return in;
}

namespace {

// Mode 2 counts as grey only for a host without the basic depth limit.
bool isGreyMode(int m, bool basicDepthHost) { return basicDepthHost ? m == 1 : (m == 1 || m == 2); }

// first's entries through second, then third (tables of one depth).
template <typename T>
void composeEntries(std::span<T> first, std::span<const T> second, std::span<const T> third) {
    // With second[10] = 20 and third[20] = 35, an entry of 10 becomes 35. Each value must be a
    // valid index into the next table.
    for (T& e : first) e = third[second[e]];
}

void composeInto(CLookupTable& first, const CLookupTable& second, const CLookupTable& third) {
    const CLookupTable& s = second;
    const CLookupTable& t = third;
    if (first.GetDepth() == 16)
        composeEntries(first.Data16(), s.Data16(), t.Data16());
    else
        composeEntries(first.Data8(), s.Data8(), t.Data8());
}

}  // namespace

void renderFrame(const RenderInputs& in, const CImageBuffer* src, CImageBuffer* dst, IColorMatcher& matcher) {
    if (!src || !dst || !src->GetPixels()) return;
    // The copy leaves src unchanged, and the contrast and auto-level steps below are still given
    // src rather than the colour-matched dst.
    if (!CopyPreviewPixels(*src, *dst)) return;

    const ColorMatchContext ctx = in.MatchContext();
    if (!(in.filmMode && in.negativeFilm)) matcher.ColorMatchAdvanced(ctx, *dst);

    CImageProcessor ip;
    const int depth = in.filmMode ? 16 : 8;
    CLookupTable master(depth), rgb[3] = {CLookupTable(depth), CLookupTable(depth), CLookupTable(depth)};
    const AdjustValues& a = in.values;
    for (int c = 0; c < 3; ++c) {
        CLookupTable* t = &rgb[c];
        // Index 0 of each setting is the master and 1 to 3 are red, green and blue, so red takes
        // gamma[0] and then gamma[1].
        const int ch = c + 1;
        // The order of these steps is part of the picture: each step works on what the ones before made.
        ip.LutGamma(a.gamma[0], t);
        ip.LutGamma(a.gamma[ch], t);
        ip.LutBrightness(a.brightness[0], t);
        ip.LutBrightness(a.brightness[ch], t);
        ip.LutContrast(src, a.contrast[0], t);
        ip.LutContrast(src, a.contrast[ch], t);
        if (in.autoLevel) ip.LutAutoLevel(src, t, c);
        ip.LutInputShadow(a.inputShadow[0], t);
        ip.LutInputShadow(a.inputShadow[ch], t);
        ip.LutInputHighlight(a.inputHighlight[0], t);
        ip.LutInputHighlight(a.inputHighlight[ch], t);
        ip.LutOutputShadow(a.outputShadow[0], t);
        ip.LutOutputShadow(a.outputShadow[ch], t);
        ip.LutOutputHighlight(a.outputHighlight[0], t);
        ip.LutOutputHighlight(a.outputHighlight[ch], t);
    }
    // The tone table, the master curve and the channel's curve, one after the other: looked up as one
    // table made of the three, so the frame is passed over once instead of three times.
    ip.LutFromCurve(&master, in.curves[0].data());
    for (int c = 0; c < 3; ++c) {
        CLookupTable curve(depth);
        ip.LutFromCurve(&curve, in.curves[size_t(c) + 1].data());
        composeInto(rgb[c], master, curve);
    }
    ip.ApplyLutsRgb(dst, &rgb[0], &rgb[1], &rgb[2]);

    // Reduction comes after the tables, so the threshold and the green channel used for grey
    // already carry the tone settings.
    const int m = in.RenderMode();
    const bool grey = isGreyMode(m, in.basicDepthHost);
    if (!in.simpleMode) {
        if (m == 0)
            ip.ThresholdRgb(dst, a.threshold);
        else if (grey)
            ip.GreyFromGreen(dst);
    }
    // Lightness is stored around 128: 128 passes 0 and 140 passes 12. Only the master values are
    // used here.
    ip.AdjustHsl(dst, a.hue[0], a.saturation[0], a.lightness[0] - 128, grey ? 1 : 0);
    if (m != 0) PreviewRenderer(matcher).ApplySharpness(in.sharpness, *dst);
}

void renderFrameSimple(const RenderInputs& in, CImageBuffer* img, IColorMatcher& matcher) {
    if (!img || !img->GetPixels()) return;
    const int depth = img->GetBitsPerChannel() == 16 ? 16 : 8;
    CImageProcessor ip;
    CLookupTable master(depth), rgb[3] = {CLookupTable(depth), CLookupTable(depth), CLookupTable(depth)};
    const bool negativeFilm = in.filmMode && in.negativeFilm;
    if (!negativeFilm) matcher.ColorMatchSimple(in.MatchContext(), *img);
    // Only negative film with auto crop gets the 2.2 gamma; otherwise the master table stays as
    // constructed.
    if (negativeFilm && in.autoCrop) ip.LutGamma(2.2f, &master);
    for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(img, c, &master);
    for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(img, c, &rgb[c]);
}

}  // namespace k470::ds
