// Frame pictures: the adjustment pipeline's step order against goldens made from the image primitives,
// the colour-matching calls by film type, the simple-mode treatment and a destination of another
// format.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/image/CImageProcessor.h"
#include "twain_source/views/FrameRender.h"
#include "twain_source/views/tests/FakeColorMatcher.h"

namespace k470::ds {
namespace {

using image::CImageBuffer;
using image::CImageProcessor;
using image::CLookupTable;

using test::CountingMatcher;

// A negative frame in film mode, colour (film list position 2).
RenderInputs filmInputs() {
    RenderInputs in;
    in.filmMode = true;
    in.negativeFilm = true;
    in.autoCrop = true;
    in.modeIndex = 2;
    return in;
}

std::unique_ptr<CImageBuffer> smallImage(int bits) {
    auto img = std::make_unique<CImageBuffer>();
    img->Create(3, static_cast<uint16_t>(bits), 2, 1, 400, 400);
    const int v[6] = {1000, 20000, 41000, 3000, 52000, 64000};
    for (int i = 0; i < 6; ++i) {
        if (bits == 16)
            reinterpret_cast<uint16_t*>(img->GetPixels())[i] = static_cast<uint16_t>(v[i]);
        else
            img->GetPixels()[i] = static_cast<uint8_t>(v[i] >> 8);
    }
    return img;
}

// The image through one table per channel built by `steps` from the identity of `depth`. With
// `pipelineTail` the steps every frame picture ends with follow: the master curve and the channel
// curves (identity curves still pass 16-bit samples through the 256-point curve) and the neutral
// hue/saturation/lightness pass.
std::vector<uint8_t> golden(const CImageBuffer& src, int depth,
                            const std::function<void(CImageProcessor&, CLookupTable&)>& steps,
                            bool pipelineTail = true) {
    auto img = src.Clone();
    CImageProcessor ip;
    for (int c = 0; c < 3; ++c) {
        CLookupTable t(depth);
        steps(ip, t);
        ip.ApplyLutRgb(img.get(), c, &t);
    }
    if (pipelineTail) {
        int identity[256];
        for (int i = 0; i < 256; ++i) identity[i] = i;
        CLookupTable curve(depth);
        ip.LutFromCurve(&curve, identity);
        for (int pass = 0; pass < 2; ++pass)
            for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(img.get(), c, &curve);
        ip.AdjustHsl(img.get(), 0, 0, 0, 0);
    }
    return {img->GetPixels(), img->GetPixels() + img->GetPixelBytes()};
}

// The tone steps of a frame picture in their order, master value first and the channel's own (neutral
// here) second. The highlight steps are not identities on 16-bit tables (255 is not 65535), so even
// neutral settings go through them.
std::function<void(CImageProcessor&, CLookupTable&)> toneSteps(const CImageBuffer& src, float gamma, int brightness,
                                                               int inShadow) {
    return [&src, gamma, brightness, inShadow](CImageProcessor& ip, CLookupTable& t) {
        ip.LutGamma(gamma, &t), ip.LutGamma(1.0f, &t);
        ip.LutBrightness(brightness, &t), ip.LutBrightness(0, &t);
        ip.LutContrast(&src, 0, &t), ip.LutContrast(&src, 0, &t);
        ip.LutInputShadow(inShadow, &t), ip.LutInputShadow(0, &t);
        ip.LutInputHighlight(255, &t), ip.LutInputHighlight(255, &t);
        ip.LutOutputShadow(0, &t), ip.LutOutputShadow(0, &t);
        ip.LutOutputHighlight(255, &t), ip.LutOutputHighlight(255, &t);
    };
}

std::vector<uint8_t> bytesOf(const CImageBuffer& img) {
    return {img.GetPixels(), img.GetPixels() + img.GetPixelBytes()};
}

TEST(FrameRender, LutStepOrderIsPinnedInBothDepths) {
    struct Case {
        int bits;
        bool film;
    };
    for (const Case c : {Case{16, true}, Case{8, false}}) {
        RenderInputs in = filmInputs();
        in.values.brightness[0] = 20;
        in.values.gamma[0] = 1.5f;
        in.values.inputShadow[0] = 10;
        in.filmMode = c.film;
        in.modeIndex = c.film ? 2 : 3;  // colour either way
        auto src = smallImage(c.bits);
        CImageBuffer dst;
        CountingMatcher m;
        renderFrame(in, src.get(), &dst, m);
        const auto inOrder = golden(*src, c.bits, toneSteps(*src, 1.5f, 20, 10));
        const auto reversed = golden(*src, c.bits, [&](CImageProcessor& ip, CLookupTable& t) {
            ip.LutInputShadow(10, &t);
            ip.LutBrightness(20, &t);
            ip.LutGamma(1.5f, &t);
            toneSteps(*src, 1.0f, 0, 0)(ip, t);
        });
        ASSERT_NE(inOrder, reversed) << "the fixture must tell the orders apart";
        ASSERT_EQ(dst.GetFormat(), src->GetFormat());
        EXPECT_EQ(bytesOf(dst), inOrder) << c.bits;
        // Rendering again from the same source gives the same picture (nothing accumulates).
        renderFrame(in, src.get(), &dst, m);
        EXPECT_EQ(bytesOf(dst), inOrder);
    }
}

TEST(FrameRender, ColourMatchingByFilmType) {
    struct Case {
        bool film, negative;
        int advanced;
    };
    for (const Case c : {Case{true, true, 0}, Case{true, false, 1}, Case{false, true, 1}}) {
        auto src = smallImage(16);
        CImageBuffer dst;
        CountingMatcher m;
        RenderInputs in = filmInputs();
        in.filmMode = c.film;
        in.negativeFilm = c.negative;
        renderFrame(in, src.get(), &dst, m);
        EXPECT_EQ(m.advanced, c.advanced) << c.film << c.negative;
        EXPECT_EQ(m.simple + m.preview, 0);
        CountingMatcher s;
        renderFrameSimple(in, src.get(), s);
        EXPECT_EQ(s.simple, c.advanced) << c.film << c.negative;
    }
}

TEST(FrameRender, CurvesGreyAndSharpnessFollowTheMode) {
    auto src = smallImage(16);
    CountingMatcher m;
    RenderInputs in = filmInputs();
    for (size_t i = 0; i < 256; ++i) in.curves[0][i] = 255 - int(i);
    in.negativeFilm = false;
    CImageBuffer dst;
    renderFrame(in, src.get(), &dst, m);
    // The tone tables come first, the curves after them.
    auto toned = src->Clone();
    {
        CImageProcessor ip;
        for (int c = 0; c < 3; ++c) {
            CLookupTable t(16);
            toneSteps(*src, 1.0f, 0, 0)(ip, t);
            ip.ApplyLutRgb(toned.get(), c, &t);
        }
    }
    {
        CImageProcessor ip;
        int identity[256];
        for (int i = 0; i < 256; ++i) identity[i] = i;
        CLookupTable master(16), channel(16);
        ip.LutFromCurve(&master, in.curves[0].data());
        ip.LutFromCurve(&channel, identity);
        for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(toned.get(), c, &master);
        for (int c = 0; c < 3; ++c) ip.ApplyLutRgb(toned.get(), c, &channel);
        ip.AdjustHsl(toned.get(), 0, 0, 0, 0);
    }
    const auto inverted = bytesOf(*toned);
    EXPECT_EQ(bytesOf(dst), inverted);
    // Film list position 0 is the system's grey: every channel becomes the green one.
    RenderInputs grey = filmInputs();
    grey.modeIndex = 0;
    renderFrame(grey, src.get(), &dst, m);
    const auto* p = reinterpret_cast<const uint16_t*>(dst.GetPixels());
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[2], p[1]);
    EXPECT_EQ(p[1], reinterpret_cast<const uint16_t*>(golden(*src, 16, toneSteps(*src, 1.0f, 0, 0)).data())[1]);
}

TEST(FrameRender, DestinationOfAnotherFormatIsMadeAgainAndNullsAreRefused) {
    auto src = smallImage(16);
    CImageBuffer dst;
    dst.Create(3, 8, 1, 1, 50, 50);  // smaller than the source: a blind copy would overrun it
    CountingMatcher m;
    const RenderInputs in = filmInputs();
    renderFrame(in, src.get(), &dst, m);
    ASSERT_EQ(dst.GetFormat(), 48);
    ASSERT_EQ(dst.GetWidth(), 2);
    EXPECT_EQ(bytesOf(dst), golden(*src, 16, toneSteps(*src, 1.0f, 0, 0)))
        << "neutral settings: only the curves' and the hue pass's own rounding";
    renderFrame(in, nullptr, &dst, m);
    renderFrame(in, src.get(), nullptr, m);
    renderFrameSimple(in, nullptr, m);
    CImageBuffer empty;
    renderFrame(in, &empty, &dst, m);
    EXPECT_EQ(m.total(), 0);
}

TEST(FrameRender, SimpleModeGammaOnlyForNegativeFilmWithAutoCrop) {
    struct Case {
        bool negative, autoCrop, gamma;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        auto img = smallImage(16);
        const auto before = bytesOf(*img);
        RenderInputs in = filmInputs();
        in.negativeFilm = c.negative;
        in.autoCrop = c.autoCrop;
        in.simpleMode = true;
        CountingMatcher m;
        renderFrameSimple(in, img.get(), m);
        const auto expect = c.gamma ? golden(
                                          *smallImage(16), 16,
                                          [](CImageProcessor& ip, CLookupTable& t) { ip.LutGamma(2.2f, &t); }, false)
                                    : before;
        EXPECT_EQ(bytesOf(*img), expect) << c.negative << c.autoCrop;
    }
}

}  // namespace
}  // namespace k470::ds
