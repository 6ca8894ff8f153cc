/*
 * Replaces only the palette's Base colour; the widget's other colour roles keep their values.
 */
#include "common/ui/qt/SkinPalette.h"

#include <QPalette>
#include <QWidget>

namespace k470::ui {

void applySkinPalette(QWidget* w) {
    if (!w) return;
    QPalette p = w->palette();
    p.setColor(QPalette::Base, dialogBackgroundColor());
    w->setPalette(p);
}

}  // namespace k470::ui
