// Film frame cells, their crop and the frame cache: the arithmetic that decides what is scanned, the
// cells' places, the crop drag and the cache files.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/image/CImageBuffer.h"
#include "platform/testsupport/OutputPolicy.h"
#include "twain_source/views/FilmCellModel.h"
#include "twain_source/views/FilmCropModel.h"
#include "twain_source/views/FrameCache.h"

namespace k470::ds {
namespace {

using ui::IRect;

// The turn is undone first, then mirror flips x and flip flips y of that result. With one turn,
// left = top, top = 1 - right, right = bottom and bottom = 1 - left, so (0.125, 0.25, 0.375,
// 0.625) becomes (0.25, 0.625, 0.625, 0.875); mirror then makes it (0.375, 0.625, 0.75, 0.875).
// Flipping before the turn would exchange the two effects for odd turns.
TEST(FilmCell, UndoOfTheDisplayedOrientationOnTheCrop) {
    struct Case {
        CropFractions crop;
        int turns, mirror, flip;
        CropFractions undone;
    };
    // All 16 combinations run on two crops. The first is centred across, so some flips leave it
    // unchanged; the second has no such symmetry and shows a flip on the wrong axis. All fractions
    // are eighths, which binary floating point holds exactly, so plain equality is enough.
    const Case cases[] = {
        {{0.25, 0.125, 0.75, 0.5}, 0, 0, 0, {0.25, 0.125, 0.75, 0.5}},
        {{0.25, 0.125, 0.75, 0.5}, 0, 0, 1, {0.25, 0.5, 0.75, 0.875}},
        {{0.25, 0.125, 0.75, 0.5}, 0, 1, 0, {0.25, 0.125, 0.75, 0.5}},
        {{0.25, 0.125, 0.75, 0.5}, 0, 1, 1, {0.25, 0.5, 0.75, 0.875}},
        {{0.25, 0.125, 0.75, 0.5}, 1, 0, 0, {0.125, 0.25, 0.5, 0.75}},
        {{0.25, 0.125, 0.75, 0.5}, 1, 0, 1, {0.125, 0.25, 0.5, 0.75}},
        {{0.25, 0.125, 0.75, 0.5}, 1, 1, 0, {0.5, 0.25, 0.875, 0.75}},
        {{0.25, 0.125, 0.75, 0.5}, 1, 1, 1, {0.5, 0.25, 0.875, 0.75}},
        {{0.25, 0.125, 0.75, 0.5}, 2, 0, 0, {0.25, 0.5, 0.75, 0.875}},
        {{0.25, 0.125, 0.75, 0.5}, 2, 0, 1, {0.25, 0.125, 0.75, 0.5}},
        {{0.25, 0.125, 0.75, 0.5}, 2, 1, 0, {0.25, 0.5, 0.75, 0.875}},
        {{0.25, 0.125, 0.75, 0.5}, 2, 1, 1, {0.25, 0.125, 0.75, 0.5}},
        {{0.25, 0.125, 0.75, 0.5}, 3, 0, 0, {0.5, 0.25, 0.875, 0.75}},
        {{0.25, 0.125, 0.75, 0.5}, 3, 0, 1, {0.5, 0.25, 0.875, 0.75}},
        {{0.25, 0.125, 0.75, 0.5}, 3, 1, 0, {0.125, 0.25, 0.5, 0.75}},
        {{0.25, 0.125, 0.75, 0.5}, 3, 1, 1, {0.125, 0.25, 0.5, 0.75}},
        {{0.125, 0.25, 0.375, 0.625}, 0, 0, 0, {0.125, 0.25, 0.375, 0.625}},
        {{0.125, 0.25, 0.375, 0.625}, 0, 0, 1, {0.125, 0.375, 0.375, 0.75}},
        {{0.125, 0.25, 0.375, 0.625}, 0, 1, 0, {0.625, 0.25, 0.875, 0.625}},
        {{0.125, 0.25, 0.375, 0.625}, 0, 1, 1, {0.625, 0.375, 0.875, 0.75}},
        {{0.125, 0.25, 0.375, 0.625}, 1, 0, 0, {0.25, 0.625, 0.625, 0.875}},
        {{0.125, 0.25, 0.375, 0.625}, 1, 0, 1, {0.25, 0.125, 0.625, 0.375}},
        {{0.125, 0.25, 0.375, 0.625}, 1, 1, 0, {0.375, 0.625, 0.75, 0.875}},
        {{0.125, 0.25, 0.375, 0.625}, 1, 1, 1, {0.375, 0.125, 0.75, 0.375}},
        {{0.125, 0.25, 0.375, 0.625}, 2, 0, 0, {0.625, 0.375, 0.875, 0.75}},
        {{0.125, 0.25, 0.375, 0.625}, 2, 0, 1, {0.625, 0.25, 0.875, 0.625}},
        {{0.125, 0.25, 0.375, 0.625}, 2, 1, 0, {0.125, 0.375, 0.375, 0.75}},
        {{0.125, 0.25, 0.375, 0.625}, 2, 1, 1, {0.125, 0.25, 0.375, 0.625}},
        {{0.125, 0.25, 0.375, 0.625}, 3, 0, 0, {0.375, 0.125, 0.75, 0.375}},
        {{0.125, 0.25, 0.375, 0.625}, 3, 0, 1, {0.375, 0.625, 0.75, 0.875}},
        {{0.125, 0.25, 0.375, 0.625}, 3, 1, 0, {0.25, 0.125, 0.625, 0.375}},
        {{0.125, 0.25, 0.375, 0.625}, 3, 1, 1, {0.25, 0.625, 0.625, 0.875}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UndoCellOrientation(c.crop, c.turns, c.mirror, c.flip), c.undone)
            << "t " << c.turns << " mirror " << c.mirror << " flip " << c.flip << " crop " << c.crop.left << ","
            << c.crop.top << "," << c.crop.right << "," << c.crop.bottom;
}

TEST(FilmCell, ScanWindowOfACropAndOfNoCrop) {
    FilmCellModel cell;
    cell.Reset(true);  // quarter turns 3
    cell.SetSelected(1);
    cell.SetScanRect({0, 0, 560, 360});
    const CropFractions crop{.left = 0.25, .top = 0.125, .right = 0.75, .bottom = 0.5};
    // With three turns the undone crop is (0.5, 0.25, 0.875, 0.75). Times 560 across and 360 down
    // this gives 280, 90, 490 and 270.
    EXPECT_EQ(FilmScanWindow(UndoCellOrientation(crop, 3, 0, 0), cell.scanRect()), (IRect{280, 90, 490, 270}));
    // A crop of no height after the undo, and no crop at all, scan the whole rectangle (moved by its corner).
    const IRect moved{10, 20, 570, 380};
    // Top and bottom are both 0.5, so the window would have no lines to scan; the fallback keeps
    // the rectangle's corner at (10, 20) too.
    EXPECT_EQ(FilmScanWindow({.left = 0.25, .top = 0.5, .right = 0.75, .bottom = 0.5}, moved), moved);
    FilmFrameTask t;
    cell.SetScanRect(moved);
    ASSERT_TRUE(cell.AddScanTask({}, {}, t));
    // The holder place is linear in the window: origin plus frame size times pixel over reference
    // size. Pixel 10 of 560 across a 0.9 inch frame lies about 0.016 inch right of the origin at
    // 3.945.
    const HolderInches in = WindowToHolderInches(moved, kFrameReferenceRect, kHolderOriginX, kHolderOriginY,
                                                 kFrameWidthInches, kFrameHeightInches);
    EXPECT_NEAR(in.left, 3.945 + 0.9 * 10 / 560, 1e-6);
    EXPECT_NEAR(in.bottom, 0.52 + 1.4 * 380 / 360, 1e-6);
    // The scan rectangle stays valid and a real crop is passed, so the cleared selection is the
    // one reason left for the refusal.
    cell.SetSelected(0);
    EXPECT_FALSE(cell.AddScanTask(crop, {}, t)) << "only selected cells scan";
}

TEST(FilmCell, FrameTaskCarriesTheHolderPlaceTimesAThousand) {
    struct Case {
        bool simple, negative;
        int modeListPos, expectMode;
    };
    // Outside simple mode the task's mode is the list position plus one: 2 gives 3 and 0 gives 1.
    // In simple mode the list position has no effect, and both 0 and 4 give 3.
    for (const Case c :
         {Case{false, true, 2, 3}, Case{false, false, 0, 1}, Case{true, true, 0, 3}, Case{true, false, 4, 3}}) {
        FilmCellModel cell;
        cell.SetIndex(2);
        // Reset rewrites settings such as the gamma, so the values under test are put in after it.
        cell.Reset(c.negative);
        cell.settings().modeIndex = c.modeListPos;
        cell.settings().autoLevel = 1;
        cell.SetSelected(1);
        cell.SetScanRect({0, 0, 560, 360});
        FilmTaskContext ctx;
        ctx.negative = c.negative;
        ctx.simpleMode = c.simple;
        FilmFrameTask t;
        ASSERT_TRUE(cell.AddScanTask({.left = 0.25, .top = 0.125, .right = 0.75, .bottom = 0.5}, ctx, t));
        EXPECT_EQ(t.task.modeIndex, c.expectMode);
        EXPECT_EQ(t.task.autoLevel, 0);
        EXPECT_EQ(cell.settings().autoLevel, 1) << "the cell's own record keeps its auto level";
        EXPECT_EQ(cell.settings().source, 1);
        EXPECT_EQ(cell.settings().negativeFilm, c.negative ? 1 : 0);
        // The index was given before Reset and still reaches the task, so Reset must not clear it.
        EXPECT_EQ(t.task.taskIndex, 2);
        // Back to inches with the size table: the holder place of window (280, 90, 490, 270).
        const double l = t.frameRect.left / 1000.0 * 8.5 / 266, r = t.frameRect.right / 1000.0 * 8.5 / 266;
        // This reverses the task's scaling, 266 units for 8.5 inches across and 364 for 11.7 down,
        // each times 1000. The left edge at 3.945 + 0.45 = 4.395 inches is stored as about 137538.
        // One stored unit is roughly 0.00003 inch, so the tolerance of 0.001 easily covers
        // rounding to whole units.
        const double top = t.frameRect.top / 1000.0 * 11.7 / 364, b = t.frameRect.bottom / 1000.0 * 11.7 / 364;
        EXPECT_NEAR(l, 3.945 + 0.9 * 280 / 560, 1e-3);
        EXPECT_NEAR(r, 3.945 + 0.9 * 490 / 560, 1e-3);
        EXPECT_NEAR(top, 0.52 + 1.4 * 90 / 360, 1e-3);
        EXPECT_NEAR(b, 0.52 + 1.4 * 270 / 360, 1e-3);
    }
    ScanTaskParams rec;
    FilmTaskContext noSize;
    // Going from inches to units divides by the document width, so a width of 0 has no usable
    // result and has to throw instead of filling the task.
    noSize.docWidthInches = 0;
    EXPECT_THROW(AddFrameTask(rec, {0, 0, 1, 1}, kFrameReferenceRect, 0, 0, 1, 1, noSize), std::invalid_argument);
}

TEST(FilmCell, StatusWindowInHundredths) {
    const CropFractions crop{.left = 0.25, .top = 0.125, .right = 0.75, .bottom = 0.5};
    // The crop is taken as displayed, without undoing the turn; an odd number of turns only swaps
    // the sides to 28000 by 18500. Then 0.25 * 28000 = 7000, and 0.125 * 18500 = 2312.5 is cut to
    // 2312.
    EXPECT_EQ(FilmStatusWindow(crop, 3, true), (IRect{7000, 2312, 21000, 9250}));
    // The last argument selects the full size. With false it is 27700 by 17900 for an odd turn, so
    // 0.25 * 27700 = 6925 and 0.125 * 17900 = 2237.5 becomes 2237.
    EXPECT_EQ(FilmStatusWindow(crop, 1, false), (IRect{6925, 2237, 20775, 8950}));
    // No crop reports the full size, and with no turn the sides stay unswapped.
    EXPECT_EQ(FilmStatusWindow({}, 0, true), (IRect{0, 0, 18500, 28000}));
    // A crop dragged inside out is ordered.
    EXPECT_EQ(FilmStatusWindow({.left = 0.75, .top = 0.5, .right = 0.25, .bottom = 0.125}, 3, true),
              (IRect{7000, 2312, 21000, 9250}));
}

TEST(FilmCell, ResetMirrorAndRotate) {
    FilmCellModel cell;
    cell.Reset(true);
    EXPECT_EQ(cell.quarterTurns(), 3);
    EXPECT_FLOAT_EQ(cell.settings().adjust.gamma[0], 2.2f);
    // The same cell is reset again on purpose: the 2.2 left by the first Reset has to be
    // overwritten.
    cell.Reset(false);
    EXPECT_FLOAT_EQ(cell.settings().adjust.gamma[0], 1.0f);
    cell.SetFrame({0, 0, 560, 360}, {0, 0, 560, 360}, 0.9f, 1.4f, {}, 0, true);
    EXPECT_EQ(cell.quarterTurns(), 0) << "an empty frame position starts unturned";

    struct Case {
        bool portrait;
        int valid, mirror, flip;
    };
    // Mirror toggles the mirror flag when portrait and valid are both set or both clear, and the
    // flip flag otherwise. A change to either condition alone therefore swaps the axis.
    for (const Case c : {Case{true, 1, 1, 0}, Case{false, 1, 0, 1}, Case{true, 0, 0, 1}, Case{false, 0, 1, 0}}) {
        FilmCellModel m;
        m.SetValid(c.valid);
        // The forced layout starts from landscape, and FitView then turns the view to portrait for
        // the cases that need it.
        m.Layout(200, 444, true);
        if (c.portrait) m.FitView(200, 444);
        ASSERT_EQ(m.IsPortrait(), c.portrait);
        m.Mirror();
        EXPECT_EQ(m.mirror(), c.mirror) << c.portrait << c.valid;
        EXPECT_EQ(m.flip(), c.flip) << c.portrait << c.valid;
    }
    // Turns wrap within 0 to 3: a right turn takes 3 to 0, and two left turns take 0 through 3 to
    // 2.
    cell.Reset(true);
    cell.Rotate(true);
    EXPECT_EQ(cell.quarterTurns(), 0);
    cell.Rotate(false);
    cell.Rotate(false);
    EXPECT_EQ(cell.quarterTurns(), 2);
}

// Cells fill row by row in two columns starting at x 43 and 179, so an odd last cell stands on the
// left. Zero and negative counts give no cells, and 9 gives the same five as 5, which shows the
// cap.
TEST(FilmCell, CellLayoutByCount) {
    struct Case {
        int count;
        std::vector<IRect> rects;
    };
    const Case cases[] = {
        {-1, {}},
        {0, {}},
        {1, {{37, 115, 287, 415}}},
        {2, {{43, 150, 143, 275}, {179, 150, 279, 275}}},
        {3, {{43, 128, 143, 253}, {179, 128, 279, 253}, {43, 289, 143, 414}}},
        {4, {{43, 128, 143, 253}, {179, 128, 279, 253}, {43, 289, 143, 414}, {179, 289, 279, 414}}},
        {5,
         {{43, 115, 143, 215}, {179, 115, 279, 215}, {43, 225, 143, 325}, {179, 225, 279, 325}, {43, 335, 143, 435}}},
        {9,
         {{43, 115, 143, 215}, {179, 115, 279, 215}, {43, 225, 143, 325}, {179, 225, 279, 325}, {43, 335, 143, 435}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayoutFilmFrames(c.count), c.rects) << c.count;
        // Every cell must stay within the enlarged cell's rectangle, touching edges allowed. These
        // tables therefore need it to span at least 37 to 287 across and 115 to 435 down.
        for (const IRect& r : c.rects)
            EXPECT_TRUE(r.left >= kEnlargedCellRect.left && r.right <= kEnlargedCellRect.right &&
                        r.top >= kEnlargedCellRect.top && r.bottom <= kEnlargedCellRect.bottom);
    }
}

TEST(FilmCell, ViewBoxTogglesBetweenLandscapeAndPortrait) {
    FilmCellModel cell;
    cell.Layout(250, 300, false);
    // The landscape view is 225 by 150, a 3 to 2 shape taking nine tenths of the 250 pixel width.
    EXPECT_EQ(cell.geometry().view, (IRect{12, 37, 237, 187}));
    EXPECT_EQ(cell.geometry().toggle, (IRect{120, 287, 130, 297}));
    // The number begins 2 pixels right of the toggle's edge at 130.
    EXPECT_EQ(cell.geometry().number, (IRect{132, 284, 142, 297}));
    cell.FitView(250, 300);
    // The portrait view is 186 by 280, the same shape on its side, now limited by the cell's
    // height.
    EXPECT_EQ(cell.geometry().view, (IRect{32, 6, 218, 286}));
    // A portrait view keeps its shape when laid out for a new cell, unless forced.
    cell.Layout(255, 325, false);
    EXPECT_TRUE(cell.IsPortrait());
    cell.Layout(255, 325, true);
    EXPECT_FALSE(cell.IsPortrait());
    // The hit box is wider than the 10 pixel toggle. In the first layout 22 pixels from x 120
    // reach 142, the number's right edge, so a click on the number counts as well.
    EXPECT_EQ(ToggleHitBox(cell.geometry().toggle).Width(), 22);
}

// --- the crop ---

TEST(FilmCrop, DragScenarios) {
    // One model runs through all the steps, and each drag starts from the crop the previous one
    // left, so their order matters.
    FilmCropModel crop;
    crop.LayoutCrop(188, 125);
    // A click without motion changes nothing.
    crop.Press({50, 40});
    EXPECT_FALSE(crop.Release({50, 40}, true, false));
    EXPECT_FALSE(crop.HasCrop());
    // A new crop starts 2 pixels from the press on both axes.
    crop.Press({50, 40});
    crop.Move({51, 41});
    EXPECT_TRUE(crop.shownRect().IsZero());
    crop.Move({52, 42});
    // The 2 pixel threshold only delays the start: the crop is anchored at the press point, not
    // where the threshold was passed.
    EXPECT_EQ(crop.shownRect(), (IRect{50, 40, 52, 42}));
    // Drawn from bottom-right to top-left, it ends ordered; the fractions are pixels over the size.
    crop.Move({20, 10});
    ASSERT_TRUE(crop.Release({20, 10}, true, false));
    EXPECT_EQ(crop.pixelRect(), (IRect{20, 10, 50, 40}));
    EXPECT_EQ(crop.fractions(), (CropFractions{20.0 / 188, 10.0 / 125, 50.0 / 188, 40.0 / 125}));
    EXPECT_EQ(crop.hitState(), kHitIdle);
    // Moving the whole crop against the left border stops it there, while it still follows down.
    crop.Press({35, 25});
    EXPECT_EQ(crop.hitState(), kHitInside);
    crop.Move({5, 30});
    // The step of -30 would put the left edge at -10, so the horizontal part is dropped whole and
    // left stays at 20, not 0. The vertical step of 5 is judged separately and still applies.
    EXPECT_EQ(crop.shownRect(), (IRect{20, 15, 50, 45}));
    ASSERT_TRUE(crop.Release({5, 30}, true, false));
    // An edge dragged across the opposite one swaps handles and the crop keeps some size.
    crop.Press({50, 30});
    EXPECT_EQ(crop.hitState(), kHitRight);
    crop.Move({10, 30});
    // The pointer at 10 has passed the left edge at 20, so the dragged edge is now the left one
    // and later moves must act on that handle.
    EXPECT_EQ(crop.hitState(), kHitLeft);
    EXPECT_GE(crop.shownRect().Width(), 2);
    crop.Release({10, 30}, true, false);
}

TEST(FilmCrop, ReleaseAlwaysEndsTheDrag) {
    FilmCropModel crop;
    crop.LayoutCrop(188, 125);
    struct Case {
        bool current, zoomClick;
    };
    // Each case has one reason to discard the drag: a zoom click, or a release when the cell is
    // not current. The drag covers 50 pixels each way, so the threshold plays no part.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        crop.Press({10, 10});
        crop.Move({60, 60});
        EXPECT_TRUE(crop.dragging());
        EXPECT_FALSE(crop.Release({60, 60}, c.current, c.zoomClick));
        EXPECT_FALSE(crop.dragging());
        EXPECT_EQ(crop.hitState(), kHitIdle);
        // The model is reused for the second case, so a crop or handle left here would spoil the
        // next press.
        EXPECT_FALSE(crop.HasCrop());
        // A later move without a press drags nothing.
        crop.Move({80, 80});
        EXPECT_TRUE(crop.pixelRect().IsZero());
    }
}

TEST(FilmCrop, TurnsAndMirror) {
    FilmCropModel crop;
    crop.LayoutCrop(100, 100);
    crop.RotateCropRight();
    crop.MirrorCrop();
    EXPECT_TRUE(crop.fractions().IsNone()) << "no crop stays no crop";
    const CropFractions c{.left = 0.125, .top = 0.25, .right = 0.375, .bottom = 0.625};
    crop.SetFractions(c, 100, 100);
    crop.RotateCropRight();
    // A right turn maps left to 1 - bottom, top to left, right to 1 - top and bottom to right: 1 -
    // 0.625 = 0.375, and so on.
    EXPECT_EQ(crop.fractions(), (CropFractions{.left = 0.375, .top = 0.125, .right = 0.75, .bottom = 0.375}));
    // Pixels are cut, not rounded: 37.5 becomes 37 and 12.5 becomes 12.
    EXPECT_EQ(crop.pixelRect(), (IRect{37, 12, 75, 37}));
    crop.RotateCropLeft();
    // The turn back is exact because it works on the fractions; going through the cut pixels would
    // turn 0.375 into 0.37.
    EXPECT_EQ(crop.fractions(), c);
    crop.MirrorCrop();
    // Mirroring exchanges the sides as well, left = 1 - 0.375 and right = 1 - 0.125, so left stays
    // below right.
    EXPECT_EQ(crop.fractions(), (CropFractions{.left = 0.625, .top = 0.25, .right = 0.875, .bottom = 0.625}));
}

// --- the cache ---

class FrameCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so the fixtures do not share a folder even when
        // they run at the same time.
        dir = std::filesystem::temp_directory_path() /
              ("k470_framecache_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left; an old FilmImage file would break the
        // missing-file checks.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    static std::unique_ptr<image::CImageBuffer> frame(uint8_t seed) {
        auto img = std::make_unique<image::CImageBuffer>();
        img->Create(3, 16, 7, 5, 400, 400);
        // The cast keeps the low 8 bits, so the pattern wraps. Seeds 1 and 9 differ by 8 in every
        // byte, which makes it plain which frame a file holds.
        for (size_t i = 0; i < img->GetPixelBytes(); ++i) img->GetPixels()[i] = static_cast<uint8_t>(i * 7 + seed);
        return img;
    }
    std::filesystem::path dir;
};

TEST_F(FrameCacheTest, WriteReadBackAndAFailedWriteKeepsTheOldFile) {
    FrameCache cache(dir);
    auto img = frame(1);
    ASSERT_TRUE(cache.SaveFrameImage(3, img.get()));
    EXPECT_TRUE(std::filesystem::exists(dir / "FilmImage3.tif"));
    auto back = cache.LoadFrameImage(3);
    ASSERT_TRUE(back);
    // Format 48 is three samples of 16 bits. Format and width are asserted first because the
    // comparison below reads as many bytes as the original has.
    ASSERT_EQ(back->GetFormat(), 48);
    ASSERT_EQ(back->GetWidth(), 7);
    EXPECT_EQ(0, std::memcmp(back->GetPixels(), img->GetPixels(), img->GetPixelBytes()));
    // A null image is refused, and the later read also shows that the refusal left the stored file
    // alone.
    EXPECT_FALSE(cache.SaveFrameImage(3, nullptr));
    // A write the system refuses (the file-size limit) fails, and the cached frame stays.
    auto other = frame(9);
    {
        // The pixels alone need at least 7 * 5 * 6 = 210 bytes, so no complete file fits in 64.
        // The inner block ends the limit before the file is read again.
        const k470::test::FileSizeLimit limit(64);
        EXPECT_FALSE(cache.SaveFrameImage(3, other.get()));
    }
    back = cache.LoadFrameImage(3);
    ASSERT_TRUE(back);
    // The bytes must still be those of seed 1. A save written straight over FilmImage3.tif would
    // have damaged it before failing.
    EXPECT_EQ(0, std::memcmp(back->GetPixels(), img->GetPixels(), img->GetPixelBytes()));
}

TEST_F(FrameCacheTest, MissingOrCorruptFilesGiveNoImage) {
    FrameCache cache(dir);
    EXPECT_FALSE(cache.LoadFrameImage(0));
    auto img = frame(3);
    ASSERT_TRUE(cache.SaveFrameImage(1, img.get()));
    // Cut short, and not a TIFF at all.
    std::filesystem::resize_file(dir / "FilmImage1.tif", 300);
    // The cut keeps the TIFF header at the start, so the reader has to notice the missing data and
    // not just check the signature.
    EXPECT_FALSE(cache.LoadFrameImage(1));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(dir / "FilmImage2.tif") << "not a picture";
    EXPECT_FALSE(cache.LoadFrameImage(2));
    // The preview was not written in this test, so reading by path also has to answer a missing
    // file with no image.
    EXPECT_FALSE(ReadFilmTiff(cache.FilmPreviewPath()));
}

}  // namespace
}  // namespace k470::ds
