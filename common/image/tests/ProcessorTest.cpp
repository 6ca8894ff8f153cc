// Geometry, conversions, filters, HSL and statistics of CImageProcessor.

#include "common/image/CImageProcessor.h"

#include "platform/ui/MessageSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

using namespace k470::image;

namespace {

std::unique_ptr<CImageBuffer> Rgb8(int w, int h, std::initializer_list<int> samples = {}) {
    auto img = std::make_unique<CImageBuffer>();
    EXPECT_EQ(img->Create(3, 8, w, h, 100, 200), 1);
    int i = 0;
    for (int v : samples) img->GetPixels()[i++] = uint8_t(v);
    return img;
}

std::unique_ptr<CImageBuffer> Random(uint16_t ch, uint16_t bits, int w, int h, unsigned seed) {
    auto img = std::make_unique<CImageBuffer>();
    EXPECT_EQ(img->Create(ch, bits, w, h, 100, 200), 1);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) img->GetPixels()[i] = uint8_t(rng());
    return img;
}

std::vector<uint8_t> Bytes(const CImageBuffer& img) {
    return std::vector<uint8_t>(img.GetPixels(), img.GetPixels() + img.GetPixelBytes());
}

uint16_t S16(const CImageBuffer& img, size_t i) {
    uint16_t v;
    std::memcpy(&v, img.GetPixels() + 2 * i, 2);
    return v;
}

}  // namespace

TEST(Geometry, MirrorRotateCropSmallCases) {
    CImageProcessor p;
    // One sample per pixel letter: A=1 .. F=6, as 3-channel pixels (v, v, v).
    auto abcdef = [] {
        auto img = Rgb8(3, 2);
        for (int i = 0; i < 6; ++i) std::memset(img->GetPixels() + 3 * i, i + 1, 3);
        return img;
    };
    auto letters = [](const CImageBuffer& img) {
        std::string s;
        for (size_t i = 0; i < img.GetPixelBytes(); i += 3) s += char('A' - 1 + img.GetPixels()[i]);
        return s;
    };
    auto img = abcdef();
    ASSERT_EQ(p.Mirror(img.get()), 1);
    EXPECT_EQ(letters(*img), "CBAFED");
    img = abcdef();
    ASSERT_EQ(p.Rotate(img.get(), 90.0f), 1);
    EXPECT_EQ(img->GetWidth(), 2);
    EXPECT_EQ(img->GetHeight(), 3);
    EXPECT_EQ(letters(*img), "DAEBFC");
    EXPECT_EQ(img->GetXResolution(), 200);
    EXPECT_EQ(img->GetYResolution(), 100);
    img = abcdef();
    ASSERT_EQ(p.Rotate(img.get(), 180.0f), 1);
    EXPECT_EQ(letters(*img), "FEDCBA");
    ASSERT_EQ(p.Rotate(img.get(), 45.0f), 1);
    EXPECT_EQ(letters(*img), "FEDCBA");

    auto four = Rgb8(4, 3);
    for (int i = 0; i < 12; ++i) std::memset(four->GetPixels() + 3 * i, i, 3);
    ASSERT_EQ(p.Crop(four.get(), 1, 1, 3, 2), 1);
    EXPECT_EQ(four->GetWidth(), 2);
    EXPECT_EQ(four->GetHeight(), 1);
    EXPECT_EQ(four->GetPixels()[0], 5);
    EXPECT_EQ(four->GetPixels()[3], 6);

    auto one = Rgb8(1, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(p.Mirror(one.get()), 1);
    EXPECT_EQ(one->GetPixels()[0], 1);
}

TEST(Geometry, RefusalsLeaveTheImage) {
    CImageProcessor p;
    CImageBuffer bits1;
    bits1.Create(1, 1, 8, 8, 0, 0);
    EXPECT_EQ(p.Mirror(&bits1), 0);
    EXPECT_EQ(p.Rotate(&bits1, 90.0f), 0);
    EXPECT_EQ(p.Crop(&bits1, 0, 0, 2, 2), 0);
    CImageBuffer odd;  // 3 x 4 bits: no pixel block
    odd.Create(3, 4, 8, 8, 0, 0);
    EXPECT_EQ(p.Mirror(&odd), 0);
    EXPECT_EQ(p.Rotate(&odd, 180.0f), 0);
    auto img = Random(3, 8, 5, 4, 1);
    const auto before = Bytes(*img);
    EXPECT_EQ(p.Crop(img.get(), 0, 0, 6, 2), 0);
    EXPECT_EQ(p.Crop(img.get(), -1, 0, 2, 2), 0);
    EXPECT_EQ(p.Crop(img.get(), 2, 2, 2, 3), 0);
    EXPECT_EQ(Bytes(*img), before);
    EXPECT_EQ(p.ThresholdRgb(&bits1, 10), 0);
    EXPECT_EQ(p.AdjustHsl(&bits1, 10, 10, 10, 0), 0);
    CImageBuffer grey;
    grey.Create(1, 8, 4, 4, 0, 0);
    EXPECT_EQ(p.AdjustHsl(&grey, 10, 10, 10, 0), 0);  // would read three samples per pixel
    EXPECT_EQ(p.ThresholdRgb(&grey, 10), 0);
    EXPECT_EQ(p.Resize(&grey, &grey, 2, 2), 0);  // the resampler writes 3 bytes per pixel
}

TEST(Geometry, RotationsAgreeWithADirectMappingAtEveryFormat) {
    CImageProcessor p;
    for (auto [ch, bits] : std::vector<std::array<int, 2>>{{1, 8}, {1, 16}, {3, 8}, {3, 16}}) {
        auto img = Random(uint16_t(ch), uint16_t(bits), 77, 45, 7);
        if (ch == 1 && bits == 8) img->GetPalette()[300] = 9;
        const auto orig = Bytes(*img);
        const size_t px = size_t(ch * bits / 8);
        ASSERT_EQ(p.Rotate(img.get(), 90.0f), 1);
        ASSERT_EQ(img->GetWidth(), 45);
        for (int r = 0; r < 45; ++r)
            for (int c = 0; c < 77; ++c)
                ASSERT_EQ(0, std::memcmp(img->GetPixels() + (size_t(c) * 45 + size_t(44 - r)) * px,
                                         orig.data() + (size_t(r) * 77 + size_t(c)) * px, px));
        if (ch == 1 && bits == 8) {
            EXPECT_EQ(img->GetPalette()[300], 9);
        }
        for (int k = 0; k < 3; ++k) p.Rotate(img.get(), 90.0f);
        EXPECT_EQ(Bytes(*img), orig);
        p.Mirror(img.get());
        p.Mirror(img.get());
        EXPECT_EQ(Bytes(*img), orig);
    }
}

TEST(Geometry, CropsAgreeWithADirectMappingAtEveryFormat) {
    CImageProcessor p;
    struct Case {
        int left, top, right, bottom;
    };
    // Inner window, whole rows (one contiguous run), one pixel, the whole image, a corner.
    const Case cases[] = {{3, 2, 70, 40}, {0, 5, 77, 30}, {76, 44, 77, 45}, {0, 0, 77, 45}, {0, 0, 9, 4}};
    for (auto [ch, bits] : std::vector<std::array<int, 2>>{{1, 8}, {1, 16}, {3, 8}, {3, 16}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << ch << "x" << bits << " " << c.left << "," << c.top << " " << c.right << "," << c.bottom);
            auto img = Random(uint16_t(ch), uint16_t(bits), 77, 45, 11);
            if (ch == 1 && bits == 8) img->GetPalette()[300] = 9;
            const auto orig = Bytes(*img);
            const size_t px = size_t(ch * bits / 8);
            ASSERT_EQ(p.Crop(img.get(), c.left, c.top, c.right, c.bottom), 1);
            const int w = c.right - c.left, h = c.bottom - c.top;
            ASSERT_EQ(img->GetWidth(), w);
            ASSERT_EQ(img->GetHeight(), h);
            ASSERT_EQ(img->GetPixelBytes(), size_t(w) * size_t(h) * px);
            EXPECT_EQ(img->GetXResolution(), 100);
            EXPECT_EQ(img->GetYResolution(), 200);
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(img->GetPixels() + size_t(y) * size_t(w) * px,
                                         orig.data() + (size_t(y + c.top) * 77 + size_t(c.left)) * px, size_t(w) * px))
                    << "row " << y;
            if (ch == 1 && bits == 8) {
                EXPECT_EQ(img->GetPalette()[300], 9);
            }
        }
    }
}

