/*
 * Renders small synthetic previews through PreviewRenderer and compares the resulting bytes with
 * expectations worked out separately, either from a slow stage-by-stage reference or from a rule
 * applied to each pixel. The source buffer stays the input throughout and the result goes to a
 * display buffer of its own. A counting matcher stands where colour matching would be: it leaves
 * the pixels alone and tells how often each kind of match was asked for. The last tests cover the
 * missing preview, a display buffer of another layout and an exception in the middle of a film
 * render.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "twain_source/views/PreviewRenderer.h"
#include "twain_source/views/tests/FakeColorMatcher.h"

namespace k470::ds {
namespace {

using image::CImageBuffer;
using image::CImageProcessor;
using image::CLookupTable;

// An 8 x 8 preview with every sample different: a ramp per channel.
void makeImage(CImageBuffer& img, int bits) {
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(img.Create(3, uint16_t(bits), 8, 8, 50, 50));
    for (int i = 0; i < 8 * 8 * 3; ++i) {
        // 37 and 251 have no common factor, so the 192 samples give 192 different values from 0 to
        // 250, starting 11, 48, 85. At 16 bits the largest possible sample is 250 * 257 + 191 =
        // 64441, which still fits.
        const int v = (i * 37 + 11) % 251;
        if (bits == 8)
            img.GetPixels()[i] = uint8_t(v);
        else
            reinterpret_cast<uint16_t*>(img.GetPixels())[i] = uint16_t(v * 257 + i);
    }
}

// Returns a copy, so a result can be kept while the buffer is rendered into again.
std::vector<uint8_t> bytes(const CImageBuffer& img) { return {img.GetPixels(), img.GetPixels() + img.GetPixelBytes()}; }

// Every adjustment away from its neutral value.
RenderInputs busyInputs(int mode) {
    RenderInputs in;
    in.hasPreview = true;
    in.modeIndex = mode;
    in.autoLevel = true;
    AdjustValues& v = in.values;
    const float gammas[4] = {1.4f, 0.8f, 1.1f, 1.3f};
    // Index 0 is the setting for all channels together and 1 to 3 are the single channels. The
    // values differ by index, so a mixed-up channel changes the result: brightness runs -4, 1, 6,
    // 11 and contrast 10, 7, 4, 1.
    for (int c = 0; c < 4; ++c) {
        v.gamma[c] = gammas[c];
        v.brightness[c] = 5 * c - 4;
        v.contrast[c] = 10 - 3 * c;
        v.inputShadow[c] = 3 + c;
        v.inputHighlight[c] = 250 - c;
        v.outputShadow[c] = 2 * c;
        v.outputHighlight[c] = 253 - c;
    }
    // Each curve is lifted a little more than the one before and capped at 255: entry 128 of curve
    // 1 is 128 + 3 + 2 = 133.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i) in.curves[c][i] = std::min(255, i + c * 3 + (i / 64));
    return in;
}

// The advanced tone pass step by step as the window describes it: each stage a table, each table
// applied one after the other. The renderer composes them into one sweep; the pixels must agree.
void sequentialColourPass(const RenderInputs& in, const CImageBuffer& ref, CImageBuffer& img) {
    CImageProcessor ip;
    const int d = img.GetBitsPerChannel();
    const AdjustValues& v = in.values;
    // One table for each channel. Every stage works on what the earlier ones left in it, first
    // with the common setting and then with the channel's own, so the order of these lines is part
    // of the expected result.
    CLookupTable t[3] = {CLookupTable(d), CLookupTable(d), CLookupTable(d)};
    for (auto& x : t) ip.LutGamma(v.gamma[0], &x);
    for (int c = 0; c < 3; ++c) ip.LutGamma(v.gamma[c + 1], &t[c]);
    for (auto& x : t) ip.LutBrightness(v.brightness[0], &x);
    for (int c = 0; c < 3; ++c) ip.LutBrightness(v.brightness[c + 1], &t[c]);
    // Auto level and contrast take their measure from ref, the unchanged preview, and not from the
    // image being worked on.
    for (int c = 0; c < 3; ++c) ip.LutAutoLevel(&ref, &t[c], c);
    for (auto& x : t) ip.LutContrast(&ref, v.contrast[0], &x);
    for (int c = 0; c < 3; ++c) ip.LutContrast(&ref, v.contrast[c + 1], &t[c]);
    for (auto& x : t) ip.LutInputShadow(v.inputShadow[0], &x);
    for (int c = 0; c < 3; ++c) ip.LutInputShadow(v.inputShadow[c + 1], &t[c]);
    for (auto& x : t) ip.LutInputHighlight(v.inputHighlight[0], &x);
    for (int c = 0; c < 3; ++c) ip.LutInputHighlight(v.inputHighlight[c + 1], &t[c]);
    for (auto& x : t) ip.LutOutputShadow(v.outputShadow[0], &x);
    for (int c = 0; c < 3; ++c) ip.LutOutputShadow(v.outputShadow[c + 1], &t[c]);
    for (auto& x : t) ip.LutOutputHighlight(v.outputHighlight[0], &x);
    for (int c = 0; c < 3; ++c) ip.LutOutputHighlight(v.outputHighlight[c + 1], &t[c]);
    for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(&img, c, &t[c]);
    // The curves start from fresh tables and are applied after the tone tables, the common curve
    // before the channel's own. They have 256 entries at both depths.
    CLookupTable curve[4] = {CLookupTable(d), CLookupTable(d), CLookupTable(d), CLookupTable(d)};
    for (int c = 0; c < 4; ++c) ip.LutFromCurve(&curve[c], in.curves[c].data());
    for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(&img, c, &curve[0]);
    for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(&img, c, &curve[c + 1]);
}

TEST(PreviewRenderer, TheColourPassMatchesTheStageByStageTablesAtBothDepths) {
    for (const int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        CImageBuffer src, display, want;
        makeImage(src, bits);
        makeImage(want, bits);
        // Colour 24 or colour 48: neither runs the grey match of the mode pass.
        const RenderInputs in = busyInputs(bits == 8 ? 3 : 4);
        test::CountingMatcher m;
        PreviewRenderer r(m);
        ASSERT_TRUE(r.render(in, src, display));
        // The reference works in place on a second copy of the same ramp, while src serves as the
        // unchanged measure.
        sequentialColourPass(in, src, want);
        EXPECT_EQ(bytes(display), bytes(want));
        // Guards against an empty pass: two results that agree because neither did anything would
        // fail here.
        EXPECT_NE(bytes(display), bytes(src));
        EXPECT_EQ(m.advanced, 1);
        // Two renders give the same bytes: nothing of the first is carried into the second.
        const std::vector<uint8_t> first = bytes(display);
        ASSERT_TRUE(r.render(in, src, display));
        EXPECT_EQ(bytes(display), first);
    }
}

TEST(PreviewRenderer, NeutralSettingsChangeNothingButTheMatchCalls) {
    // The last two numbers are the expected calls of the matcher, one count for each kind of
    // match.
    struct Case {
        int bits, mode;
        bool basicHost;
        int advanced, preview;
    };
    // Colour 24 matches twice (advanced and the mode pass's grey match, which skips colour itself);
    // colour 48 has no mode-pass match; grey runs the grey match in both passes.
    for (const Case c : {Case{8, 3, false, 1, 1}, Case{16, 4, false, 1, 0}, Case{8, 1, false, 1, 2},
                         Case{8, 2, true, 1, 1}, Case{8, 2, false, 1, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.bits << "-bit mode " << c.mode);
        CImageBuffer src, display;
        makeImage(src, c.bits);
        // A grey mode shows the green channel in all three, so a coloured source could not come
        // back unchanged. The source is made grey first wherever the mode is a grey one; mode 2 is
        // colour on a basic host and grey otherwise.
        if (c.mode == 1 || (c.mode == 2 && !c.basicHost)) CImageProcessor().GreyFromGreen(&src);
        RenderInputs in;
        in.hasPreview = true;
        in.modeIndex = c.mode;
        in.basicDepthHost = c.basicHost;
        test::CountingMatcher m;
        PreviewRenderer r(m);
        ASSERT_TRUE(r.render(in, src, display));
        EXPECT_EQ(bytes(display), bytes(src));
        EXPECT_EQ(m.advanced, c.advanced);
        EXPECT_EQ(m.preview, c.preview);
    }
}

TEST(PreviewRenderer, GreyAutoLevelStretchesTheDisplayByTheReferencesLuminance) {
    // A dull 16 x 16 colour preview: every sample within 90..150.
    CImageBuffer src;
    ASSERT_TRUE(src.Create(3, 8, 16, 16, 50, 50));
    int lo = 255, hi = 0;
    for (int i = 0; i < 256; ++i) {
        uint8_t* p = src.GetPixels() + 3 * i;
        // Red spans 90 to 149, green 95 to 144 and blue 100 to 139.
        p[0] = uint8_t(90 + (i * 7) % 60);
        p[1] = uint8_t(95 + (i * 13) % 50);
        p[2] = uint8_t(100 + i % 40);
        // The weights add up to 64, so a grey pixel keeps its value. The first pixel, 90, 95, 100,
        // gives 6020 / 64 = 94. The smallest and largest results set the ends of the stretch.
        const int l = (19 * p[0] + 38 * p[1] + 7 * p[2]) / 64;
        lo = std::min(lo, l), hi = std::max(hi, l);
    }
    CLookupTable stretch(8);
    ASSERT_EQ(CImageProcessor().LutStretch(lo, hi, &stretch), 1);
    // Grey 8 on a full host and grey on a host of three modes.
    for (const auto& [mode, basicHost] : {std::pair{1, false}, std::pair{1, true}, std::pair{2, false}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " basic " << basicHost);
        RenderInputs in;
        in.hasPreview = true;
        in.autoLevel = true;
        in.modeIndex = mode;
        in.basicDepthHost = basicHost;
        test::CountingMatcher m;
        PreviewRenderer r(m);
        CImageBuffer display;
        ASSERT_TRUE(r.render(in, src, display));
        int dmin = 255, dmax = 0;
        for (int i = 0; i < 256; ++i) {
            const uint8_t* d = display.GetPixels() + 3 * i;
            // The shown value is the source's green sent through the table, although the table's
            // ends come from the luminance of all three channels.
            const uint8_t want = stretch.Data8()[src.GetPixels()[3 * i + 1]];
            ASSERT_TRUE(d[0] == want && d[1] == want && d[2] == want) << i;
            dmin = std::min<int>(dmin, d[1]), dmax = std::max<int>(dmax, d[1]);
        }
        // Green covered just 50 levels in the source; these bounds show that the stretch really
        // widened it.
        EXPECT_LT(dmin, 40);
        EXPECT_GT(dmax, 215);
    }
}

TEST(PreviewRenderer, BlackAndWhiteIsGreenAtTheThresholdWithNothingElse) {
    CImageBuffer src, display;
    makeImage(src, 8);
    // The tone settings and curves are all filled in, so a tone step that ran in this mode would
    // move pixels across the threshold or away from pure black and white.
    RenderInputs in = busyInputs(0);
    in.values.threshold = 100;
    in.values.hue[0] = 40;  // would change colours if HSL ran
    in.sharpness = 2;
    test::CountingMatcher m;
    PreviewRenderer r(m);
    ASSERT_TRUE(r.render(in, src, display));
    // Neither kind of match may be asked for in this mode.
    EXPECT_EQ(m.total(), 0);
    for (int i = 0; i < 64; ++i) {
        const uint8_t* s = src.GetPixels() + 3 * i;
        const uint8_t* d = display.GetPixels() + 3 * i;
        const uint8_t want = s[1] > 100 ? 255 : 0;  // the threshold itself is black
        ASSERT_TRUE(d[0] == want && d[1] == want && d[2] == want) << i << " green " << int(s[1]);
    }
}

TEST(PreviewRenderer, HueSaturationOrLightnessEachTriggerTheStep) {
    CImageBuffer src, neutral;
    makeImage(src, 8);
    test::CountingMatcher m;
    PreviewRenderer r(m);
    RenderInputs in;
    in.hasPreview = true;
    ASSERT_TRUE(r.render(in, src, neutral));
    int which = 0;
    // (A hue turn alone changes nothing: it needs a saturation change, so it is tried with one.)
    for (auto set : {+[](AdjustValues& v) { v.saturation[0] = 60; }, +[](AdjustValues& v) { v.lightness[0] = 160; },
                     +[](AdjustValues& v) { v.saturation[0] = 60, v.hue[0] = 90; }}) {
        // The counter is raised here, so the rest of the loop body sees 1, 2 and 3, not 0, 1 and
        // 2.
        SCOPED_TRACE(which++);
        RenderInputs changed = in;
        set(changed.values);
        CImageBuffer display;
        ASSERT_TRUE(r.render(changed, src, display));
        EXPECT_NE(bytes(display), bytes(neutral));
        // The third case sets saturation as well as hue. Comparing it with a render of the same
        // saturation alone shows that the hue made a difference of its own.
        if (which == 3) {
            RenderInputs saturated = in;
            saturated.values.saturation[0] = 60;
            CImageBuffer without;
            ASSERT_TRUE(r.render(saturated, src, without));
            EXPECT_NE(bytes(display), bytes(without));
        }
    }
    // Only channel 0 counts.
    RenderInputs red = in;
    red.values.hue[1] = 90;
    CImageBuffer display;
    ASSERT_TRUE(r.render(red, src, display));
    EXPECT_EQ(bytes(display), bytes(neutral));
}

TEST(PreviewRenderer, NegativeFilmIsNeverMatched) {
    for (const bool simple : {false, true})
        for (const int pos : {0, 1, 2, 3}) {
            CImageBuffer src, display;
            makeImage(src, 16);
            RenderInputs in;
            in.hasPreview = true;
            in.filmMode = in.negativeFilm = true;
            in.autoCrop = true;
            in.simpleMode = simple;
            in.modeIndex = pos;
            test::CountingMatcher m;
            PreviewRenderer r(m);
            ASSERT_TRUE(r.render(in, src, display));
            EXPECT_EQ(m.total(), 0) << simple << " " << pos;
            // The simple pass gives cut-out negative frames gamma 2.2.
            if (simple) {
                EXPECT_NE(bytes(display), bytes(src));
            }
        }
}

TEST(PreviewRenderer, SharpnessThreeUsesTheStrongKernel) {
    CImageBuffer src;
    makeImage(src, 8);
    test::CountingMatcher m;
    PreviewRenderer r(m);
    // One result for each sharpness, so the index is the sharpness.
    std::vector<std::vector<uint8_t>> out;
    for (int s : {0, 1, 2, 3}) {
        RenderInputs in;
        in.hasPreview = true;
        in.sharpness = s;
        CImageBuffer display;
        ASSERT_TRUE(r.render(in, src, display));
        out.push_back(bytes(display));
    }
    EXPECT_EQ(out[0], bytes(src));
    EXPECT_NE(out[1], out[0]);
    EXPECT_NE(out[2], out[1]);
    // 3 gives the same bytes as 2, while 1 and 2 differ.
    EXPECT_EQ(out[3], out[2]);
}

TEST(PreviewRenderer, WithoutAPreviewNothingIsTouchedAndAnotherLayoutIsMadeAnew) {
    CImageBuffer src, display;
    makeImage(src, 8);
    // A one-channel buffer of 3 x 2 bytes filled with 7: any write or new allocation by the
    // refused render would show in its width or its bytes.
    ASSERT_TRUE(display.Create(1, 8, 3, 2, 50, 50));
    std::memset(display.GetPixels(), 7, display.GetPixelBytes());
    test::CountingMatcher m;
    PreviewRenderer r(m);
    RenderInputs in;  // no preview
    EXPECT_FALSE(r.render(in, src, display));
    EXPECT_EQ(display.GetWidth(), 3);
    EXPECT_EQ(display.GetPixels()[5], 7);
    in.hasPreview = true;
    ASSERT_TRUE(r.render(in, src, display));
    // 24 is three channels of 8 bits, so the one-channel buffer was replaced by one in the
    // source's layout.
    EXPECT_EQ(display.GetFormat(), 24);
    EXPECT_EQ(bytes(display), bytes(src));
}

// The depth is pushes minus pops and must return to 0. Pushes are counted separately, because a
// depth of 0 would also result if the cursor had not been used at all.
struct CountingCursor final : IWaitCursor {
    int depth = 0, pushes = 0;
    void Push() override { ++depth, ++pushes; }
    void Pop() override { --depth; }
};

TEST(PreviewRenderer, TheFilmStripsWaitCursorIsReleasedEvenWhenTheBalanceThrows) {
    CImageBuffer src, display;
    makeImage(src, 16);
    test::CountingMatcher m;
    PreviewRenderer r(m);
    CountingCursor cursor;
    r.waitCursor = &cursor;
    // Throws from inside the film step, while the wait cursor is up.
    r.filmBalance = [](CImageBuffer&) { throw std::runtime_error("balance"); };
    RenderInputs in;
    in.hasPreview = in.filmMode = true;
    // The exception must reach the caller, and the cursor must be popped on the way out.
    EXPECT_THROW(r.render(in, src, display), std::runtime_error);
    EXPECT_EQ(cursor.pushes, 1);
    EXPECT_EQ(cursor.depth, 0);
}

}  // namespace
}  // namespace k470::ds
