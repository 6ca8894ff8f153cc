#include "twain_source/ui/qt/UiFont.h"

#include <QWidget>

namespace k470::ds {

QFont toQFont(const UiFontSpec& spec) {
    QFont f(QString::fromStdString(spec.family));
    f.setPixelSize(spec.pixelHeight);
    f.setWeight(QFont::Weight(spec.weight));
    f.setStyleHint(QFont::SansSerif);
    return f;
}

void applyUiFont(QWidget* w, const UiFontSpec& spec) {
    const QFont f = toQFont(spec);
    w->setFont(f);
    for (QWidget* child : w->findChildren<QWidget*>()) child->setFont(f);
}

}  // namespace k470::ds