TEST(Conversions, GreyThresholdAndWidening) {
    CImageProcessor p;
    auto img = Rgb8(2, 1, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(p.GreyFromGreen(img.get()), 1);
    EXPECT_EQ(Bytes(*img), (std::vector<uint8_t>{2, 2, 2, 5, 5, 5}));

    auto t = Rgb8(2, 1, {128, 128, 128, 129, 129, 129});
    ASSERT_EQ(p.ThresholdRgb(t.get(), 128), 1);
    EXPECT_EQ(Bytes(*t), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
    // Threshold on green: equal to the threshold is black, like the luminance threshold.
    auto g = Rgb8(3, 1, {0, 128, 0, 0, 127, 0, 0, 129, 0});
    ASSERT_EQ(p.ThresholdGreen(g.get(), 128), 1);
    EXPECT_EQ(Bytes(*g), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 255, 255}));

    auto src = Rgb8(2, 1, {1, 2, 255, 0, 7, 8});
    auto dst = Rgb8(2, 1);
    ASSERT_EQ(p.Rgb24To48(dst.get(), src.get()), 1);
    EXPECT_EQ(dst->GetBitsPerChannel(), 16);
    EXPECT_EQ(S16(*dst, 2), 65280);
    EXPECT_EQ(S16(*dst, 5), 2048);
    auto small = Rgb8(1, 1);
    EXPECT_EQ(p.Rgb24To48(small.get(), src.get()), 0);  // sizes differ

    CImageBuffer grey;
    ASSERT_EQ(p.ConvertToGrey(src.get(), &grey), 1);  // re-created when it does not fit
    EXPECT_EQ(grey.GetFormat(), 8);
    EXPECT_EQ(grey.GetPixels()[0], 2);
    EXPECT_EQ(grey.GetPixels()[1], 7);
    EXPECT_EQ(grey.GetPalette()[3 * 77 + 1], 77);
    CImageBuffer grey16;
    ASSERT_EQ(p.ConvertToGrey(dst.get(), &grey16), 1);
    EXPECT_EQ(grey16.GetFormat(), 16);
    EXPECT_EQ(S16(grey16, 0), 256);  // red at 16 bits
}

TEST(Conversions, ResizeKeepsFlatAreasAndSizes) {
    CImageProcessor p;
    ResizeRecord rec = p.ResizeParams(413, 585, 0, 40000);
    EXPECT_EQ(rec.width, 413);
    EXPECT_EQ(rec.height, 585);
    EXPECT_EQ(rec.hScale, 100.0);
    for (int v : {0, 1, 128, 254, 255}) {
        auto img = Rgb8(413, 585);
        std::memset(img->GetPixels(), v, img->GetPixelBytes());
        CImageBuffer out;
        ASSERT_EQ(p.Resize(&out, img.get(), 266, 364), 1);
        ASSERT_EQ(out.GetWidth(), 266);
        ASSERT_EQ(out.GetHeight(), 364);
        EXPECT_EQ(out.GetXResolution(), 100);
        for (size_t i = 0; i < out.GetPixelBytes(); ++i) ASSERT_NEAR(out.GetPixels()[i], v, 1);
    }
    // At scale 100 every weight but one is zero: an exact copy.
    auto img = Random(3, 8, 31, 17, 3);
    CImageBuffer same;
    ASSERT_EQ(p.Resize(&same, img.get(), 31, 17), 1);
    EXPECT_EQ(Bytes(same), Bytes(*img));
    // The resampler refuses output sizes its scales do not give.
    std::vector<uint8_t> buf(10 * 10 * 3);
    EXPECT_EQ(p.ResampleBicubic(img->GetPixels(), buf.data(), 31, 17, p.ResizeParams(31, 17, 10, 10), 11, 10), 0);
}

