/*
 * Renders the displayed preview from the unadjusted one. Each render starts by copying the
 * original pixels, so repeated slider moves do not accumulate. After the optional film balance,
 * simple mode takes a short path of its own, while the other modes run a tone pass and then a mode
 * pass. The tone pass matches colours and folds gamma, brightness, contrast, levels and curves
 * into lookup tables that are applied in one sweep. The mode pass does what separate channel
 * tables cannot: threshold, grey, hue and saturation, and sharpening.
 */
#include "twain_source/views/PreviewRenderer.h"

#include <cstring>
#include <exception>
#include <string>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "common/image/CLookupTable.h"
#include "platform/thread/Bands.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {
namespace {

using image::CImageBuffer;
using image::CImageProcessor;
using image::CLookupTable;

// A table builder refused its value: the table stays as it was and the pass goes on.
void checked(int ok, const char* step, double value) {
    if (!ok) DsLog(std::string("preview: ") + step + " refused " + std::to_string(value));
}

// out[x] = outer[inner[x]]: applying the result once equals applying inner, then outer.
void compose(const CLookupTable& outer, CLookupTable& inner) {
    // Both tables must have the same depth, since values of inner index outer directly. If inner
    // maps 10 to 20 and outer maps 20 to 35, inner[10] ends as 35.
    if (inner.GetDepth() == 8) {
        auto o = outer.Data8();
        for (uint8_t& v : inner.Data8()) v = o[v];
    } else if (inner.GetDepth() == 16) {
        auto o = outer.Data16();
        for (uint16_t& v : inner.Data16()) v = o[v];
    }
}

void applyTables(CImageBuffer& img, const CLookupTable& r, const CLookupTable& g, const CLookupTable& b) {
    if (r.IsIdentity() && g.IsIdentity() && b.IsIdentity()) return;
    CImageProcessor().ApplyLutsRgb(&img, &r, &g, &b);
}

// The four levels steps in the order they are applied.
using LevelStep = int (CImageProcessor::*)(int, CLookupTable*);
// levelStep and levelValues address these entries by position, so a reordering must be made in all
// three. Shadows sit at 0 and 2 with neutral value 0, highlights at 1 and 3 with neutral value
// 255.
constexpr struct {
    LevelStep step;
    const char* name;
} kLevels[] = {
    {&CImageProcessor::LutInputShadow, "input shadow"},
    {&CImageProcessor::LutInputHighlight, "input highlight"},
    {&CImageProcessor::LutOutputShadow, "output shadow"},
    {&CImageProcessor::LutOutputHighlight, "output highlight"},
};

// The table steps. A neutral value (gamma 1, brightness and contrast 0, levels 0/255, a straight curve)
// is no step: at 16 bits the 8-bit scales of the builders would otherwise move samples that nothing
// asked to change (a highlight of 255 stretches 65280 to 65535).
void gammaStep(float g, CLookupTable& t) {
    if (g != 1.0f) checked(CImageProcessor().LutGamma(g, &t), "gamma", g);
}
void brightnessStep(int b, CLookupTable& t) {
    if (b != 0) checked(CImageProcessor().LutBrightness(b, &t), "brightness", b);
}
void contrastStep(const CImageBuffer& ref, int a, CLookupTable& t) {
    if (a != 0) checked(CImageProcessor().LutContrast(&ref, a, &t), "contrast", a);
}
void levelStep(int step, int level, CLookupTable& t) {
    const bool neutral = step == 0 || step == 2 ? level == 0 : level == 255;
    if (!neutral) checked((CImageProcessor().*kLevels[step].step)(level, &t), kLevels[step].name, level);
}

// A curve table. A straight curve is no curve: at 16 bits the 8-bit curve's expansion would pull
// every sample down by 1/256 when there is nothing to change.
void curveTable(const std::array<int, 256>& curve, CLookupTable& t, int index) {
    // A straight curve leaves t untouched, so callers pass a newly built table and count on it
    // being the identity when composed.
    bool straight = true;
    for (int i = 0; i < 256 && straight; ++i) straight = curve[static_cast<size_t>(i)] == i;
    if (!straight) checked(CImageProcessor().LutFromCurve(&t, curve.data()), "curve", index);
}

// Hue, saturation and lightness (lightness biased, 128 neutral) over the image's pixels in bands on a
// few threads: each pixel changes on its own, and a zoomed preview is millions of them redrawn at
// every step of a slider drag.
void adjustHslInBands(CImageBuffer& img, int hue, int saturation, int lightness, bool lightnessOnly) {
    const int bits = img.GetBitsPerChannel();
    // Other layouts go through the whole-image call, which takes lightness centred on zero: 128
    // becomes 0 and 148 becomes 20. The line call further down takes the biased value.
    if (img.GetChannels() != 3 || (bits != 8 && bits != 16) || !img.GetPixels()) {
        CImageProcessor().AdjustHsl(&img, hue, saturation, lightness - 128, lightnessOnly ? 1 : 0);
        return;
    }
    // The line call has no lightness-only argument, so zero hue and saturation stand in for it.
    if (lightnessOnly) hue = saturation = 0;
    uint8_t* px = img.GetPixels();
    const size_t pixelBytes = size_t(bits) * 3 / 8;
    // Bands are counted in pixels, not bytes, and run across row ends, so the buffer is treated as
    // one run without row padding. A pixel takes 3 bytes at 8 bits and 6 at 16. The sizes are
    // widened before multiplying to keep large images from overflowing int.
    platform::runInBands(size_t(img.GetWidth()) * size_t(img.GetHeight()), 65536, 4, [&](size_t begin, size_t end) {
        CImageProcessor().AdjustHslLine(nullptr, px + begin * pixelBytes, hue, saturation, lightness, bits * 3,
                                        end - begin);
    });
}

int tableDepth(const CImageBuffer& img) { return img.GetBitsPerChannel() == 16 ? 16 : 8; }

// Each result points at four values: the master first, then red, green and blue.
const int32_t* levelValues(const AdjustValues& v, int step) {
    switch (step) {
        case 0: return v.inputShadow;
        case 1: return v.inputHighlight;
        case 2: return v.outputShadow;
        default: return v.outputHighlight;
    }
}

}  // namespace

