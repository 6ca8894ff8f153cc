// The preview view's widgets offscreen: mouse, cursors, tools, scroll bars, the frame-limit box and
// the rulers.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyle>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

#include "twain_source/res/skin/DsSkin.h"
#include "twain_source/views/qt/CPrescanView.h"
#include "twain_source/views/qt/RulerWidget.h"
#include "twain_source/views/tests/ViewCoreRig.h"

namespace k470::ds {
namespace {

using ui::IRect;

// The widget over the view's core, without panels.
class Widget : public test::ViewCoreRig<> {
protected:
    // Another name for the rig's view, to tell the core from the widget built over it.
    PrescanViewCore& core = view;
    ui::FixedScreenMetrics metrics{16, 3, 3};
    // Declared after metrics, which it is constructed with, so that it is destroyed first.
    std::unique_ptr<CPrescanView> w;
    // The viewport belongs to the widget. Mouse events go to it and pixels are grabbed from it, so
    // coordinates in the tests are viewport coordinates.
    QWidget* vp = nullptr;

    void SetUp() override {
        initDsSkin();
        Prepare(false);
        // Columns get their own grey so a pixel tells where it came from.
        for (int y = 0; y < 584; ++y)
            for (int x = 0; x < 424; ++x) std::memset(img.GetPixels() + (size_t(y) * 424 + x) * 3, x % 256, 3);
        core.Initialize();
        w = std::make_unique<CPrescanView>(core, metrics);
        // Does the main window's part: when the core asks for another view size, the widget takes
        // it.
        dlg.onMoveView = [this](const IRect& r) { w->resize(r.Width(), r.Height()); };
        w->resize(266, 364);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        vp = w->viewport();
    }
};

TEST_F(Widget, PressMoveReleaseDrawsAFrameAndEveryMoveIsReported) {
    QSignalSpy moved(w.get(), &CPrescanView::pointerMoved);
    QTest::mouseMove(vp, QPoint(30, 30));
    QTest::mouseMove(vp, QPoint(40, 40));
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(vp, QPoint(80, 90));
    QTest::mouseMove(vp, QPoint(120, 150));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(120, 150));
    // Two moves before the press and two during the drag; the press and the release add none.
    EXPECT_EQ(moved.count(), 4);
    EXPECT_EQ(moved.last().at(0).toPoint(), QPoint(120, 150));
    EXPECT_EQ(core.GetFrameRect(), (IRect{50, 50, 120, 150}));
    const QImage shot = vp->grab().toImage();
    int dark = 0;
    // Counts dark pixels down the left edge over 98 rows. The line is dotted, so more than 20 is
    // asked for, not all of them.
    for (int y = 50; y < 148; ++y) dark += qGray(shot.pixel(50, y)) < 60;
    EXPECT_GT(dark, 20);  // the dotted left edge
    // Row 160 lies below the frame's bottom at 150, so the same column must not be black there.
    EXPECT_NE(qGray(shot.pixel(50, 160)), 0);
}

TEST_F(Widget, CursorOverEachHandle) {
    core.SetFrameRect({100, 100, 200, 200});
    core.UpdateSingleFrame();
    // The corner points lie three pixels outside the frame of 100 to 200, which shows that the
    // handles reach beyond its edges. Opposite corners share a diagonal cursor, the inside gets
    // the move cursor and a point well away gets the cross.
    struct Case {
        QPoint p;
        Qt::CursorShape shape;
    } cases[] = {{{97, 97}, Qt::SizeFDiagCursor},   {{203, 97}, Qt::SizeBDiagCursor}, {{97, 203}, Qt::SizeBDiagCursor},
                 {{203, 203}, Qt::SizeFDiagCursor}, {{96, 150}, Qt::SizeHorCursor},   {{203, 150}, Qt::SizeHorCursor},
                 {{150, 96}, Qt::SizeVerCursor},    {{150, 203}, Qt::SizeVerCursor},  {{150, 150}, Qt::SizeAllCursor},
                 {{20, 20}, Qt::CrossCursor}};
    for (const Case& c : cases) {
        QTest::mouseMove(vp, c.p);
        EXPECT_EQ(vp->cursor().shape(), c.shape) << c.p.x() << "," << c.p.y();
    }
}

TEST_F(Widget, ZoomToolClicksAndTheWheel) {
    dlg.tool = kToolZoom;
    // With the zoom tool a left click goes one zoom step up and a right click one step down. At
    // step 0 the page fits, so the horizontal bar has no range.
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(core.GetZoomIndex(), 1);
    EXPECT_GT(w->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(vp->cursor().shape(), Qt::BitmapCursor);
    QTest::mouseClick(vp, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(core.GetZoomIndex(), 0);
    EXPECT_EQ(w->horizontalScrollBar()->maximum(), 0);

    QSignalSpy wheel(w.get(), &CPrescanView::wheelZoom);
    // A wheel notch is 120 units in Qt, so a delta of 240 must be reported as 2.
    QWheelEvent e(QPointF(50, 50), vp->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, 240), Qt::NoButton, {},
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(vp, &e);
    ASSERT_EQ(wheel.count(), 1);
    EXPECT_EQ(wheel.at(0).at(0).toInt(), 2);
    // The wheel event is passed on as a signal and does not move the vertical bar.
    EXPECT_EQ(w->verticalScrollBar()->value(), 0);
}

TEST_F(Widget, ScrollBarsFollowTheViewsTable) {
    core.SetZoom(2);  // extent 500 x 696
    QScrollBar* h = w->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    h->setValue(100);
    h->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(h->value(), 5);  // the left end is the line size: kept
    // From 30, a page back also stops at 5, yet a single step from there goes on to 4, so 5 is
    // where these two actions stop and not the bar's lower limit.
    h->setValue(30);
    h->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(h->value(), 5);
    h->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(h->value(), 4);
    h->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(h->value(), h->maximum());
    // The position has to reach the core as well as the bar, since painting is planned there, and
    // the rulers are told to follow.
    EXPECT_EQ(core.zoom().stored().x, h->maximum());
    EXPECT_NE(std::find(dlg.log.begin(), dlg.log.end(), "SyncRulerToScroll(1)"), dlg.log.end());
}

TEST_F(Widget, TheLastColumnAtTheLargestScrollIsTheImagesLast) {
    // The extent assumes the style's own scroll-bar width here, so the bars reach the image's end.
    core.SetScrollBarWidth(w->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    core.SetZoom(2);
    QScrollBar* h = w->horizontalScrollBar();
    h->triggerAction(QAbstractSlider::SliderToMaximum);
    const QImage shot = vp->grab().toImage();
    // The source is cut at the image's right edge and the target with it: the last drawn column is
    // the image's last one, and nothing is read past it.
    const PaintPlan plan = core.PlanPaint();
    // Right edges are exclusive: 424 means that column 423 is the last one read, and the target's
    // last column is likewise one less than its right edge.
    EXPECT_EQ(plan.composition.source.right, 424);
    const int last = plan.composition.target.right - 1;
    // The drawn part may end one column short of the viewport's last one.
    EXPECT_GE(last, vp->width() - 2);
    // Column 423 was filled with grey 423 - 256 = 167.
    EXPECT_EQ(qRed(shot.pixel(last, 20)), 423 % 256);
}

TEST_F(Widget, TheFrameLimitBoxDisablesTheWindowsAroundIt) {
    core.SetMultiTask(1);
    // The frames are 20 wide and start 30 apart, from 10 to 30 up to 220 to 240. The gaps of 10
    // let each press land on empty page and begin a new frame.
    for (int i = 0; i < 8; ++i) {
        const QPoint a(10 + 30 * i, 10), b(30 + 30 * i, 40);
        QTest::mouseMove(vp, a);
        QTest::mousePress(vp, Qt::LeftButton, {}, a);
        QTest::mouseMove(vp, b);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
    }
    ASSERT_EQ(core.frames().size(), 8);
    // Emptied so that the comparison below sees just the calls of the ninth press.
    dlg.log.clear();
    // Row 300 is well below the eight frames, which end at row 40, so this press asks for a new
    // frame and does not grab an old one.
    QTest::mouseMove(vp, QPoint(100, 300));
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(100, 300));
    ASSERT_EQ(sink->boxes().size(), 1u);
    EXPECT_EQ(sink->boxes()[0].icon, platform::MsgIcon::Warning);
    // The box is shown between the two calls, and the refused press makes no other call to the
    // main window.
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"EnableWindows(0)", "EnableWindows(1)"}));
    EXPECT_EQ(core.frames().size(), 8);
}

