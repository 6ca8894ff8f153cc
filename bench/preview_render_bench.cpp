// What a user feels while dragging a slider: one re-render of a full A4 preview (424 x 584, 24-bit)
// with the panels' values, beside the anchor of one bare per-channel table pass over the same image;
// and a drag of the hue/saturation slider on a zoomed preview (1200 x 1700).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/ui/MessageSink.h"
#include "tools/icc-gen/ProfileWriter.h"
#include "twain_source/ui/PreviewColorMatcher.h"
#include "twain_source/views/PreviewRenderer.h"

namespace {

using namespace k470::ds;
using k470::image::CImageBuffer;

// Measures how long the preview renderer takes per slider step. Synthetic pixels and a set of
// adjustment values go through one PreviewRenderer repeatedly, with either the real colour matcher
// or one that does nothing, so the gap between paired benchmarks is the cost of matching. Neutral
// inputs and a bare table pass give low reference points. Images, profiles and matchers are
// prepared before the timed loops.
constexpr int kW = 424, kH = 584;

void fillPreview(CImageBuffer& img, int w = kW, int h = kH) {
    img.Create(3, 8, w, h, 50, 50);
    uint8_t* p = img.GetPixels();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3) {
            // Since x stays below w, the ramp ends at 254: 423 * 255 / 424 = 254. Blue instead
            // wraps at 256, which puts hard edges into the picture.
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x + y) % 256);
        }
}

// Leaves the pixels untouched, so a render with it contains the adjustments alone.
struct NoMatch final : IColorMatcher {
    void ColorMatchPreview(const ColorMatchContext&, CImageBuffer&) override {}
    void ColorMatchAdvanced(const ColorMatchContext&, CImageBuffer&) override {}
    void ColorMatchSimple(const ColorMatchContext&, CImageBuffer&) override {}
};

// Moves the settings away from neutral so the renderer has real work in its passes. The callers
// use mode 3 for colour and mode 1 for grey.
RenderInputs busy(int mode) {
    RenderInputs in;
    in.hasPreview = true;
    in.modeIndex = mode;
    in.autoLevel = true;
    in.sharpness = 1;
    AdjustValues& v = in.values;
    for (int c = 0; c < 4; ++c) {
        // The four entries differ on purpose: gamma runs 1.2, 1.3, 1.4, 1.5, while contrast falls
        // from 10 to 7.
        v.gamma[c] = 1.2f + 0.1f * c;
        v.brightness[c] = 4 + c;
        v.contrast[c] = 10 - c;
        v.inputShadow[c] = 5;
        v.inputHighlight[c] = 245;
        v.outputShadow[c] = 3;
        v.outputHighlight[c] = 250;
    }
    v.hue[0] = 20, v.saturation[0] = 30, v.lightness[0] = 140;
    // Darkens the lower half by a tenth and leaves the rest alone: 100 becomes 90, 127 becomes
    // 114, and 128 stays 128.
    for (auto& curve : in.curves)
        for (int i = 0; i < 256; ++i) curve[size_t(i)] = i < 128 ? i * 9 / 10 : i;
    return in;
}

// The project's profiles, made once in a temporary root.
std::filesystem::path profiles() {
    // Static, so the folder outlives the benchmarks that read profiles from it. It must come
    // before the flag below, whose initialiser writes into it once.
    static k470::test::TempRoot root;
    static const bool made = [] {
        std::string error;
        return k470::iccgen::writeProfileFolders(root.modelDir(), error);
    }();
    (void)made;
    return root.modelDir();
}

void run(benchmark::State& state, const RenderInputs& in, IColorMatcher& matcher) {
    k470::platform::setMessageSink(std::make_shared<k470::platform::RecordingMessageSink>());
    // Both buffers live outside the loop, so the same display buffer is handed to the renderer on
    // each pass.
    CImageBuffer src, display;
    fillPreview(src);
    PreviewRenderer r(matcher);
    for (auto _ : state) {
        r.render(in, src, display);
        benchmark::DoNotOptimize(display.GetPixels());
    }
    k470::platform::setMessageSink(nullptr);
}

