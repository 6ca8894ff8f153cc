/*
 * Builds the pop-up around its background picture, which is decoded in the constructor because the
 * window's fixed size comes from it.
 */
#include "common/ui/qt/SkinDialog.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "common/ui/qt/FramelessDrag.h"
#include "common/ui/qt/SkinPalette.h"
#include "common/ui/qt/SkinPictures.h"

namespace k470::ui {

SkinDialog::SkinDialog(QWidget* parent, int backgroundId, QSize size, int dragRightInset)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), background_(SkinPictures::bitmap(backgroundId)) {
    setFixedSize(background_.isNull() ? size : background_.size());
    applySkinPalette(this);
    // The filter is a child of the dialog, so it is destroyed with it and the captured this stays
    // valid.
    drag_ = new FramelessDrag(this, [this, dragRightInset] { return FramelessDrag::topBand(this, dragRightInset); });
}

void SkinDialog::paintEvent(QPaintEvent*) {
    if (background_.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
}

void SkinDialog::showEvent(QShowEvent* e) {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s) {
        const QRect g = s->geometry();
        // g.x() and g.y() matter on a screen that doesn't start at 0: at x 1920 and 1000 wide, a
        // 400-wide dialog goes to 2220.
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
    QDialog::showEvent(e);
}

}  // namespace k470::ui