namespace {

// Straightforward reference of the 3x3 filter: double sum in kernel order, border kept.
template <typename T>
std::vector<T> ReferenceFilter(const std::vector<T>& in, int w, int h, int e, const float* k, float scale, int top) {
    std::vector<T> out = in;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            for (int d = 0; d < e; ++d) {
                double s = 0;
                int i = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        s += double(k[i++]) * in[(size_t(y + dy) * size_t(w) + size_t(x + dx)) * size_t(e) + size_t(d)];
                s *= scale;
                out[(size_t(y) * size_t(w) + size_t(x)) * size_t(e) + size_t(d)] =
                    s > top ? T(top) : (!(s >= 0) ? T(0) : T(s));
            }
    return out;
}

}  // namespace

TEST(Filters, WholeImageMatchesTheReferenceForEveryKernelAndFormat) {
    CImageProcessor p;
    std::vector<std::array<float, 9>> kernels;
    for (int type = 0; type < 3; ++type) {
        std::array<float, 9> k{};
        float s;
        p.GetSharpenKernel(type, k.data(), &s);
        kernels.push_back(k);
    }
    kernels.push_back({0.5f, -0.25f, 0.1f, 1.5f, 2.0f, 0.3f, -0.7f, 0.2f, 0.0f});  // non-integer: slow path
    for (const auto& k : kernels) {
        float scale = 0;
        float kk[9];
        std::memcpy(kk, k.data(), sizeof kk);
        p.GetSharpenKernel(7, kk, &scale);
        for (auto [ch, bits] : std::vector<std::array<int, 2>>{{1, 8}, {3, 8}, {1, 16}, {3, 16}}) {
            auto img = Random(uint16_t(ch), uint16_t(bits), 23, 9, 11);
            if (bits == 8) {
                std::vector<uint8_t> in = Bytes(*img);
                auto want = ReferenceFilter<uint8_t>(in, 23, 9, ch, kk, scale, 255);
                ASSERT_EQ(p.Filter3x3(img.get(), kk, scale), 1);
                EXPECT_EQ(Bytes(*img), want);
            } else {
                std::vector<uint16_t> in(size_t(23) * 9 * size_t(ch));
                std::memcpy(in.data(), img->GetPixels(), img->GetPixelBytes());
                auto want = ReferenceFilter<uint16_t>(in, 23, 9, ch, kk, scale, 65535);
                ASSERT_EQ(p.Filter3x3(img.get(), kk, scale), 1);
                EXPECT_EQ(0, std::memcmp(img->GetPixels(), want.data(), img->GetPixelBytes()));
            }
        }
    }
}

TEST(Filters, NeutralCasesAndTheSpike) {
    CImageProcessor p;
    float k[9], scale;
    p.GetSharpenKernel(2, k, &scale);
    EXPECT_FLOAT_EQ(scale, 1.0f / 11);
    auto flat = Rgb8(6, 5);
    std::memset(flat->GetPixels(), 77, flat->GetPixelBytes());
    ASSERT_EQ(p.Filter3x3(flat.get(), k, scale), 1);
    for (size_t i = 0; i < flat->GetPixelBytes(); ++i) ASSERT_EQ(flat->GetPixels()[i], 77);

    CImageBuffer spike;
    spike.Create(1, 8, 5, 5, 0, 0);
    spike.GetPixels()[12] = 255;
    ASSERT_EQ(p.Filter3x3(&spike, k, scale), 1);
    EXPECT_EQ(spike.GetPixels()[12], 255);
    for (int i : {6, 7, 8, 11, 13, 16, 17, 18}) EXPECT_EQ(spike.GetPixels()[i], 0);

    auto thin = Random(3, 8, 2, 9, 5);
    const auto before = Bytes(*thin);
    ASSERT_EQ(p.Filter3x3(thin.get(), k, scale), 1);
    EXPECT_EQ(Bytes(*thin), before);
    CImageBuffer wrong;
    wrong.Create(1, 4, 4, 4, 0, 0);
    EXPECT_EQ(p.Filter3x3(&wrong, k, scale), 1);  // other sample sizes: left alone

    float own[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    p.GetSharpenKernel(3, own, &scale);
    EXPECT_EQ(own[8], 9);
    EXPECT_FLOAT_EQ(scale, 1.0f / 45);
    float d[9];
    p.GetDescreenKernel(3, d, &scale);
    EXPECT_EQ(d[0], 3);
    EXPECT_EQ(d[4], 7);
    EXPECT_FLOAT_EQ(scale, 1.0f / 39);
}

TEST(Filters, LineFiltersMatchTheWholeImageFilter) {
    CImageProcessor p;
    for (int code : {1, 2, 3, 6}) {
        const int e = code > 2 ? 3 : 1;
        const int bits = code % 2 ? 8 : 16;
        auto img = Random(uint16_t(e), uint16_t(bits), 40, 3, unsigned(code));
        const size_t px = size_t(code);
        // Three row buffers with the edge pixel repeated as the neighbour.
        std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(42 * px));
        for (int r = 0; r < 3; ++r) {
            const uint8_t* src = img->GetPixels() + size_t(r) * 40 * px;
            std::memcpy(rows[r].data() + px, src, 40 * px);
            std::memcpy(rows[r].data(), src, px);
            std::memcpy(rows[r].data() + 41 * px, src + 39 * px, px);
        }
        uint8_t* order[3] = {rows[1].data(), rows[2].data(), rows[0].data()};  // top is buffer 2
        for (int type : {1, 2}) {
            std::vector<uint8_t> out(40 * px);
            ASSERT_EQ(p.SharpenLine(out.data(), order, 40, 2, code, type), 1);
            auto whole = img->Clone();
            float k[9], scale;
            p.GetSharpenKernel(type, k, &scale);
            p.Filter3x3(whole.get(), k, scale);
            // Interior pixels of the middle row agree.
            EXPECT_EQ(0, std::memcmp(out.data() + px, whole->GetPixels() + 41 * px, 38 * px)) << code << " " << type;
        }
        // Descreen: single-precision sums, checked against a direct float computation.
        std::vector<uint8_t> out(40 * px);
        ASSERT_EQ(p.DescreenLine(out.data(), order, 40, 2, code, 3), 1);
        const float k[9] = {3, 5, 3, 5, 7, 5, 3, 5, 3};
        const uint8_t* rr[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
        for (int j = 0; j < 40; ++j)
            for (int dd = 0; dd < e; ++dd) {
                float s = 0;
                for (int i = 0; i < 3; ++i)
                    for (int m = 0; m < 3; ++m) {
                        const size_t at = size_t(e) * size_t(j + m) + size_t(dd);
                        const float v = bits == 8 ? rr[i][at] : float(rr[i][2 * at] | (rr[i][2 * at + 1] << 8));
                        s += k[3 * i + m] * v;
                    }
                s = s * (1.0f / 39.0f);
                const int top = bits == 8 ? 255 : 65535;
                const int want = s > float(top) ? top : (s >= 0 ? int(s) : 0);
                const size_t at = size_t(e) * size_t(j) + size_t(dd);
                const int got = bits == 8 ? out[at] : (out[2 * at] | (out[2 * at + 1] << 8));
                ASSERT_EQ(got, want) << code << " " << j;
            }
    }
}

namespace {

// Samples drawn from 0, 255 and anything between, so that every kernel meets its largest and smallest
// sums (where the clamping and the scaling's last digit are decided) as well as ordinary ones.
std::unique_ptr<CImageBuffer> Extremes(uint16_t ch, int w, int h, unsigned seed) {
    auto img = std::make_unique<CImageBuffer>();
    EXPECT_EQ(img->Create(ch, 8, w, h, 100, 200), 1);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) {
        const unsigned r = rng();
        img->GetPixels()[i] = r % 3 == 0 ? 0 : (r % 3 == 1 ? 255 : uint8_t(r >> 8));
    }
    return img;
}

}  // namespace