void BM_RenderAdvancedColourAllAdjustedMatched(benchmark::State& state) {
    PreviewColorMatcher m(profiles());
    run(state, busy(3), m);
    state.SetLabel("every adjustment, colour matching, sharpen 1");
}
BENCHMARK(BM_RenderAdvancedColourAllAdjustedMatched)->Unit(benchmark::kMillisecond);

// Same inputs as the matched case above; subtracting the two gives the price of matching.
void BM_RenderAdvancedColourAllAdjustedUnmatched(benchmark::State& state) {
    NoMatch m;
    run(state, busy(3), m);
    state.SetLabel("every adjustment, no matching, sharpen 1");
}
BENCHMARK(BM_RenderAdvancedColourAllAdjustedUnmatched)->Unit(benchmark::kMillisecond);

void BM_RenderGrey(benchmark::State& state) {
    PreviewColorMatcher m(profiles());
    run(state, busy(1), m);
    state.SetLabel("grey 8: grey match, one table, grey step, sharpen 1");
}
BENCHMARK(BM_RenderGrey)->Unit(benchmark::kMillisecond);

void BM_RenderNeutral(benchmark::State& state) {
    NoMatch m;
    // Beyond marking a preview as present, the inputs keep their defaults, which gives the floor
    // for the other renders.
    RenderInputs in;
    in.hasPreview = true;
    run(state, in, m);
    state.SetLabel("neutral settings: the copy only");
}
BENCHMARK(BM_RenderNeutral)->Unit(benchmark::kMillisecond);

// One step of a hue drag per iteration on the zoomed preview, every other setting neutral: the copy
// and the hue/saturation pass (and, with matching on as it is by default, the preview matching).
void hslDrag(benchmark::State& state, IColorMatcher& matcher) {
    CImageBuffer src, display;
    // 2,040,000 pixels against 247,616 in the plain preview, about 8.2 times the work per pass.
    fillPreview(src, 1200, 1700);
    PreviewRenderer r(matcher);
    RenderInputs in;
    in.hasPreview = true;
    in.modeIndex = 3;
    in.values.saturation[0] = 40;
    in.values.lightness[0] = 135;
    int hue = 0;
    for (auto _ : state) {
        // The hue changes on every step, so no render repeats the settings of the one before. As 7
        // and 360 share no factor, all 360 hues come up before one returns: 7, 14, ... 357, 4.
        in.values.hue[0] = hue = (hue + 7) % 360;
        r.render(in, src, display);
        benchmark::DoNotOptimize(display.GetPixels());
    }
}

void BM_ZoomedHueDragUnmatched(benchmark::State& state) {
    NoMatch m;
    hslDrag(state, m);
    state.SetLabel("1200 x 1700, hue/saturation only, no matching");
}
BENCHMARK(BM_ZoomedHueDragUnmatched)->Unit(benchmark::kMillisecond);

void BM_ZoomedHueDragMatched(benchmark::State& state) {
    // hslDrag installs no message sink, unlike run, so the matched case sets and clears one
    // itself.
    k470::platform::setMessageSink(std::make_shared<k470::platform::RecordingMessageSink>());
    PreviewColorMatcher m(profiles());
    hslDrag(state, m);
    k470::platform::setMessageSink(nullptr);
    state.SetLabel("1200 x 1700, hue/saturation only, colour matching");
}
BENCHMARK(BM_ZoomedHueDragMatched)->Unit(benchmark::kMillisecond);

void BM_AnchorOneLutPass(benchmark::State& state) {
    CImageBuffer img;
    fillPreview(img);
    k470::image::CLookupTable t(8);
    k470::image::CImageProcessor ip;
    // The table is filled once before the loop, so only its application is timed.
    ip.LutGamma(1.4f, &t);
    for (auto _ : state) {
        // The passes work in place and pile up on the same image. The pixel values drift, but a
        // table lookup does the same work whatever the value.
        for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(&img, c, &t);
        benchmark::DoNotOptimize(img.GetPixels());
    }
    state.SetLabel("anchor: ApplyLutRgb on R, G and B");
}
BENCHMARK(BM_AnchorOneLutPass)->Unit(benchmark::kMillisecond);

}  // namespace