// Curve 0 is the master and 1 to 3 are red, green and blue. curveTable recognises these values as
// straight and builds nothing.
std::array<std::array<int, 256>, 4> RenderInputs::identityCurves() {
    std::array<std::array<int, 256>, 4> c{};
    for (auto& curve : c)
        for (int i = 0; i < 256; ++i) curve[static_cast<size_t>(i)] = i;
    return c;
}

ColorMatchContext RenderInputs::MatchContext() const {
    ColorMatchContext c;
    // Matching gets modeIndex, while the passes branch on RenderMode().
    c.colourMode = modeIndex;
    c.basicDepthHost = basicDepthHost;
    c.filmSource = filmMode;
    c.negativeFilm = negativeFilm;
    c.simpleMode = simpleMode;
    c.sourceSelection = sourceSelection;
    c.descreen = descreen;
    return c;
}

bool CopyPreviewPixels(const CImageBuffer& src, CImageBuffer& dst) {
    if (!src.GetPixels()) return false;
    // A buffer of the same layout is reused, which spares an allocation on every redraw. On either
    // path dst ends up with the layout of src, so the copy below fits.
    const bool same = dst.GetPixels() && dst.GetChannels() == src.GetChannels() &&
                      dst.GetBitsPerChannel() == src.GetBitsPerChannel() && dst.GetWidth() == src.GetWidth() &&
                      dst.GetHeight() == src.GetHeight();
    if (!same && !dst.Create(src.GetChannels(), src.GetBitsPerChannel(), src.GetWidth(), src.GetHeight(),
                             src.GetXResolution(), src.GetYResolution()))
        return false;
    std::memcpy(dst.GetPixels(), src.GetPixels(), src.GetPixelBytes());
    return true;
}