// 8-bit whole-number kernels take a vectorised integer form of the scaling; it must agree with the
// double arithmetic for any weights and scale a caller passes, at every width (vector steps, their
// tails and rows shorter than one step).
TEST(Filters, EightBitIntegerKernelsMatchTheReferenceAtEveryWidth) {
    CImageProcessor p;
    struct Case {
        std::array<float, 9> k;
        float scale;  // 0: the kernel's own 1 / sum
    };
    const std::vector<Case> cases = {
        {{-1, -1, -1, -1, 17, -1, -1, -1, -1}, 0},
        {{-3, -3, -3, -3, 35, -3, -3, -3, -3}, 0},
        {{0, 1, 0, 1, 3, 1, 0, 1, 0}, 0},
        {{1, 3, 1, 3, 5, 3, 1, 3, 1}, 0},
        {{1, 1, 1, 1, 6, 1, 1, 1, 1}, 0},
        {{3, 5, 3, 5, 7, 5, 3, 5, 3}, 0},
        {{-1, -1, -1, -1, 17, -1, -1, -1, -1}, 0.3f},     // a scale that is no 1 / n
        {{-1, -1, -1, -1, 17, -1, -1, -1, -1}, 0.4999f},  // just under the largest the integer form takes
        {{-1, -1, -1, -1, 17, -1, -1, -1, -1}, 0.5f},
        {{-1, -1, -1, -1, 17, -1, -1, -1, -1}, 1e-4f},        // every result 0
        {{-1, -1, -1, -1, 17, -1, -1, -1, -1}, -0.25f},       // negative: the clamp decides
        {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},                     // identity: scale 1
        {{-16, -16, -16, -16, 64, -16, -16, -16, 0}, 0.01f},  // sums just inside 16 bits
        {{64, -64, 64, -64, 64, -64, 64, -64, 64}, 0},        // sums beyond 16 bits
        {{5, -7, 2, 0, 9, -1, 3, 0, -4}, 0},                  // uneven weights
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        float k[9];
        std::memcpy(k, cases[c].k.data(), sizeof k);
        float scale = cases[c].scale;
        if (scale == 0) {
            float sum = 0;
            for (float v : k) sum += v;
            scale = 1.0f / sum;
        }
        for (int ch : {1, 3})
            for (int w : {1, 2, 3, 4, 9, 17, 18, 19, 40})
                for (int h : {2, 3, 7}) {
                    auto img = Extremes(uint16_t(ch), w, h, unsigned(c * 1000 + size_t(w) * 10 + size_t(h)));
                    const auto want = ReferenceFilter<uint8_t>(Bytes(*img), w, h, ch, k, scale, 255);
                    ASSERT_EQ(p.Filter3x3(img.get(), k, scale), 1);
                    ASSERT_EQ(Bytes(*img), want) << "case " << c << ", " << ch << " channels, " << w << " x " << h;
                }
    }
}

// Every built-in sharpen and descreen type on 8-bit rows of every length against a direct computation:
// double sums for sharpen, single-precision ones for descreen.
TEST(Filters, EightBitLineFiltersMatchADirectComputationForEveryType) {
    CImageProcessor p;
    for (int code : {1, 3})
        for (int count : {1, 2, 3, 5, 6, 16, 17, 33, 100})
            for (bool descreen : {false, true})
                for (int type = 0; type < 6; ++type) {
                    const int e = code;
                    const size_t bytes = size_t(count + 2) * size_t(e);
                    std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(bytes));
                    std::mt19937 rng(unsigned(count * 100 + type * 10 + code));
                    for (auto& r : rows)
                        for (auto& v : r) {
                            const unsigned x = rng();
                            v = x % 3 == 0 ? 0 : (x % 3 == 1 ? 255 : uint8_t(x >> 8));
                        }
                    uint8_t* order[3] = {rows[2].data(), rows[0].data(), rows[1].data()};  // top is buffer 1
                    std::vector<uint8_t> out(size_t(count) * size_t(e));
                    if (descreen)
                        ASSERT_EQ(p.DescreenLine(out.data(), order, count, 1, code, type), 1);
                    else
                        ASSERT_EQ(p.SharpenLine(out.data(), order, count, 1, code, type), 1);
                    float k[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
                    float scale = 1;
                    if (descreen)
                        p.GetDescreenKernel(type, k, &scale);
                    else
                        p.GetSharpenKernel(type, k, &scale);
                    for (size_t at = 0; at < out.size(); ++at) {
                        double sd = 0;
                        float sf = 0;
                        for (int i = 0; i < 9; ++i) {
                            const uint8_t v = rows[size_t(i / 3)][at + size_t(i % 3) * size_t(e)];
                            sd += double(k[i]) * v;
                            sf += k[i] * float(v);
                        }
                        int want;
                        if (descreen) {
                            sf *= scale;
                            want = sf > 255.0f ? 255 : (sf >= 0 ? int(sf) : 0);
                        } else {
                            sd *= scale;
                            want = sd > 255.0 ? 255 : (sd >= 0 ? int(sd) : 0);
                        }
                        ASSERT_EQ(out[at], want) << (descreen ? "descreen " : "sharpen ") << type << ", code " << code
                                                 << ", " << count << " pixels, sample " << at;
                    }
                }
}

