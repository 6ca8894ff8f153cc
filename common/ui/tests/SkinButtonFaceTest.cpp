/*
 * Checks the parts of the skinned button that need no widget: cutting a mask into rectangles,
 * tidying the SetBitmaps arguments, and choosing the face to show. The mask tests feed small pixel
 * arrays to regionFromMask and compare the runs it returns row by row. The other two walk tables
 * of cases through normalizeSetBitmaps and chooseFace.
 */
#include <gtest/gtest.h>

#include "common/ui/RegionFromMask.h"
#include "common/ui/SkinButtonFace.h"

using namespace k470::ui;

namespace {

constexpr uint32_t W = 0xFFFFFFFF, B = 0xFF000000;

std::vector<IRect> runsOf(const std::vector<uint32_t>& px, int w, int h) {
    // The rows are packed, so the stride equals the width; 0xFFFFFF is the colour left out of the
    // region.
    return regionFromMask(px.data(), w, h, size_t(w), 0xFFFFFF);
}

}  // namespace

TEST(RegionFromMask, RunsStopAtWhiteAndAtTheRowEnd) {
    // Row 0: a run that ends before white pixels; row 1: one pixel in the last column; row 2: two runs;
    // row 3: all white (no rectangle).
    const std::vector<uint32_t> px = {
        B, B, W, W,  //
        W, W, W, B,  //
        B, W, B, B,  //
        W, W, W, W,
    };
    // Right and bottom are exclusive: the single pixel in column 3 of row 1 becomes {3, 1, 4, 2}.
    const std::vector<IRect> want = {{0, 0, 2, 1}, {3, 1, 4, 2}, {0, 2, 1, 3}, {2, 2, 4, 3}};
    EXPECT_EQ(runsOf(px, 4, 4), want);
}

TEST(RegionFromMask, OnlyTheColourCountsNotTheAlpha) {
    const std::vector<uint32_t> px = {0x00FFFFFF, 0x00000000, 0x7FFFFFFF};
    // Both whites are left out although their alphas differ, and the black pixel counts even with
    // alpha 0.
    EXPECT_EQ(runsOf(px, 3, 1), (std::vector<IRect>{{1, 0, 2, 1}}));
}

TEST(RegionFromMask, CircleMaskGivesARoundShape) {
    // A disc of radius 10 around (10, 10) touches all four edges of the 21-pixel square.
    constexpr int N = 21;
    std::vector<uint32_t> px(N * N, W);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            if ((x - 10) * (x - 10) + (y - 10) * (y - 10) <= 100) px[y * N + x] = B;
    const auto runs = runsOf(px, N, N);
    ASSERT_EQ(runs.size(), size_t(N));  // one run per row of a convex shape
    // In row 0 the vertical distance already uses up the whole 100, so only x = 10 fits.
    EXPECT_EQ(runs.front(), (IRect{10, 0, 11, 1}));
    EXPECT_EQ(runs[10], (IRect{0, 10, 21, 11}));
    EXPECT_EQ(runs.back(), (IRect{10, 20, 11, 21}));
    // With an exclusive right edge, a centred run's two edges add up to the width: 10 + 11 in row
    // 0, 0 + 21 in row 10.
    for (const auto& r : runs) EXPECT_EQ(r.left + r.right, N) << "row " << r.top << " not symmetric";
}

TEST(RegionFromMask, EmptyOrMissingMaskGivesNothing) {
    EXPECT_TRUE(regionFromMask(nullptr, 4, 4, 4, 0xFFFFFF).empty());
    const std::vector<uint32_t> px(4, W);
    EXPECT_TRUE(runsOf(px, 2, 2).empty());
}

TEST(SkinButtonSetup, SetBitmapsNormalisesItsArguments) {
    struct Case {
        int disabled, drawMode, inset;
        int wantDisabled;
        SkinDrawMode wantMode;
        int wantInset;
    } cases[] = {
        {0, 1, 0, 11, SkinDrawMode::Stretch, 0},  // no disabled picture: the normal one
        {14, 7, 4, 14, SkinDrawMode::Tile, 4},    // mode above 2 is tile
        {0, -1, -3, 11, SkinDrawMode::Copy, 0},   // below 0 is copy; a negative inset is none
        {0, 0, 2, 11, SkinDrawMode::Copy, 2},
    };
    for (const auto& c : cases) {
        // The normal picture is 11, which is why a disabled id of 0 is expected to come back as
        // 11.
        const auto s = normalizeSetBitmaps(11, 12, 13, c.disabled, 0, 0, c.drawMode, 0, c.inset);
        EXPECT_EQ(s.ids.disabled, c.wantDisabled);
        EXPECT_EQ(s.drawMode, c.wantMode);
        EXPECT_EQ(s.focusInset, c.wantInset);
    }
    // Without a normal picture there is nothing to fall back on, so the disabled id stays 0.
    EXPECT_EQ(normalizeSetBitmaps(0, 12, 0, 0, 0, 0, 1, 0, 0).ids.disabled, 0);
}

// The cases fix the order of precedence: disabled beats pressed, pressed beats hovering, and
// hovering beats focus. They also fix the fallbacks, which differ: a pressed button without a down
// picture drops to the plain button face, while a hovered one without a hover picture shows the
// normal picture.
TEST(SkinButtonFace, ChoiceByStateAndLoadedPictures) {
    const SkinFacePresence all{true, true, true, true, true};
    const SkinFacePresence onlyNormal{true, false, false, false, false};
    const SkinFacePresence none{};
    struct Case {
        SkinVariant v;
        SkinFaceState s;
        SkinFacePresence have;
        SkinFace want;
    } cases[] = {
        {SkinVariant::DataSource, {}, all, SkinFace::Normal},
        {SkinVariant::DataSource, {.hovering = true, .focused = true}, all, SkinFace::Hover},
        {SkinVariant::DataSource, {.focused = true}, all, SkinFace::Focus},
        {SkinVariant::DataSource, {.pressedLook = true, .hovering = true}, all, SkinFace::Down},
        {SkinVariant::DataSource, {.enabled = false, .pressedLook = true}, all, SkinFace::Disabled},
        {SkinVariant::DataSource, {.enabled = false}, none, SkinFace::ButtonFace},
        {SkinVariant::DataSource, {.pressedLook = true}, onlyNormal, SkinFace::ButtonFace},
        {SkinVariant::DataSource, {.hovering = true}, onlyNormal, SkinFace::Normal},
        {SkinVariant::DataSource, {}, none, SkinFace::ButtonFace},
        // Held by the mouse: only the panel's buttons show the down picture for it.
        {SkinVariant::DataSource, {.held = true}, all, SkinFace::Normal},
        {SkinVariant::Panel, {.held = true}, all, SkinFace::Down},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseFace(c.v, c.s, c.have), c.want);
}
