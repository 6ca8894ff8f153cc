/*
 * Paints the cell's image and crop outline into a back buffer, then copies that to the screen in
 * one go. Mouse events go to the core in view coordinates, and the repaint that follows reads the
 * changed crop state back from it.
 */
#include "twain_source/views/qt/CFilmView.h"

#include <QMouseEvent>
#include <QPainter>

#include "twain_source/image/Surfaces.h"

namespace k470::ds {

namespace {
ui::IPoint at(const QMouseEvent* e) { return {e->position().toPoint().x(), e->position().toPoint().y()}; }
}  // namespace

CFilmView::CFilmView(FilmCellCore& cell, QWidget* parent) : QWidget(parent), cell_(cell) {
    // Without tracking, moves would arrive just while a button is held, and the cursor could not
    // follow the crop outline on hover.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
}

void CFilmView::paintEvent(QPaintEvent*) {
    if (back_.size() != size()) back_ = QImage(size(), QImage::Format_RGB32);
    back_.fill(QColor(232, 232, 232));
    {
        QPainter p(&back_);
        // The whole frame stretched over the view; the aspect ratio is the view box's business.
        if (image::CImageBuffer* shown = cell_.view().shown(); shown && shown->GetPixels())
            image::DrawImageBuffer(*shown, p, QRect(QPoint(0, 0), size()),
                                   QRect(0, 0, shown->GetWidth(), shown->GetHeight()));
        const FilmCropModel& crop = cell_.view().crop();
        // Normalizing gives a rectangle with positive sizes even when its corners are swapped.
        // Less than a pixel either way draws no outline.
        const ui::IRect r = crop.shownRect().normalized();
        if (r.Width() >= 1 && r.Height() >= 1) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.setBackground(Qt::white);
            // Opaque mode fills the gaps between the dots with white, so the outline stays visible
            // on dark images. During a drag the gaps show the image.
            p.setBackgroundMode(crop.dragging() ? Qt::TransparentMode : Qt::OpaqueMode);
            p.setBrush(Qt::NoBrush);
            // A 1-pixel pen covers one pixel more than the rectangle's size, hence the minus 1:
            // left 10 and width 20 paint columns 10 to 29.
            p.drawRect(QRect(r.left, r.top, std::max(r.Width() - 1, 0), std::max(r.Height() - 1, 0)));
        }
    }
    QPainter(this).drawImage(0, 0, back_);
}

void CFilmView::showCursor() {
    static constexpr Qt::CursorShape kShapes[] = {Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeAllCursor,
                                                  Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::CrossCursor,
                                                  Qt::ArrowCursor};
    // The cursor value is used directly as an index, so the table must keep the order of that
    // enumeration and have an entry for each of its values.
    setCursor(kShapes[static_cast<int>(cell_.view().crop().cursor())]);
}

void CFilmView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    cell_.OnViewPress(at(e));
    update();
}

void CFilmView::mouseMoveEvent(QMouseEvent* e) {
    cell_.OnViewMove(at(e));
    showCursor();
    update();
}

void CFilmView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    cell_.OnViewRelease(at(e));
    update();
}

void CFilmView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    cell_.OnDoubleClick();
}

}  // namespace k470::ds