TEST(Hsl, ConversionCases) {
    CImageProcessor p;
    double h, s, l;
    p.RgbToHsl(255, 0, 0, &h, &s, &l);
    EXPECT_EQ(h, 1.0);
    EXPECT_EQ(s, 1.0);
    EXPECT_LT(l, 0.5);
    uint8_t r, g, b;
    p.HslToRgb(h, s, l, &r, &g, &b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{255, 0, 0}));
    p.RgbToHsl(128, 128, 128, &h, &s, &l);
    EXPECT_EQ(h, -1.0);
    EXPECT_EQ(s, 0.0);
    p.RgbToHsl16(30000, 30100, 30000, &h, &s, &l);
    EXPECT_EQ(h, -1.0);
    p.RgbToHsl(117, 118, 117, &h, &s, &l);
    EXPECT_NE(h, -1.0);

    auto grey = Rgb8(1, 1, {128, 128, 128});
    ASSERT_EQ(p.AdjustHsl(grey.get(), 90, 50, 0, 0), 1);
    EXPECT_EQ(Bytes(*grey), (std::vector<uint8_t>{128, 128, 128}));
    ASSERT_EQ(p.AdjustHsl(grey.get(), 0, 0, 255, 0), 1);
    EXPECT_EQ(Bytes(*grey), (std::vector<uint8_t>{255, 255, 255}));
    // A hue of 360, or any hue without a saturation change, leaves hues alone.
    for (auto [hue, sat] : std::vector<std::array<int, 2>>{{360, 20}, {120, 0}}) {
        auto img = Rgb8(1, 1, {200, 40, 90});
        auto ref = Rgb8(1, 1, {200, 40, 90});
        p.AdjustHsl(img.get(), hue, sat, 0, 0);
        p.AdjustHsl(ref.get(), 0, sat, 0, 0);
        EXPECT_EQ(Bytes(*img), Bytes(*ref));
    }
    // A hue shift of 120 degrees turns red into green (degrees of a full turn).
    auto red = Rgb8(1, 1, {255, 0, 0});
    p.AdjustHsl(red.get(), 120, 1, 0, 0);
    EXPECT_EQ(red->GetPixels()[1], 255);
    EXPECT_EQ(red->GetPixels()[0], 0);
}

TEST(Hsl, EightBitPixelsSurviveTheRoundTripExactly) {
    // AdjustHsl skips neutral 8-bit work; that is only sound if every colour comes back unchanged.
    uint8_t r2, g2, b2;
    double h, s, l;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                CImageProcessor::RgbToHsl(uint8_t(r), uint8_t(g), uint8_t(b), &h, &s, &l);
                CImageProcessor::HslToRgb(h, s, l, &r2, &g2, &b2);
                if (r2 != r || g2 != g || b2 != b) FAIL() << r << "," << g << "," << b;
            }
}

TEST(Hsl, SixteenBitShiftsUseThePreviewScale) {
    CImageProcessor p;
    // Lightness +51 (a fifth of the range) brightens 8-bit and 16-bit grey alike.
    auto g8 = Rgb8(1, 1, {100, 100, 100});
    CImageBuffer g16;
    g16.Create(3, 16, 1, 1, 0, 0);
    for (int i = 0; i < 3; ++i) {
        uint16_t v = 100 * 257;
        std::memcpy(g16.GetPixels() + 2 * i, &v, 2);
    }
    p.AdjustHsl(g8.get(), 0, 0, 51, 0);
    p.AdjustHsl(&g16, 0, 0, 51, 0);
    EXPECT_EQ(g8->GetPixels()[0], 151);
    EXPECT_NEAR(S16(g16, 0) / 257.0, 151, 1);
    uint8_t px[3] = {10, 200, 30};
    p.AdjustHslLine(nullptr, px, 0, 0, 128, 24);
    EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), (std::array<int, 3>{10, 200, 30}));
    uint8_t grey[2] = {0x10, 0x20};
    p.AdjustHslLine(nullptr, grey, 0, 0, 128 + 255, 16);
    EXPECT_EQ(grey[0], 0xFF);
    EXPECT_EQ(grey[1], 0xFF);
}

// The colour shift of whole lines against the conversions pixel by pixel: every 8-bit colour, and a
// spread of 16-bit ones (darks near the grey threshold among them), with line lengths that leave a
// partial group of pixels, come out with the same codes.
template <typename T>
void ShiftOnePixel(T* px, int hue, int saturation, int lightness) {
    if (hue == 360 || saturation == 0) hue = 0;
    double h, s, l;
    if constexpr (sizeof(T) == 1)
        CImageProcessor::RgbToHsl(px[0], px[1], px[2], &h, &s, &l);
    else
        CImageProcessor::RgbToHsl16(px[0], px[1], px[2], &h, &s, &l);
    l = std::clamp(l + lightness / 255.0, 0.0, 1.0);
    s = std::clamp(s + saturation / 255.0, 0.0, 1.0);
    if (h != -1.0) {
        h += hue / 360.0;
        h -= std::floor(h);
    }
    if constexpr (sizeof(T) == 1)
        CImageProcessor::HslToRgb(h, s, l, &px[0], &px[1], &px[2]);
    else
        CImageProcessor::HslToRgb16(h, s, l, &px[0], &px[1], &px[2]);
}

