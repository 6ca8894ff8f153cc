/*
 * Joins PrescanViewCore to Qt's scroll area. Mouse, resize and scroll-bar events go to the core,
 * and the core calls back through IViewSurface for the viewport size, scroll ranges, cursor and
 * repaints. Painting asks the core for a fresh PaintPlan, composes it in back_ and copies that to
 * the viewport. The constructor registers the widget as the core's surface and the destructor
 * withdraws it, so the core must outlive the view.
 */
#include "twain_source/views/qt/CPrescanView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "common/ui/qt/QtRect.h"
#include "common/ui/qt/SkinPictures.h"
#include "twain_source/image/Surfaces.h"

namespace k470::ds {

CPrescanView::CPrescanView(PrescanViewCore& core, const ui::IScreenMetrics& metrics, QWidget* parent)
    : QAbstractScrollArea(parent), core_(core) {
    // Mouse tracking delivers moves with no button held, which the tool cursor and pointerMoved
    // depend on. WA_OpaquePaintEvent stops Qt erasing the viewport first, so paintEvent has to
    // cover every pixel.
    setObjectName("CPrescanView");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    core_.SetSurface(this);
    core_.SetScrollBarWidth(metrics.scrollBarExtent());
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { onAction(0, a); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { onAction(1, a); });
}

// Without this the core would keep a pointer to a destroyed widget.
CPrescanView::~CPrescanView() { core_.SetSurface(nullptr); }

int CPrescanView::ClientWidth() { return viewport()->width(); }
int CPrescanView::ClientHeight() { return viewport()->height(); }
ui::IPoint CPrescanView::ScrollPosition() { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

// Changing a bar's policy can resize the viewport and bring resizeEvent in here; applying_ keeps
// that event from asking the core for new sizes halfway through.
void CPrescanView::ApplyScrollSizes() {
    applying_ = true;
    const ZoomScrollModel& z = core_.zoom();
    // The range ends where the last part of the content meets the window's edge: a total of 500 in
    // a client of 300 scrolls from 0 to 200. Content that fits gives the range 0 to 0.
    const auto apply = [](QScrollBar* bar, const AxisScroll& a, int client) {
        bar->setRange(0, std::max(0, a.total - client));
        bar->setPageStep(std::max(1, a.page));
        bar->setSingleStep(std::max(1, a.line));
    };
    // A bar shows when its axis has more than the window holds, counting the other bar's room;
    // the policies are set outright so the viewport has its final size before the ranges are set.
    const int s = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // One bar can force the other. With a 300 x 200 widget, 16-pixel bars and content of 290 x
    // 400, the vertical bar shows first; 290 then exceeds 284, so the horizontal one shows too.
    // One pass is enough, since each later test can only add a bar when the other is already on.
    bool hOn = z.hScroll().total > width(), vOn = z.vScroll().total > height();
    hOn = hOn || (vOn && z.hScroll().total > width() - s);
    vOn = vOn || (hOn && z.vScroll().total > height() - s);
    setHorizontalScrollBarPolicy(hOn ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vOn ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    apply(horizontalScrollBar(), z.hScroll(), viewport()->width());
    apply(verticalScrollBar(), z.vScroll(), viewport()->height());
    applying_ = false;
    viewport()->update();
}

// QScrollBar clamps to its current range, so a position that needs a larger range must come after
// ApplyScrollSizes.
void CPrescanView::ScrollTo(ui::IPoint p) {
    horizontalScrollBar()->setValue(p.x);
    verticalScrollBar()->setValue(p.y);
}

void CPrescanView::Invalidate() { viewport()->update(); }

// The table is indexed by the enum's number, so its order must match DragCursor and the value must
// lie in 0 to 6.
void CPrescanView::SetDragCursor(DragCursor c) {
    static constexpr Qt::CursorShape kShapes[] = {Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeAllCursor,
                                                  Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::CrossCursor,
                                                  Qt::ArrowCursor};
    viewport()->setCursor(kShapes[static_cast<int>(c)]);
}

// The hot spot is the picture's centre, (16, 16) for a 32 x 32 picture. If the picture can't be
// loaded, a stock Qt cursor stands in: the open hand for kCursorHand, a cross for other ids.
QCursor CPrescanView::ToolCursorShape(int cursorId) {
    const QPixmap pm = ui::SkinPictures::bitmap(cursorId);
    if (pm.isNull()) return cursorId == kCursorHand ? QCursor(Qt::OpenHandCursor) : QCursor(Qt::CrossCursor);
    return QCursor(pm, pm.width() / 2, pm.height() / 2);
}

// Runs inside actionTriggered, when value() is still the old position and sliderPosition() the
// proposed one. Qt takes over the slider position after the signal, so setting it here replaces
// the bar's own step. Actions outside the table return early and leave the bar alone.
void CPrescanView::onAction(int axis, int action) {
    QScrollBar* bar = axis == 0 ? horizontalScrollBar() : verticalScrollBar();
    int code = kEndScroll;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = kLineUp; break;
        case QAbstractSlider::SliderSingleStepAdd: code = kLineDown; break;
        case QAbstractSlider::SliderPageStepSub: code = kPageUp; break;
        case QAbstractSlider::SliderPageStepAdd: code = kPageDown; break;
        case QAbstractSlider::SliderToMinimum: code = kTop; break;
        case QAbstractSlider::SliderToMaximum: code = kBottom; break;
        case QAbstractSlider::SliderMove: code = kThumbTrack; break;
        default: return;
    }
    // The bar has already proposed its own step; the view's table decides the position instead.
    bar->setSliderPosition(core_.OnScroll(axis, code, bar->value(), bar->sliderPosition()));
}

// The plan is composed for the current scroll position, so the whole viewport is repainted rather
// than its pixels shifted.
void CPrescanView::scrollContentsBy(int, int) { viewport()->update(); }

// The core gets the outer widget size, including the bars' room, the same measure ApplyScrollSizes
// tests the totals against.
void CPrescanView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    if (!applying_) {
        core_.SetWindowSize(width(), height());
        core_.UpdateScrollSizes();
    }
}

// The buffer is reallocated only when the size changes, but refilled each time, so nothing of the
// previous frame remains.
void CPrescanView::paintEvent(QPaintEvent*) {
    const QSize size = viewport()->size();
    if (back_.size() != size) back_ = QImage(size, QImage::Format_RGB32);
    back_.fill(QColor(190, 190, 190));
    PaintPlan plan = core_.PlanPaint();
    {
        // The enclosing block ends this painter before back_ is drawn to the viewport.
        QPainter p(&back_);
        // Without a preview the area shows the empty-preview picture (the window's own background).
        if (!plan.image) {
            const QPixmap empty = ui::SkinPictures::bitmap(kEmptyPreviewBitmap);
            if (!empty.isNull()) p.drawPixmap(QRect(QPoint(0, 0), size), empty);
        }
        // An image with an empty source rectangle leaves the grey fill showing. Outlines come
        // after the image so that they lie on top of it.
        if (plan.image && !plan.composition.source.IsEmpty())
            image::DrawImageBuffer(*plan.image, p, ui::toQRect(plan.composition.target),
                                   ui::toQRect(plan.composition.source));
        for (const PlannedOutline& o : plan.outlines) {
            // Normalizing lets a rectangle with swapped edges be drawn too. For left 10 and right
            // 50 the width passed on is 38, and drawRect's one-pixel pen then covers columns 10 to
            // 48.
            const ui::IRect r = o.rect.normalized();
            if (r.Width() < 1 || r.Height() < 1) continue;
            // The outline runs on columns left and right - 2 (rows likewise): the frame's last pixel
            // is left out, as it always was.
            const QRect q(r.left, r.top, std::max(r.Width() - 2, 0), std::max(r.Height() - 2, 0));
            // Opaque mode fills the gaps between the dots with white for the Focus style; with
            // other styles the picture shows through them.
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.setBackground(Qt::white);
            p.setBackgroundMode(o.style == OutlineStyle::Focus ? Qt::OpaqueMode : Qt::TransparentMode);
            p.setBrush(Qt::NoBrush);
            p.drawRect(q);
        }
    }
    QPainter out(viewport());
    out.drawImage(0, 0, back_);
}

// The mouse handlers call this after the core has handled the event, so the cursor matches the
// resulting state. An id of 0 means the plain arrow.
void CPrescanView::updateToolCursor(QPoint p) {
    if (core_.CurrentTool() == kToolFrame) return;  // the frame drag sets its own cursor
    const int id = core_.ToolCursor({p.x(), p.y()});
    viewport()->setCursor(id ? ToolCursorShape(id) : QCursor(Qt::ArrowCursor));
}

void CPrescanView::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton)
        core_.OnLButtonDown({p.x(), p.y()});
    else if (e->button() == Qt::RightButton)
        core_.OnRButtonDown({p.x(), p.y()});
    updateToolCursor(p);
}

void CPrescanView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // Move events carry no button of their own, so the held state comes from buttons().
    core_.OnMouseMove({p.x(), p.y()}, e->buttons() & Qt::LeftButton);
    updateToolCursor(p);
    emit pointerMoved(p);
}

void CPrescanView::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton)
        core_.OnLButtonUp({p.x(), p.y()});
    else if (e->button() == Qt::RightButton)
        core_.OnRButtonUp({p.x(), p.y()});
    updateToolCursor(p);
}

// Qt reports 120 units for a usual wheel notch: 240 gives 2 steps, -120 gives -1, and 90 divides
// to 0 and emits nothing. The base class isn't called, so the bars stay put, and accepting the
// event keeps it from the parent.
void CPrescanView::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0) emit wheelZoom(steps);
    e->accept();
}

}  // namespace k470::ds
