#include <gtest/gtest.h>

#include <vector>

#include "platform/cms/AutoCrop.h"

namespace k470::platform {
namespace {

constexpr int W = 266, H = 364;

// A lid-white preview with a little scanner noise; paint() puts document pixels on it.
struct Preview {
    std::vector<uint8_t> px = std::vector<uint8_t>(size_t(W) * H * 3);
    Preview() {
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(255 - (i * 7919 % 13));  // 243..255
    }
    void paint(int l, int t, int r, int b, uint8_t red, uint8_t green, uint8_t blue) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) {
                uint8_t* p = &px[(size_t(y) * W + x) * 3];
                p[0] = red, p[1] = green, p[2] = blue;
            }
    }
    CmsRect crop() {
        CmsRect r{-1, -1, -1, -1};
        EXPECT_EQ(RGB_Crop(px.data(), W, H, 3, &r, 0), 0);
        return r;
    }
};

void expectNear(const CmsRect& r, const CmsRect& want) {
    EXPECT_NEAR(r.left, want.left, 1);
    EXPECT_NEAR(r.top, want.top, 1);
    EXPECT_NEAR(r.right, want.right, 1);
    EXPECT_NEAR(r.bottom, want.bottom, 1);
}

TEST(AutoCrop, AChartWithWhiteMarginsIsFoundToTheEdge) {
    Preview p;
    // A chart page: a pale border line, a dark bar and colour patches, each touching one edge.
    p.paint(40, 60, 200, 61, 180, 180, 180);    // top rule, light grey
    p.paint(40, 60, 41, 300, 0, 0, 0);          // left edge
    p.paint(150, 200, 200, 300, 255, 255, 30);  // yellow patch: only blue is dark
    p.paint(60, 250, 120, 300, 200, 40, 40);    // bottom
    expectNear(p.crop(), {40, 60, 200, 300});
}

TEST(AutoCrop, NothingOrOnlyDustGivesTheWholeImage) {
    Preview blank;
    const CmsRect whole{0, 0, W, H};
    const auto same = [&](const CmsRect& r) {
        return r.left == whole.left && r.top == whole.top && r.right == whole.right && r.bottom == whole.bottom;
    };
    EXPECT_TRUE(same(blank.crop()));
    Preview dust;
    dust.paint(10, 10, 11, 11, 0, 0, 0);      // one speck
    dust.paint(100, 100, 103, 103, 0, 0, 0);  // a 3 x 3 smudge: below the smallest document
    EXPECT_TRUE(same(dust.crop()));
    Preview full;
    full.paint(0, 0, W, H, 90, 90, 90);
    EXPECT_TRUE(same(full.crop()));
}

TEST(AutoCrop, GreyImagesAndBadArguments) {
    std::vector<uint8_t> grey(size_t(W) * H, 255);
    for (int y = 20; y < 30; ++y)
        for (int x = 5; x < 50; ++x) grey[size_t(y) * W + x] = 0;
    CmsRect r;
    ASSERT_EQ(RGB_Crop(grey.data(), W, H, 1, &r, 0), 0);
    expectNear(r, {5, 20, 50, 30});

    const CmsRect untouched{7, 7, 7, 7};
    for (auto [px, w, h, ch] : std::vector<std::tuple<const uint8_t*, int, int, int>>{
             {nullptr, W, H, 3}, {grey.data(), 0, H, 1}, {grey.data(), W, -1, 1}, {grey.data(), W, H, 4}}) {
        CmsRect out = untouched;
        EXPECT_NE(RGB_Crop(px, w, h, ch, &out, 0), 0);
        EXPECT_EQ(out.left, 7);
    }
    EXPECT_NE(RGB_Crop(grey.data(), W, H, 1, nullptr, 0), 0);
}

}  // namespace
}  // namespace k470::platform