TEST(Hsl, LinesGiveTheCodesOfThePixelByPixelShift) {
    struct Setting {
        int hue, saturation, lightness;
    };
    const Setting settings[] = {{30, 20, 12}, {200, -60, -40}, {359, 255, 0}, {90, 0, 127}, {0, -255, -128}};
    CImageProcessor p;
    std::vector<uint8_t> line(size_t(3) << 24), want;
    for (const Setting& st : settings) {
        SCOPED_TRACE(testing::Message() << st.hue << " " << st.saturation << " " << st.lightness);
        for (uint32_t i = 0; i < (1u << 24); ++i) {
            line[3 * i] = uint8_t(i >> 16);
            line[3 * i + 1] = uint8_t(i >> 8);
            line[3 * i + 2] = uint8_t(i);
        }
        want = line;
        for (size_t i = 0; i < want.size(); i += 3) ShiftOnePixel(&want[i], st.hue, st.saturation, st.lightness);
        // Uneven pieces, as lines of odd widths would come.
        for (size_t at = 0, len = 1; at < line.size() / 3; at += len, len = len * 7 % 1021 + 1)
            p.AdjustHslLine(nullptr, line.data() + 3 * at, st.hue, st.saturation, st.lightness + 128, 24,
                            std::min(len, line.size() / 3 - at));
        size_t differing = 0;
        for (size_t i = 0; i < line.size(); ++i) differing += line[i] != want[i];
        EXPECT_EQ(differing, 0u);

        std::mt19937 rng(7);
        std::vector<uint16_t> wide(3 * 300001);
        for (size_t i = 0; i < wide.size(); ++i) {
            const uint32_t v = rng();
            wide[i] = i % 3 == 2 && v % 4 == 0 ? uint16_t(wide[i - 1] + v % 300) : uint16_t(v % 5 == 0 ? v % 600 : v);
        }
        std::vector<uint16_t> wideWant = wide;
        for (size_t i = 0; i < wideWant.size(); i += 3)
            ShiftOnePixel(&wideWant[i], st.hue, st.saturation, st.lightness);
        p.AdjustHslLine(nullptr, reinterpret_cast<uint8_t*>(wide.data()), st.hue, st.saturation, st.lightness + 128, 48,
                        wide.size() / 3);
        EXPECT_EQ(wide, wideWant);
    }
}

// The same over the ends of each slider, alone and together, and middling values: every 8-bit colour,
// and 16-bit colours on a grid that takes in both ends of the range, the middle and the pairs of
// samples either side of the grey threshold. Full desaturation and the lightness ends put many
// values exactly on a rounding boundary, where the lines fall back to the pixel-by-pixel steps.
TEST(Hsl, SliderEndsGiveTheCodesOfThePixelByPixelShift) {
    struct Setting {
        int hue, saturation, lightness;
    };
    const Setting settings[] = {{1, 1, 0},     {180, 255, 0},  {359, -1, 1},    {0, -255, 0},
                                {0, 0, 255},   {0, 0, -255},   {0, 0, 1},       {120, -128, 64},
                                {45, 60, -20}, {270, -30, 90}, {90, 200, -200}, {300, 255, 255}};
    std::vector<uint16_t> levels;
    for (int v = 0; v <= 65535; v += 2979) levels.push_back(uint16_t(v));
    for (int v : {1, 32767, 32768, 65534, 65535}) levels.push_back(uint16_t(v));
    std::vector<uint16_t> wideIn;
    for (uint16_t r : levels)
        for (uint16_t g : levels)
            for (uint16_t b : levels) wideIn.insert(wideIn.end(), {r, g, b});
    for (uint16_t base : levels)
        for (int step : {1, 261, 262, 263, 264})
            if (base + step <= 65535) {
                const auto up = uint16_t(base + step);
                wideIn.insert(wideIn.end(), {base, up, base, up, base, base, base, base, up, up, up, base});
            }
    // Colour i is R = i >> 16, G = (i >> 8) & 255, B = i & 255.
    const auto colour = [](uint32_t i, int c) { return uint8_t(i >> (16 - 8 * c)); };
    CImageProcessor p;
    std::vector<uint8_t> line(size_t(3) << 24);
    for (const Setting& st : settings) {
        SCOPED_TRACE(testing::Message() << st.hue << " " << st.saturation << " " << st.lightness);
        for (size_t at = 0; at < line.size(); ++at) line[at] = colour(uint32_t(at / 3), int(at % 3));
        p.AdjustHslLine(nullptr, line.data(), st.hue, st.saturation, st.lightness + 128, 24, line.size() / 3);
        size_t differing = 0;
        for (uint32_t i = 0; i < (1u << 24); ++i) {
            uint8_t want[3] = {colour(i, 0), colour(i, 1), colour(i, 2)};
            ShiftOnePixel(want, st.hue, st.saturation, st.lightness);
            differing += std::memcmp(want, &line[3 * i], 3) != 0;
        }
        EXPECT_EQ(differing, 0u);

        std::vector<uint16_t> wide = wideIn, wideWant = wideIn;
        for (size_t i = 0; i < wideWant.size(); i += 3)
            ShiftOnePixel(&wideWant[i], st.hue, st.saturation, st.lightness);
        p.AdjustHslLine(nullptr, reinterpret_cast<uint8_t*>(wide.data()), st.hue, st.saturation, st.lightness + 128, 48,
                        wide.size() / 3);
        EXPECT_EQ(wide, wideWant);
    }
}