bool PreviewRenderer::render(const RenderInputs& in, const CImageBuffer& unadjusted, CImageBuffer& display) {
    if (!in.hasPreview || !unadjusted.GetPixels()) return false;
    const bool filmStrip = in.filmMode && !in.autoCrop;
    WaitCursorGuard wait(filmStrip ? waitCursor : nullptr);
    if (!CopyPreviewPixels(unadjusted, display)) return false;
    if (filmBalance) filmBalance(display);
    // Simple mode ends here: slider values, curves and sharpness have no effect in it.
    if (in.simpleMode) {
        ApplySimpleAdjustments(in, display);
        return true;
    }
    // Auto level and contrast take the unadjusted image as reference, so film balance and colour
    // matching on the display do not shift what they measure.
    ApplyTonePass(in, &unadjusted, display);
    ApplyModePass(in, display);
    return true;
}

void PreviewRenderer::ApplyTonePass(const RenderInputs& in, const CImageBuffer* reference, CImageBuffer& img) {
    const int m = in.RenderMode();
    if (m == 0) return;
    // Mode 2 counts as grey only without basicDepthHost. ApplyModePass makes the same split, and
    // the two must stay in agreement, or an image toned with one table would be finished as
    // colour.
    const bool grey = in.basicDepthHost ? m == 1 : (m == 1 || m == 2);
    if (grey)
        ApplyColorMatchAndAdjustments(in, reference, img);
    else
        ApplyImageAdjustments(in, reference, img);
}

void PreviewRenderer::ApplyImageAdjustments(const RenderInputs& in, const CImageBuffer* reference, CImageBuffer& img) {
    if (!(in.filmMode && in.negativeFilm)) matcher_.ColorMatchAdvanced(in.MatchContext(), img);
    // The tables need three channels; an image with another layout leaves with colour matching
    // alone.
    if (img.GetChannels() != 3 || !img.GetPixels()) return;
    CImageProcessor ip;
    const AdjustValues& v = in.values;
    const int depth = tableDepth(img);
    CLookupTable t[3] = {CLookupTable(depth), CLookupTable(depth), CLookupTable(depth)};
    // Each step on R, G and B with the master value, then on each colour with its own.
    const auto steps = [&](const auto& one, const auto& values) {
        // Master and own values accumulate. With an input shadow of 10 for the master and 5 for
        // red, all three tables take the 10 and red then takes the 5 on top.
        for (auto& tab : t) one(values[0], tab);
        for (int c = 0; c < 3; ++c) one(values[c + 1], t[c]);
    };
    steps([&](float g, CLookupTable& x) { gammaStep(g, x); }, v.gamma);
    steps([&](int b, CLookupTable& x) { brightnessStep(b, x); }, v.brightness);
    // Both steps measure the reference image, so they are skipped without one. Auto level goes
    // between brightness and contrast, and since each builder works on the table so far, moving it
    // changes the result.
    if (in.hasPreview && reference) {
        if (in.autoLevel)
            for (int c = 0; c < 3; ++c) checked(ip.LutAutoLevel(reference, &t[c], c), "auto level", c);
        steps([&](int a, CLookupTable& x) { contrastStep(*reference, a, x); }, v.contrast);
    }
    for (int s = 0; s < 4; ++s) steps([&](int level, CLookupTable& x) { levelStep(s, level, x); }, levelValues(v, s));
    // The curves follow the tables: master on every colour, then each colour's own. Composed with the
    // tables, the whole tone pass is one sweep over the image.
    CLookupTable master(depth);
    curveTable(in.curves[0], master, 0);
    for (int c = 0; c < 3; ++c) {
        CLookupTable own(depth);
        curveTable(in.curves[static_cast<size_t>(c) + 1], own, c + 1);
        // The order gives own[master[t]]. If the red table holds 120 for input 100, the master
        // maps 120 to 130 and the red curve maps 130 to 125, then input 100 comes out as 125.
        compose(master, t[c]);
        compose(own, t[c]);
    }
    applyTables(img, t[0], t[1], t[2]);
}