TEST(Rulers, BothPaintInBothUnits) {
    for (RulerUnit unit : {RulerUnit::Inch, RulerUnit::Centimetre}) {
        CHorzRuler h;
        CVertRuler v;
        RulerScale s;
        SetRulerUnit(s, unit, 1.0f, 3, 3);
        s.HorzLength = s.VertLength = 364;
        h.DrawScale(s);
        v.DrawScale(s);
        for (RulerWidget* r : {static_cast<RulerWidget*>(&h), static_cast<RulerWidget*>(&v)}) {
            r->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(r));
            const QImage shot = r->grab().toImage();
            const bool horz = r->orientation() == Qt::Horizontal;
            // Tick 0 is long: ink from the inner edge to the outer one; between ticks, the strip.
            const QPoint ink = horz ? QPoint(0, 5) : QPoint(5, 0);
            const QPoint strip = horz ? QPoint(4, 11) : QPoint(11, 4);
            // The mask drops the alpha byte, so only the colour is compared.
            EXPECT_EQ(shot.pixel(ink) & 0xFFFFFF, RulerWidget::kInkColour & 0xFFFFFF) << horz;
            EXPECT_EQ(shot.pixel(strip) & 0xFFFFFF, RulerWidget::kStripColour & 0xFFFFFF) << horz;
        }
    }
}