TEST(Statistics, HistogramAndPercentiles) {
    CImageProcessor p;
    auto img = Rgb8(2, 1, {255, 0, 0, 0, 0, 255});
    ImageStatistics st;
    ASSERT_EQ(p.ComputeHistogram(img.get(), &st), 1);
    EXPECT_EQ(st.pixelCount, 2);
    EXPECT_EQ(st.counts[0][1], 1);
    EXPECT_EQ(st.counts[255][1], 1);
    EXPECT_EQ(st.counts[0][2], 2);
    EXPECT_EQ(st.counts[255][3], 1);
    EXPECT_EQ(st.counts[75][0], 1);
    EXPECT_EQ(st.counts[27][0], 1);

    auto flat = Rgb8(8, 8);
    std::memset(flat->GetPixels(), 93, flat->GetPixelBytes());
    int lo[3], hi[3];
    ASSERT_EQ(p.Percentiles(flat.get(), &st, 0.1f, 99.9f, lo, hi), 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(lo[c], 93);
        EXPECT_EQ(hi[c], 93);
    }
    CImageBuffer deep;
    deep.Create(3, 16, 4, 4, 0, 0);
    for (size_t i = 0; i < 48; ++i) {
        uint16_t v = 40000;
        std::memcpy(deep.GetPixels() + 2 * i, &v, 2);
    }
    ASSERT_EQ(p.Percentiles(&deep, &st, 0.1f, 99.9f, lo, hi), 1);
    EXPECT_EQ(lo[0], 156);
    EXPECT_EQ(hi[0], 156);

    // Automatic levels stretch the 0.05 % .. 99.95 % range to the full range.
    auto ramp = Rgb8(100, 1);
    for (int i = 0; i < 100; ++i) std::memset(ramp->GetPixels() + 3 * i, 50 + i, 3);
    CLookupTable t(8);
    ASSERT_EQ(p.LutAutoLevel(ramp.get(), &t, 1), 1);
    EXPECT_EQ(t.Data8()[50], 0);
    EXPECT_EQ(t.Data8()[149], 255);
}