void PreviewRenderer::ApplyColorMatchAndAdjustments(const RenderInputs& in, const CImageBuffer* reference,
                                                    CImageBuffer& img) {
    const ColorMatchContext ctx = in.MatchContext();
    // Outside film both matches run, this one first. Positive film gets only the advanced match,
    // and negative film gets neither.
    if (!in.filmMode) matcher_.ColorMatchPreview(ctx, img);
    if (!(in.filmMode && in.negativeFilm)) matcher_.ColorMatchAdvanced(ctx, img);
    if (img.GetChannels() != 3 || !img.GetPixels()) return;
    CImageProcessor ip;
    const AdjustValues& v = in.values;
    const int depth = tableDepth(img);
    // One table serves all three channels, so equal channels stay equal. Only the master values
    // and the master curve count here; the settings for single colours are ignored.
    CLookupTable t(depth);
    gammaStep(v.gamma[0], t);
    brightnessStep(v.brightness[0], t);
    if (in.hasPreview && reference) {
        if (in.autoLevel) checked(ip.LutAutoLevel(reference, &t, 3), "auto level", 3);
        contrastStep(*reference, v.contrast[0], t);
    }
    for (int s = 0; s < 4; ++s) levelStep(s, levelValues(v, s)[0], t);
    CLookupTable master(depth);
    curveTable(in.curves[0], master, 0);
    compose(master, t);
    applyTables(img, t, t, t);
}

void PreviewRenderer::ApplySimpleAdjustments(const RenderInputs& in, CImageBuffer& img) {
    if (!(in.filmMode && in.negativeFilm)) matcher_.ColorMatchSimple(in.MatchContext(), img);
    // The fixed gamma is for negative film with automatic crop only; other sources are finished
    // after the match.
    if (!(in.filmMode && in.autoCrop && in.negativeFilm) || img.GetChannels() != 3) return;
    CLookupTable m(tableDepth(img));
    checked(CImageProcessor().LutGamma(2.2f, &m), "gamma", 2.2);
    applyTables(img, m, m, m);
}

void PreviewRenderer::ApplyModePass(const RenderInputs& in, CImageBuffer& img) {
    CImageProcessor ip;
    const AdjustValues& v = in.values;
    const int m = in.RenderMode();
    // Neutral is hue 0, saturation 0 and lightness 128, in which case the pixel pass is skipped
    // altogether.
    const bool hsl = v.saturation[0] != 0 || v.hue[0] != 0 || v.lightness[0] != 128;
    const auto adjustHsl = [&](int lightnessOnly) {
        if (hsl) adjustHslInBands(img, v.hue[0], v.saturation[0], v.lightness[0], lightnessOnly != 0);
    };
    const auto match = [&] {
        if (!in.filmMode) matcher_.ColorMatchPreview(in.MatchContext(), img);
    };
    // Threshold output returns early, so it gets no hue step, match or sharpening.
    if (m == 0) {
        ip.ThresholdGreen(&img, v.threshold);
        return;
    }
    if (m == 1 || (!in.basicDepthHost && m == 2)) {
        ip.GreyFromGreen(&img);
        // Lightness only, because the channels now form a grey and a hue or saturation change has
        // no place in it.
        adjustHsl(1);
        if (m == 1) match();
    } else {
        adjustHsl(0);
        // Outside film, a basicDepthHost gets the match in each mode except 0. Without it, modes 2
        // and 4 go unmatched.
        if (in.basicDepthHost || m != 4) match();
    }
    // Sharpening comes last so that the filter works on finished pixel values; a later tone step
    // would alter the edges it made.
    ApplySharpness(in.sharpness, img);
}

void PreviewRenderer::ApplySharpness(int sharpness, CImageBuffer& img) {
    if (sharpness <= 0) return;
    CImageProcessor ip;
    float kernel[9];
    float scale = 1.0f;
    // Strength 1 selects kernel 1, and 2 or more selects kernel 2. Zero and negative values have
    // already returned.
    ip.GetSharpenKernel(sharpness == 1 ? 1 : 2, kernel, &scale);
    // A filter failure is reported in a message box and goes no further, so render still returns
    // true and the preview is shown.
    try {
        ip.Filter3x3(&img, kernel, scale);
    } catch (const std::exception&) {
        platform::messageBox(LoadDsString(IDS_SHARPNESS_FAIL), LoadDsString(IDS_CAPTION));
    }
}

}  // namespace k470::ds
