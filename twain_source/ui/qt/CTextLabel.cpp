/*
 * Paints either the text or the number, zero counting as a number; the text's rectangle keeps the
 * full widget size, so it reaches past the edges.
 */
#include "twain_source/ui/qt/CTextLabel.h"

#include <QPainter>

namespace k470::ds {

void CTextLabel::LoadText(uint32_t id, const platform::StringTable& strings) {
    text_ = QString::fromStdString(strings.load(id));
}

void CTextLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool showText = number_ < 0;
    const QPoint at = showText ? QPoint(32, 10) : QPoint(0, 0);
    p.drawText(QRect(at, size()), Qt::AlignLeft | Qt::AlignTop, showText ? text_ : QString::number(number_));
}

}  // namespace k470::ds