TEST(Statistics, GreyAutoLevelStretchesTheLuminanceOrTheGreySamples) {
    CImageProcessor p;
    // A low-contrast picture of 4,000 pixels: a ramp of 100 steps, each step 40 times, and one black
    // and one white outlier that the 0.05 % clip must ignore. Red and green ramp, blue stays put, so
    // the luminance range is none of the colours' ranges.
    const auto colour = [](int i) -> std::array<int, 3> {
        if (i == 0) return {0, 0, 0};
        if (i == 1) return {255, 255, 255};
        return {60 + i % 100, 70 + i % 100, 90};
    };
    const auto entries = [](const CLookupTable& t) {
        return t.GetDepth() == 8 ? std::vector<int>(t.Data8().begin(), t.Data8().end())
                                 : std::vector<int>(t.Data16().begin(), t.Data16().end());
    };
    struct Case {
        uint16_t channels, bits;
    };
    for (const Case c : {Case{3, 8}, Case{3, 16}, Case{1, 8}, Case{1, 16}}) {
        SCOPED_TRACE(::testing::Message() << c.channels << "x" << c.bits);
        CImageBuffer img;
        ASSERT_EQ(img.Create(c.channels, c.bits, 80, 50, 100, 100), 1);
        const int scale = c.bits == 16 ? 257 : 1;
        int lo = 65535 * 64, hi = 0;  // the ramp's luminance, in samples of the image's width
        for (int i = 0; i < 4000; ++i) {
            const auto rgb = colour(i);
            const int grey = 30 + i % 100;
            for (int k = 0; k < c.channels; ++k) {
                const int v = (c.channels == 3 ? rgb[size_t(k)] : (i < 2 ? rgb[0] : grey)) * scale;
                if (c.bits == 8)
                    img.GetPixels()[size_t(i) * c.channels + size_t(k)] = uint8_t(v);
                else
                    reinterpret_cast<uint16_t*>(img.GetPixels())[size_t(i) * c.channels + size_t(k)] = uint16_t(v);
            }
            if (i < 2) continue;
            const int l =
                c.channels == 3 ? (19 * rgb[0] * scale + 38 * rgb[1] * scale + 7 * rgb[2] * scale) / 64 : grey * scale;
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
        const int unit = c.bits == 16 ? 256 : 1;
        CLookupTable want(c.bits == 16 ? 16 : 8), got(want.GetDepth());
        ASSERT_EQ(p.LutStretch(lo / unit, hi / unit, &want), 1);
        ASSERT_EQ(p.LutAutoLevel(&img, &got, 3), 1);
        EXPECT_EQ(entries(got), entries(want));
        const int top = c.bits == 16 ? 65535 : 255;
        EXPECT_EQ(entries(got)[size_t(lo / unit * unit)], 0);
        EXPECT_EQ(entries(got)[size_t(hi / unit * unit)], top);
        if (c.channels == 3) {
            // The colours' own tables differ from the luminance one.
            for (int ch = 0; ch < 3; ++ch) {
                CLookupTable own(want.GetDepth());
                ASSERT_EQ(p.LutAutoLevel(&img, &own, ch), 1);
                EXPECT_NE(entries(own), entries(got)) << ch;
            }
        }
    }

    // What auto levels cannot read leaves the table as it was.
    CImageBuffer bw, g8;
    ASSERT_EQ(bw.Create(1, 1, 16, 4, 100, 100), 1);
    ASSERT_EQ(g8.Create(1, 8, 16, 4, 100, 100), 1);
    auto rgb = Rgb8(4, 4);
    const struct {
        const CImageBuffer* image;
        int channel;
    } refused[] = {{&bw, 3}, {&g8, 0}, {rgb.get(), 4}, {rgb.get(), -1}, {nullptr, 3}};
    for (const auto& r : refused) {
        CLookupTable t(8);
        p.LutGamma(2.0f, &t);
        const std::vector<int> before = entries(t);
        EXPECT_EQ(p.LutAutoLevel(r.image, &t, r.channel), 0) << r.channel;
        EXPECT_EQ(entries(t), before) << r.channel;
    }
}

TEST(Statistics, FilmBalance) {
    CImageProcessor p;
    CLookupTable r(16), g(16), b(16);
    FrameGains gains;
    FilmBalanceParams params;
    params.tables[0] = &r;
    params.tables[1] = &g;
    params.tables[2] = &b;
    params.gains = &gains;
    r.Data16()[5] = 0;
    ASSERT_EQ(p.AutoFilmBalance(params), 1);  // not negative: no image needed
    EXPECT_EQ(r.Data16()[5], 5);
    EXPECT_EQ(gains.gain[0], 1.5f);

    // A negative whose brightest value is 40 in every colour: gains limited to 4, reported as 1.
    CImageBuffer frame;
    frame.Create(3, 16, 16, 16, 0, 0);
    auto* s = reinterpret_cast<uint16_t*>(frame.GetPixels());
    for (int i = 0; i < 16 * 16 * 3; ++i) s[i] = uint16_t((20 + (i / 3) % 21) * 256);
    params.filmFlag = 1;
    params.image = &frame;
    params.rect = {-5, 0, 100, 16};
    params.apply = 1;
    ASSERT_EQ(p.AutoFilmBalance(params), 1);
    EXPECT_EQ(gains.gain[0], 1.0f);
    EXPECT_EQ(gains.gain[2], 1.0f);
    // Inverted: dark film becomes bright, tables fall.
    for (int i = 1; i < 65536; ++i) ASSERT_LE(r.Data16()[i], r.Data16()[i - 1]);
    EXPECT_EQ(S16(frame, 0), r.Data16()[20 * 256]);

    auto sink = std::make_shared<k470::platform::RecordingMessageSink>();
    auto old = k470::platform::setMessageSink(sink);
    CLookupTable small(8);
    params.tables[1] = &small;
    EXPECT_EQ(p.AutoFilmBalance(params), kFilmBalanceTablesNot16Bit);
    k470::platform::setMessageSink(old);
    ASSERT_EQ(sink->boxes().size(), 1u);
    EXPECT_EQ(sink->boxes()[0].text, "Gamma must be 16bits");
    EXPECT_EQ(sink->boxes()[0].caption, "REVuva");
}

// Negatives of photos: a grey wedge over a field, on film with a base, an orange mask and a gamma of
// 0.6. Balanced and shown with the 2.2 curve a negative frame gets, the wedge comes back grey (each
// channel within 12 levels of the mean) and near its own tones, its mid-tones not lifted. The fields
// are what photos have and a chart has not: no neutral extremes.
TEST(Statistics, FilmBalanceGivesANegativesGreysBackGreyAndInTone) {
    constexpr int kW = 240, kH = 160;
    constexpr int kWedge[6] = {224, 176, 128, 96, 64, 32};
    using Field = std::array<int, 3> (*)(int x, int y);
    const struct {
        const char* name;
        Field field;
    } kPhotos[] = {
        // Soft gradients; the left shadows are blue-green, darker than any red in the picture.
        {"blue-green shadows",
         [](int x, int y) {
             return std::array<int, 3>{40 + 180 * x / kW, 5 + 200 * x / kW, 8 + 210 * y / kH};
         }},
        // A sunlit yellow above the wedge's white and a deep blue shadow: the red and green extremes
        // reach past the greys', the blue ones stay inside.
        {"yellow light, blue shadow",
         [](int x, int y) {
             if (y < 30 && x > kW / 2) return std::array<int, 3>{255, 250, 150};
             if (y < 30) return std::array<int, 3>{4, 6, 70};
             return std::array<int, 3>{70 + 120 * x / kW, 80 + 100 * y / kH, 60 + 90 * x / kW};
         }},
    };
    const auto linear = [](int code) {
        const double c = code / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Light through the film: base 0.05, mask (0, 0.2, 0.45), gamma 0.6 above an exposure of 0.005.
    const auto film = [](double light, int c) {
        constexpr double kMask[3] = {0.0, 0.2, 0.45};
        const double density = 0.05 + kMask[c] + 0.6 * std::log10(std::max(light, 0.005) / 0.005);
        return uint16_t(std::lround(60000.0 * std::pow(10.0, -density)));
    };
    for (const auto& photo : kPhotos) {
        SCOPED_TRACE(photo.name);
        CImageBuffer frame;
        ASSERT_TRUE(frame.Create(3, 16, kW, kH, 400, 400));
        auto* s = reinterpret_cast<uint16_t*>(frame.GetPixels());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::array<int, 3> code;
                if (y >= 100 && y < 130) {
                    const int v = kWedge[x * 6 / kW];
                    code = {v, v, v};
                } else {
                    code = photo.field(x, y);
                }
                for (int c = 0; c < 3; ++c) s[(size_t(y) * kW + x) * 3 + c] = film(linear(code[size_t(c)]), c);
            }
        CImageProcessor p;
        CLookupTable t[3] = {CLookupTable(16), CLookupTable(16), CLookupTable(16)};
        FrameGains gains;
        FilmBalanceParams params;
        params.filmFlag = 1;
        params.image = &frame;
        params.rect = {0, 0, kW, kH};
        params.gains = &gains;
        for (int c = 0; c < 3; ++c) params.tables[c] = &t[c];
        params.apply = 1;
        ASSERT_EQ(p.AutoFilmBalance(params), 1);
        CLookupTable shown(16);
        p.LutGamma(2.2f, &shown);
        ASSERT_EQ(p.ApplyLutsRgb(&frame, &shown, &shown, &shown), 1);
        // The wedge's middle steps (the end steps meet the stretch's ends).
        for (int k = 1; k < 5; ++k) {
            std::array<double, 3> m{};
            int n = 0;
            for (int y = 108; y < 122; ++y)
                for (int x = k * kW / 6 + 8; x < (k + 1) * kW / 6 - 8; ++x, ++n)
                    for (int c = 0; c < 3; ++c) m[size_t(c)] += S16(frame, (size_t(y) * kW + x) * 3 + c) / 257.0;
            for (double& v : m) v /= n;
            const double mean = (m[0] + m[1] + m[2]) / 3;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(m[size_t(c)], mean, 12.0)
                    << "step " << kWedge[k] << ": " << m[0] << " " << m[1] << " " << m[2];
            // Light through the film inverted as light put grey 128 near 205; in density it stays near 128.
            if (k < 4) EXPECT_NEAR(mean, kWedge[k], 25.0) << "step " << kWedge[k];
        }
    }
}
