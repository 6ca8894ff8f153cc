/*
 * Turns the font spec into a QFont sized in pixels rather than points, and sets it on a widget and
 * its descendants at every depth.
 */
#include "twain_source/ui/qt/UiFont.h"

#include <QWidget>

namespace k470::ds {

QFont toQFont(const UiFontSpec& font) {
    QFont f(QString::fromStdString(font.family));
    f.setPixelSize(font.pixelHeight);
    f.setWeight(QFont::Weight(font.weight));
    f.setStyleHint(QFont::SansSerif);
    return f;
}

void applyUiFont(QWidget* w, const UiFontSpec& font) {
    const QFont f = toQFont(font);
    w->setFont(f);
    for (QWidget* child : w->findChildren<QWidget*>()) child->setFont(f);
}

}  // namespace k470::ds
