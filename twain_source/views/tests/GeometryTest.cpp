// Orientation, scan rectangles, zoom and scroll arithmetic of the preview view.
#include <gtest/gtest.h>

#include "twain_source/views/Orientation.h"
#include "twain_source/views/ZoomScrollModel.h"

namespace k470::ds {
namespace {

using ui::IRect;

// The argument order is left, right, top, bottom, unlike IRect, which takes left, top, right,
// bottom.
NormFrame nf(double l, double r, double t, double b) { return {l, r, t, b}; }

TEST(ScanRect, TheFiveWorkedExamples) {
    struct Case {
        NormFrame n;
        Orientation o;
        float zoom;
        IRect want;
    } cases[] = {
        {nf(0.25, 0.75, 0.1, 0.5), {0, 0, 0}, 1.0f, {66, 36, 199, 182}},
        {nf(0.2, 0.6, 0.1, 0.3), {1, 0, 0}, 1.0f, {26, 145, 79, 291}},
        {nf(0.2, 0.6, 0.1, 0.3), {1, 0, 1}, 1.0f, {26, 72, 79, 218}},
        {nf(0.25, 0.75, 0.1, 0.5), {2, 0, 0}, 1.0f, {66, 182, 199, 327}},
        {nf(0.2, 0.6, 0.1, 0.3), {0, 1, 0}, 1.5f, {159, 54, 319, 163}},
    };
    for (const Case& c : cases) EXPECT_EQ(ScanRectOf(c.n, c.o, 266, 364, c.zoom), c.want) << c.o.turns;
}

// Turns, mirror and flip complement edges, but equal edges must stay equal, so a frame with no
// size gains none.
TEST(ScanRect, AnEmptyFrameStaysEmptyWhateverTheOrientation) {
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(ScanRectOf({}, {t, 1, 1}, 266, 364, 2.0f).IsEmpty()) << t;
}

// A right turn makes the old bottom the new left as 1 - bottom, and the old left the new top.
// Complementing also swaps the two ends of an axis, which keeps left below right and top below
// bottom.
TEST(Orientation, TurnsAndMirrorTransformFrames) {
    struct Case {
        void (*fn)(NormFrame&);
        NormFrame want;
    } cases[] = {
        {TurnFrameRight, nf(1 - 0.5, 1 - 0.1, 0.25, 0.75)},
        {TurnFrameLeft, nf(0.1, 0.5, 1 - 0.75, 1 - 0.25)},
        {MirrorFrame, nf(1 - 0.75, 1 - 0.25, 0.1, 0.5)},
    };
    for (const Case& c : cases) {
        NormFrame n = nf(0.25, 0.75, 0.1, 0.5);
        c.fn(n);
        EXPECT_NEAR(n.left, c.want.left, 1e-7);
        EXPECT_NEAR(n.right, c.want.right, 1e-7);
        EXPECT_NEAR(n.top, c.want.top, 1e-7);
        EXPECT_NEAR(n.bottom, c.want.bottom, 1e-7);
    }
}

// The four values are all different and not symmetric about 0.5, so an edge taken from the wrong
// axis or left uncomplemented would show.
TEST(Orientation, FourTurnsAreTheIdentityAndLeftUndoesRight) {
    const NormFrame start = nf(0.123, 0.789, 0.0456, 0.91);
    NormFrame n = start;
    for (int i = 0; i < 4; ++i) TurnFrameRight(n);
    EXPECT_NEAR(n.left, start.left, 1e-6);
    EXPECT_NEAR(n.right, start.right, 1e-6);
    EXPECT_NEAR(n.top, start.top, 1e-6);
    EXPECT_NEAR(n.bottom, start.bottom, 1e-6);
    TurnFrameRight(n);
    TurnFrameLeft(n);
    EXPECT_NEAR(n.left, start.left, 1e-6);
    EXPECT_NEAR(n.bottom, start.bottom, 1e-6);
}

// Direction 0 turns left, from 0 round to 3, and direction 1 turns right, from 3 back to 0. With
// an odd number of turns the picture's horizontal axis is the scan's vertical one, so mirroring
// sets the flip field instead of the mirror field.
TEST(Orientation, RotateCountsModuloFourAndMirrorBecomesFlipOnItsSide) {
    Orientation o;
    RotateOrientation(o, 0);
    EXPECT_EQ(o.turns, 3);
    RotateOrientation(o, 1);
    EXPECT_EQ(o.turns, 0);
    o.turns = 1;
    MirrorOrientation(o);
    EXPECT_EQ(o, (Orientation{1, 0, 1}));
    o = {2, 0, 0};
    MirrorOrientation(o);
    EXPECT_EQ(o, (Orientation{2, 1, 0}));
}

TEST(Orientation, FramesFollowThePictureThroughTurnsToTheSameScanRect) {
    // A frame drawn on the upright preview, then the preview and the frame turned right: the scan
    // rectangle must not move (the turned preview area is 364 x 266 but the scan uses the unturned one).
    const NormFrame drawn = nf(0.2, 0.6, 0.1, 0.3);
    const IRect upright = ScanRectOf(drawn, {}, 266, 364, 1.0f);
    NormFrame n = drawn;
    Orientation o;
    for (int i = 1; i <= 3; ++i) {
        TurnFrameRight(n);
        RotateOrientation(o, 1);
        const IRect r = ScanRectOf(n, o, 266, 364, 1.0f);
        // One pixel of slack is needed because the edges are truncated and a complement such as 1
        // - 0.7 may fall just below 0.3. After one turn the frame is 0.7..0.9 by 0.2..0.6, which
        // maps back to x 53..159 and y 36..109.
        EXPECT_NEAR(r.left, upright.left, 1) << i;
        EXPECT_NEAR(r.top, upright.top, 1) << i;
        EXPECT_NEAR(r.right, upright.right, 1) << i;
        EXPECT_NEAR(r.bottom, upright.bottom, 1) << i;
    }
}

TEST(NormFrame, RoundTripTruncatesAndLosesAPixelWhereTheFractionFallsShort) {
    // 29/364 times 364 is a hair below 29: the frame comes back one pixel higher. The scanned area has
    // always been computed this way; rounding here would move every saved frame.
    const NormFrame n = RectToNormFrame({10, 29, 100, 200}, 266, 364);
    EXPECT_EQ(NormFrameToRect(n, 266, 364), (IRect{10, 28, 100, 200}));
    int lost = 0;
    for (int v = 0; v <= 364; ++v)
        if (NormFrameToRect(RectToNormFrame({0, v, 0, v}, 266, 364), 266, 364).top != v) ++lost;
    // Of the 365 edge positions, 18 come back a pixel lower in value. Another precision or order
    // of operations in either conversion would change this count, and with it the scanned areas.
    EXPECT_EQ(lost, 18);
}

// The rows share one model, so each starts from the index the row before it left. After 2, the
// request for 5 is ignored and 2 stays, while -3 is clamped to 0 and counts as a change.
TEST(Zoom, SetZoomClampsBelowAndIgnoresAbove) {
    ZoomScrollModel z;
    struct Case {
        int in;
        bool changed;
        int index;
        float factor;
    } cases[] = {{2, true, 2, 2.0f}, {5, false, 2, 2.0f}, {-3, true, 0, 1.0f}, {4, true, 4, 4.0f},
                 {1, true, 1, 1.5f}, {3, true, 3, 3.0f},  {0, true, 0, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(z.SetZoom(c.in), c.changed) << c.in;
        EXPECT_EQ(z.zoomIndex(), c.index) << c.in;
        EXPECT_EQ(z.zoomFactor(), c.factor) << c.in;
    }
}

// Beyond zoom 1 the 16-pixel scroll bars come off before scaling: (266 - 16) x 1.5 = 375 and (364
// - 16) x 1.5 = 522. At zoom 1 nothing is taken off. Page and line sizes are a tenth and a
// hundredth of the total in whole numbers, so 522 gives a line of 5.
TEST(Zoom, ExtentOfAPageFollowsTheZoomLessTheScrollBar) {
    struct Case {
        int index, w, h;
    } cases[] = {{0, 266, 364}, {1, 375, 522}, {2, 500, 696}, {3, 750, 1044}, {4, 1000, 1392}};
    for (const Case& c : cases) {
        ZoomScrollModel z;
        z.SetZoom(c.index);
        z.UpdateScrollSizes(266, 364, 16, PreviewLayout::Page, 0);
        EXPECT_EQ(z.extentW(), c.w) << c.index;
        EXPECT_EQ(z.extentH(), c.h) << c.index;
        EXPECT_EQ(z.hScroll().total, c.w);
        EXPECT_EQ(z.hScroll().page, c.w / 10);
        EXPECT_EQ(z.vScroll().line, c.h / 100);
    }
}

// The long side of the strip takes the full factor. Across an upright strip the factor is half of
// that but at least 1, so 3 gives 1.5 and 2 gives 1; across a lying strip it stays 1.
TEST(Zoom, FilmStripFactorsAndExtent) {
    const float f[] = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
    const float uprightX[] = {1.0f, 1.0f, 1.0f, 1.5f, 2.0f};
    for (int i = 0; i < 5; ++i) {
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(ZoomScrollModel::FilmZoomX(f[i], t), t % 2 ? f[i] : uprightX[i]);
            EXPECT_EQ(ZoomScrollModel::FilmZoomY(f[i], t), t % 2 ? 1.0f : f[i]);
        }
    }
    ZoomScrollModel z;
    z.SetZoom(3);  // upright: 1.5 across, 3 along
    z.UpdateScrollSizes(90, 360, 16, PreviewLayout::FilmStrip, 0);
    EXPECT_EQ(z.extentW(), 111);   // trunc(74 x 1.5)
    EXPECT_EQ(z.extentH(), 1032);  // trunc(344 x 3)
    z.SetZoom(2);                  // upright at 2: no horizontal scrolling
    z.UpdateScrollSizes(90, 360, 16, PreviewLayout::FilmStrip, 0);
    EXPECT_EQ(z.hScroll().total, 0);
    // Without a horizontal bar the height loses nothing: 360 x 2 = 720. The vertical bar still
    // narrows the width to 90 - 16 = 74.
    EXPECT_EQ(z.vScroll().total, 720);
    EXPECT_EQ(z.extentW(), 74);
    // Lying down, the roles swap: the width is 261 x 2 = 522 in full, and the horizontal bar
    // reduces the height to 69 - 16 = 53.
    z.UpdateScrollSizes(261, 69, 16, PreviewLayout::FilmStrip, 1);  // lying: scrolls across only
    EXPECT_EQ(z.hScroll().total, 522);
    EXPECT_EQ(z.vScroll().total, 0);
    EXPECT_EQ(z.extentH(), 53);
}

TEST(Scroll, CodeTable) {
    const AxisScroll a{500, 50, 5};
    struct Case {
        int code, p, thumb, want;
    } cases[] = {
        {kLineUp, 3, 0, 2},     {kLineUp, 0, 0, 0},        {kLineDown, 3, 0, 4},        {kLineDown, 500, 0, 500},
        {kPageUp, 30, 0, 5},    {kPageUp, 100, 0, 50},     {kPageUp, 0, 0, 0},          {kPageDown, 480, 0, 500},
        {kPageDown, 10, 0, 60}, {kThumbTrack, 10, 77, 77}, {kThumbTrack, 500, 77, 500}, {kThumbPosition, 10, 33, 33},
        {kTop, 200, 0, 5},  // the top end stops at the line size, as it always did
        {kBottom, 10, 0, 500},  {kEndScroll, 42, 0, 42},
    };
    for (const Case& c : cases) EXPECT_EQ(ScrollPosFor(c.code, c.p, c.thumb, a), c.want) << c.code << " " << c.p;
}

// The last argument caps the result: the bottom would be 500, but with a 250-pixel client only 250
// can be scrolled. The page step is 696 / 10 = 69, and scrolling one axis keeps the stored
// position of the other.
TEST(Scroll, TheRangeLimitsTheStepAndTheStoredPositionFollows) {
    ZoomScrollModel z;
    z.SetZoom(2);
    z.UpdateScrollSizes(266, 364, 16, PreviewLayout::Page, 0);  // 500 x 696
    EXPECT_EQ(z.Scroll(0, kBottom, 0, 0, 250), 250);
    EXPECT_EQ(z.stored().x, 250);
    EXPECT_EQ(z.Scroll(1, kPageDown, 0, 0, 348), 69);
    EXPECT_EQ(z.stored(), (ui::IPoint{250, 69}));
}

// The picture follows the pointer, so dragging from (100,100) to (90,95) raises the scroll
// position by (10,5). The upper limits are 500 - 250 = 250 and 696 - 348 = 348.
TEST(Pan, ClampsToTheExtentAndStoresThePosition) {
    ZoomScrollModel z;
    z.SetZoom(2);
    z.UpdateScrollSizes(266, 364, 16, PreviewLayout::Page, 0);
    z.BeginPan({100, 100});
    EXPECT_EQ(z.Pan({90, 95}, {0, 0}, 250, 348), (ui::IPoint{10, 5}));
    EXPECT_EQ(z.Pan({-500, -900}, {10, 5}, 250, 348), (ui::IPoint{250, 348}));  // extent - client
    EXPECT_EQ(z.Pan({900, 900}, {250, 348}, 250, 348), (ui::IPoint{0, 0}));
    EXPECT_EQ(z.stored(), (ui::IPoint{0, 0}));
}

TEST(Compose, SourceRectangleRemaindersAndTheRightEdgeClamp) {
    ZoomScrollModel z;
    z.SetZoom(2);
    // The zoomed picture is 250 x 2 = 500 wide, so a scroll of 100 starts at 424 x 100 / 500 =
    // 84.8, cut to column 84; vertically 584 x 50 / 696 = 41.95 gives row 41.
    Composition c = z.Compose(424, 584, 100, 50, 250, 348, 2.0f, 2.0f);
    EXPECT_EQ(c.source, (IRect{84, 41, 297, 333}));
    EXPECT_EQ(c.rx, 1);
    EXPECT_EQ(c.ry, 2);
    EXPECT_EQ(c.target, (IRect{0, 0, 250, 348}));
    // At the right end the source would run to 425 in a 424-pixel image: cut to the image, and the
    // target shrinks by the same share so the pixels keep their place.
    c = z.Compose(424, 584, 250, 50, 250, 348, 2.0f, 2.0f);
    EXPECT_EQ(c.source.left, 212);
    EXPECT_EQ(c.source.right, 424);
    // The source is 213 columns wide before the cut, so the lost column is worth 250 / 213 = 1.17
    // target pixels, truncated to 1, and the target ends at 249.
    EXPECT_EQ(c.target.right, 250 - static_cast<int>(250 / 213.0));
    // The largest vertical scroll reaches the last row and no further.
    c = z.Compose(424, 584, 0, 348, 250, 348, 2.0f, 2.0f);
    EXPECT_EQ(c.source.bottom, 584);
    EXPECT_EQ(c.source.top, 292);
    // Zoom 1 shows the whole image.
    ZoomScrollModel one;
    c = one.Compose(424, 584, 0, 0, 266, 364, 1.0f, 1.0f);
    EXPECT_EQ(c.source, (IRect{0, 0, 424, 584}));
}

TEST(Compose, NeverLeavesTheImageAtAnyScroll) {
    for (int zi = 0; zi < 5; ++zi) {
        ZoomScrollModel z;
        z.SetZoom(zi);
        z.UpdateScrollSizes(266, 364, 16, PreviewLayout::Page, 0);
        // The client area loses the 16-pixel bars at every zoom but the first. There the extent
        // equals the client, so both loops run once, at scroll 0.
        const int cw = zi ? 250 : 266, ch = zi ? 348 : 364;
        for (int sx = 0; sx <= std::max(0, z.extentW() - cw); sx += 7)
            for (int sy = 0; sy <= std::max(0, z.extentH() - ch); sy += 13) {
                const Composition c = z.Compose(424, 584, sx, sy, cw, ch, z.zoomFactor(), z.zoomFactor());
                ASSERT_GE(c.source.left, 0);
                ASSERT_GE(c.source.top, 0);
                ASSERT_LE(c.source.right, 424) << zi << " " << sx;
                ASSERT_LE(c.source.bottom, 584) << zi << " " << sy;
                ASSERT_FALSE(c.source.IsEmpty());
            }
    }
}

}  // namespace
}  // namespace k470::ds
