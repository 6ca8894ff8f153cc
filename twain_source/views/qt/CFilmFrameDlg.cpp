/*
 * Shows one film cell as a widget that keeps no cell state itself. Mouse input goes to the core
 * first, then SyncFromCore copies the resulting geometry, selection and number into the child
 * widgets. The core is held by reference and must outlive the widget.
 */
#include "twain_source/views/qt/CFilmFrameDlg.h"

#include <QMouseEvent>
#include <QPainter>

#include "common/ui/qt/QtRect.h"
#include "common/ui/qt/SkinPictures.h"

namespace k470::ds {

CFilmFrameDlg::CFilmFrameDlg(FilmCellCore& cell, QWidget* parent)
    : QWidget(parent), cell_(cell), view_(new CFilmView(cell, this)), toggle_(new QLabel(this)),
      number_(new QLabel(this)) {
    // Clicks on the toggle and the number reach the cell, which hit-tests the toggle itself.
    toggle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    number_->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggle_->setScaledContents(true);
    toggle_->setProperty("controlId", kToggleId);
    SyncFromCore();
}

void CFilmFrameDlg::SyncFromCore() {
    const FilmCellModel& m = cell_.model();
    const FilmCellGeometry& g = m.geometry();
    view_->setGeometry(ui::toQRect(g.view));
    toggle_->setGeometry(ui::toQRect(g.toggle));
    number_->setGeometry(ui::toQRect(g.number));
    toggle_->setPixmap(ui::SkinPictures::bitmap(m.selected() ? kSelectedBitmap : kUnselectedBitmap));
    // The model's index counts from 0, the number shown from 1.
    number_->setText(QString::number(m.index() + 1));
    view_->update();
    update();
}

void CFilmFrameDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(232, 232, 232));
    if (cell_.model().highlighted()) {
        // A 2-pixel red border inside the cell: 2 off the left and top, 1 off the right and bottom.
        p.setPen(QPen(Qt::red, 2));
        p.setBrush(Qt::NoBrush);
        // The 2-pixel pen reaches one pixel to each side of the outline. In a cell 100 wide the
        // outline runs from x 3 to 98, so the red covers 2 to 4 and 97 to 99.
        p.drawRect(QRectF(2 + 1, 2 + 1, width() - 3 - 2, height() - 3 - 2));
    }
}

void CFilmFrameDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    cell_.OnCellPress({p.x(), p.y()});
    SyncFromCore();
}

// Qt delivers the first click of a double click as an ordinary press, so OnCellPress has already
// run when this is called.
void CFilmFrameDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    cell_.OnDoubleClick();
    SyncFromCore();
}

}  // namespace k470::ds
