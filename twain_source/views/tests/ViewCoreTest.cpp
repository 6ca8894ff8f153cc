// The preview view's core driven like the widget drives it: zoom, frames in both modes, the frame
// limit, orientation and the paint plan.
#include <gtest/gtest.h>

#include <memory>

#include "twain_source/views/tests/ViewCoreRig.h"

namespace k470::ds {
namespace {

using ui::IPoint;
using ui::IRect;

using ViewCore = test::ViewCoreRig<>;

// The film strip view takes the strip's area: the view moves there and its scroll range is the strip,
// with nothing to scroll at zoom 1.
TEST_F(ViewCore, PlacedOnTheStripsAreaTheViewScrollsOverTheStrip) {
    dlg.film = true;
    dlg.area = {112, 106, 202, 466};
    ui::IRect moved;
    dlg.onMoveView = [&](const ui::IRect& r) { moved = r; };
    view.PlaceOnPreviewArea();
    EXPECT_EQ(moved, dlg.area);
    EXPECT_EQ(view.zoom().extentW(), 90);
    EXPECT_EQ(view.zoom().extentH(), 360);
    EXPECT_EQ(view.zoom().hScroll().total, 0);
    EXPECT_EQ(view.zoom().vScroll().total, 0);
}

TEST_F(ViewCore, ZoomMovesTheViewKeepsTheHandButtonAndTheSessionValueInStep) {
    view.SetZoom(2);
    EXPECT_EQ(view.GetZoomFactor(), 2.0f);
    EXPECT_EQ(zoomValue, 2.0f);
    EXPECT_TRUE(dlg.handEnabled);
    EXPECT_EQ(view.zoom().extentW(), 500);
    view.SetZoom(5);
    EXPECT_EQ(view.GetZoomIndex(), 2);
    view.ZoomOut();
    view.ZoomOut();
    view.ZoomOut();
    EXPECT_EQ(view.GetZoomIndex(), 0);
    EXPECT_FALSE(dlg.handEnabled);
    EXPECT_EQ(zoomValue, 1.0f);
    view.SetZoomFactor(1.5f);
    EXPECT_EQ(zoomValue, 1.5f);
}

TEST_F(ViewCore, TheSingleFrameFollowsTheZoomThroughItsFractions) {
    drag({20, 30}, {120, 230});
    EXPECT_EQ(view.GetFrameRect(), (IRect{20, 30, 120, 230}));
    EXPECT_EQ(view.GetSelectionRect(), (IRect{20, 30, 120, 230}));
    view.SetZoom(2);  // frame area 500 x 696
    EXPECT_EQ(view.GetFrameRect(), (IRect{37, 57, 225, 439}));
    view.SetZoom(0);
    EXPECT_EQ(view.GetFrameRect(), (IRect{20, 30, 120, 230}));
}

TEST_F(ViewCore, MultiTaskNewFramesTakeTheirTaskFromThePanels) {
    dlg.withJobs = true;
    view.SetMultiTask(1);
    EXPECT_EQ(multi, 1);
    task.colourIndex = 1;
    drag({10, 10}, {60, 80});
    ASSERT_EQ(view.frames().size(), 1);
    EXPECT_EQ(view.frames().current(), 0);
    EXPECT_EQ(view.frames().at(0)->rect, (IRect{10, 10, 60, 80}));
    EXPECT_EQ(view.frames().GetTask(0).modeIndex, 1);
    EXPECT_EQ(count, 1);
    task.colourIndex = 3;
    drag({100, 100}, {150, 200});
    ASSERT_EQ(view.frames().size(), 2);
    EXPECT_EQ(view.frames().current(), 1);
    EXPECT_EQ(view.frames().GetTask(1).modeIndex, 3);
    // The frame that was current took the panels' values when the new one was added.
    EXPECT_EQ(view.frames().GetTask(0).modeIndex, 3);
    EXPECT_NE(std::find(dlg.jobs.log.begin(), dlg.jobs.log.end(), "SetJobCount(2)"), dlg.jobs.log.end());
}

TEST_F(ViewCore, AClickWithoutMovingAddsNothingAndRestoresTheCurrentFrame) {
    view.SetMultiTask(1);
    drag({10, 10}, {60, 80});
    drag({100, 100}, {150, 200});
    view.OnMouseMove({200, 300}, false);
    view.OnLButtonDown({200, 300});
    EXPECT_EQ(view.frames().current(), -1);
    view.OnLButtonUp({200, 300});
    EXPECT_EQ(view.frames().size(), 2);
    EXPECT_EQ(view.frames().current(), 1);

    // A frame drawn out from the left edge and then squeezed against it: the job the list showed
    // while it was drawn goes again, so no slot stands for a frame that does not exist.
    dlg.withJobs = true;
    view.OnMouseMove({0, 250}, false);
    view.OnLButtonDown({0, 250});
    view.OnMouseMove({40, 300}, true);
    ASSERT_EQ(dlg.jobs.log.front(), "SetJobCount(3)");
    view.OnMouseMove({-40, 300}, true);
    dlg.jobs.log.clear();
    view.OnLButtonUp({-40, 300});
    EXPECT_EQ(view.frames().size(), 2);
    EXPECT_EQ(view.frames().current(), 1);
    EXPECT_EQ(dlg.jobs.log, (std::vector<std::string>{"SetJobCount(2)", "ClearThumbnail(2)", "SelectJob(1)"}));
}

TEST_F(ViewCore, MovingAnExistingFrameReplacesItsRectangleAndFraction) {
    view.SetMultiTask(1);
    drag({10, 10}, {60, 80});
    drag({100, 100}, {150, 200});
    drag({30, 40}, {40, 60});  // inside frame 0: moves it by (10, 20)
    EXPECT_EQ(view.frames().size(), 2);
    EXPECT_EQ(view.frames().current(), 0);
    EXPECT_EQ(view.frames().at(0)->rect, (IRect{20, 30, 70, 100}));
    EXPECT_EQ(NormFrameToRect(view.frames().at(0)->norm, 266, 364), (IRect{20, 30, 70, 100}));
}

TEST_F(ViewCore, TheFrameLimitShowsItsBoxWithTheWindowsDisabledAndChangesNothing) {
    for (bool film : {false, true}) {
        dlg.film = film;
        view.Initialize();
        view.SetMultiTask(1);
        const int limit = film ? 6 : 8;
        for (int i = 0; i < limit; ++i) drag({10 + 30 * i, 10}, {30 + 30 * i, 40});
        ASSERT_EQ(view.frames().size(), limit);
        sink->clear();
        dlg.log.clear();
        drag({100, 300}, {150, 340});
        ASSERT_EQ(sink->boxes().size(), 1u);
        EXPECT_EQ(sink->boxes()[0].text,
                  film ? "Only surpport six tasks  at the same time!" : "Only support eight tasks at the same time!");
        EXPECT_EQ(sink->boxes()[0].caption, "Velkaro");
        EXPECT_EQ(dlg.log, (std::vector<std::string>{"EnableWindows(0)", "EnableWindows(1)"}));
        EXPECT_EQ(view.frames().size(), limit);
        EXPECT_EQ(view.frames().current(), limit - 1);
        EXPECT_EQ(view.drag().hitCode(), kHitIdle);
        EXPECT_FALSE(view.drag().tracking());
        // A handle of an existing frame is still editable.
        drag({10, 10}, {5, 5});
        EXPECT_EQ(view.frames().at(0)->rect, (IRect{5, 5, 30, 40}));
        EXPECT_EQ(sink->boxes().size(), 1u);
    }
}

TEST_F(ViewCore, RotateLeavesPixelRectanglesStaleUntilTheNextPaintOrPress) {
    drag({20, 30}, {120, 230});
    view.Rotate(1);
    EXPECT_TRUE(view.pixelRectsStale());
    EXPECT_EQ(view.GetRotation(), 1);
    dlg.area = {0, 0, 364, 266};  // the window places the view for the turned preview
    view.PlanPaint();
    EXPECT_FALSE(view.pixelRectsStale());
    // Right edge: 1 - 30/364 went through a float on the turn and lands a hair short of 334.
    EXPECT_EQ(view.GetFrameRect(), (IRect{134, 20, 333, 120}));
    // The scan rectangle is the one the frame had before the turn.
    const IRect scan = view.GetScanRect();
    EXPECT_NEAR(scan.left, 20, 1);
    EXPECT_NEAR(scan.top, 30, 1);
    EXPECT_NEAR(scan.right, 120, 1);
    EXPECT_NEAR(scan.bottom, 230, 1);
}

TEST_F(ViewCore, FilmFramesWithAutomaticCropScanTheirOwnRectangle) {
    view.SetMultiTask(1);
    drag({10, 10}, {60, 80});
    dlg.film = dlg.autoCrop = true;
    view.SetOrientation(1, 1, 0);
    IRect r;
    ASSERT_TRUE(view.GetTaskScanRect(r, 0));
    EXPECT_EQ(r, (IRect{10, 10, 60, 80}));
    EXPECT_FALSE(view.GetTaskScanRect(r, 1));
}

TEST_F(ViewCore, PaintPlanInBothModes) {
    drag({20, 30}, {120, 230});
    PaintPlan p = view.PlanPaint();
    ASSERT_EQ(p.outlines.size(), 1u);
    EXPECT_EQ(p.outlines[0].rect, (IRect{20, 30, 120, 230}));
    EXPECT_EQ(p.composition.source, (IRect{0, 0, 424, 584}));

    dlg.withJobs = true;
    view.SetMultiTask(1);
    drag({10, 10}, {60, 80});
    drag({100, 100}, {150, 200});
    dlg.jobs.log.clear();
    p = view.PlanPaint();
    ASSERT_EQ(p.outlines.size(), 2u);
    EXPECT_EQ(p.outlines[0].style, OutlineStyle::Dotted);
    EXPECT_EQ(p.outlines[1].style, OutlineStyle::Focus);
    EXPECT_EQ(dlg.jobs.log, (std::vector<std::string>{"SetJobThumbnail(2)"}));
    EXPECT_EQ(dlg.jobs.thumbRects.back(), (image::ImageRect{159, 160, 239, 320}));
    view.PlanPaint();  // the same frame of the same image: not sent again
    EXPECT_EQ(dlg.jobs.log.size(), 1u);

    // While the current frame is dragged it is left out and drawn as the moving band.
    view.OnMouseMove({120, 150}, false);
    view.OnLButtonDown({120, 150});
    view.OnMouseMove({130, 150}, true);
    EXPECT_TRUE(view.frameDragFlag());
    p = view.PlanPaint();
    ASSERT_EQ(p.outlines.size(), 2u);
    EXPECT_EQ(p.outlines[1].rect, (IRect{110, 100, 160, 200}));
    view.OnLButtonUp({130, 150});

    dlg.preview = false;
    EXPECT_EQ(view.PlanPaint().image, nullptr);
}

TEST_F(ViewCore, HandAndZoomTools) {
    dlg.tool = kToolZoom;
    view.OnLButtonDown({50, 50});
    EXPECT_EQ(view.GetZoomIndex(), 1);
    EXPECT_EQ(view.ToolCursor({50, 50}), kCursorZoomInOut);
    view.OnRButtonDown({50, 50});
    view.OnRButtonUp({50, 50});
    EXPECT_EQ(view.GetZoomIndex(), 0);
    EXPECT_EQ(view.ToolCursor({50, 50}), kCursorZoomIn);
    EXPECT_FALSE(dlg.handEnabled);

    dlg.tool = kToolHand;
    view.OnLButtonDown({50, 50});
    EXPECT_TRUE(view.panning());
    EXPECT_EQ(view.ToolCursor({50, 50}), 0);  // zoom 1: nothing to pan, the arrow
    view.OnMouseMove({10, 10}, true);
    EXPECT_EQ(view.zoom().stored(), (IPoint{0, 0}));
    view.OnLButtonUp({10, 10});
    EXPECT_FALSE(view.panning());
}

TEST_F(ViewCore, NoPreviewNoMouse) {
    dlg.preview = false;
    drag({20, 30}, {120, 230});
    EXPECT_TRUE(view.GetFrameRect().IsZero());
}

TEST_F(ViewCore, RemoveAllFramesUnselectsTheJob) {
    dlg.withJobs = true;
    view.SetMultiTask(1);
    drag({10, 10}, {60, 80});
    dlg.jobs.log.clear();
    view.RemoveAllFrames();
    EXPECT_EQ(dlg.jobs.log, (std::vector<std::string>{"SelectJob(0)", "SelectJob(-1)"}));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(view.frames().current(), -1);
}

}  // namespace
}  // namespace k470::ds