TEST(Rulers, MarkerIsStateAndRefreshShowsTheStripAtTheOffset) {
    CVertRuler v;
    RulerScale s;
    SetRulerUnit(s, RulerUnit::Inch, 1.0f, 3, 3);
    s.VertLength = 364;
    v.DrawScale(s);
    EXPECT_FALSE(v.markerShown());
    v.MoveMarker(0, 40);
    // The second move to the same place must leave the marker shown: it is held as a position, not
    // toggled by each call.
    v.MoveMarker(0, 40);
    EXPECT_TRUE(v.markerShown());
    EXPECT_EQ(v.marker(), QPoint(0, 40));
    // 56 rows of the strip remain from here, so row 100 of the window, checked below, has no strip
    // behind it.
    s.VertOffset = 1400;  // near the end of the 1456-row strip
    v.Refresh(s);
    // Refresh takes the marker away as well as setting the offset.
    EXPECT_FALSE(v.markerShown());
    EXPECT_EQ(v.offset(), 1400);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    const QImage shot = v.grab().toImage();
    EXPECT_EQ(shot.pixel(11, 100) & 0xFFFFFF, 0xBEBEBEu);  // past the strip: the window's grey
}

}  // namespace
}  // namespace k470::ds

namespace k470::ds {
namespace {

TEST(Rulers, ThePairFollowsTheWindowsPort) {
    QWidget parent;
    CRulerPair pair(&parent);
    IRulers& rulers = pair;
    // The rectangles give left, top, right and bottom, while QRect takes a width and a height: 278
    // - 12 = 266 and 376 - 12 = 364.
    rulers.Place({12, 0, 278, 12}, {0, 12, 12, 376});
    EXPECT_EQ(pair.horz->geometry(), QRect(12, 0, 266, 12));
    EXPECT_EQ(pair.vert->geometry(), QRect(0, 12, 12, 364));
    RulerScale s;
    SetRulerUnit(s, RulerUnit::Centimetre, 2.0f, 3, 3);
    s.HorzOffset = 40;
    rulers.DrawScale(s);
    EXPECT_EQ(pair.horz->offset(), 40);
    // One call moves the marker on both rulers, and each is handed the whole point.
    rulers.MoveMarker(30, 50);
    EXPECT_EQ(pair.horz->marker(), QPoint(30, 50));
    EXPECT_TRUE(pair.vert->markerShown());
}

}  // namespace
}  // namespace k470::ds
