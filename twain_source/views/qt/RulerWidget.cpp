/*
 * Draws the ruler in two stages. DrawScale renders ticks and labels into strip_ and ends in
 * Refresh, which takes the offset for this direction; scrolling needs Refresh alone. Both drop the
 * marker, which stays hidden until the next MoveMarker. paintEvent then copies the visible piece
 * of the strip and lays the marker over it, so moving the marker never touches the strip.
 */
#include "twain_source/views/qt/RulerWidget.h"

#include <QPainter>

namespace k470::ds {

RulerWidget::RulerWidget(Qt::Orientation o, QWidget* parent) : QWidget(parent), o_(o) {
    const bool horz = o == Qt::Horizontal;
    setObjectName(horz ? "CHorzRuler" : "CVertRuler");
    // Horizontal ticks start on row kRulerThickness, which exists only because of the extra row;
    // paintEvent copies just the kRulerThickness rows above it.
    strip_ = horz ? QImage(kHorzStripLength, kRulerThickness + 1, QImage::Format_RGB32)
                  : QImage(kRulerThickness, kVertStripLength, QImage::Format_RGB32);
    strip_.fill(kStripColour);
    setAutoFillBackground(false);
    if (horz)
        resize(kRulerShownLength, kRulerThickness);
    else
        resize(kRulerThickness, kRulerShownLength);
}

void RulerWidget::DrawScale(const RulerScale& s) {
    const bool horz = o_ == Qt::Horizontal;
    scale_ = s;
    marker_ = {};
    markerShown_ = false;
    strip_.fill(kStripColour);
    QPainter p(&strip_);
    p.setPen(QPen(QColor::fromRgb(kInkColour), 1));
    QFont font("Arial");
    font.setPixelSize(8);
    font.setStretch(QFont::Condensed);
    p.setFont(font);
    // The opaque background makes a label cover any tick already drawn beneath it.
    p.setBackground(QColor::fromRgb(kStripColour));
    p.setBackgroundMode(Qt::OpaqueMode);
    const int fontHeight = 9;
    for (const Tick& t : computeTicks(s, horz ? RulerAxis::Horizontal : RulerAxis::Vertical)) {
        // A tick runs from the ruler's inner edge (12) towards 0, 6 or 9, its end pixel left out.
        const int end = t.kind == TickKind::Long ? 0 : t.kind == TickKind::Mid ? 6 : 9;
        // With the end pixel left out, a long tick stops at 1, a mid one at 7 and a short one at
        // 10.
        if (horz)
            p.drawLine(t.pos, kRulerThickness, t.pos, end + 1);
        else
            p.drawLine(kRulerThickness, t.pos, end + 1, t.pos);
        if (!t.label) continue;
        const QString text = QString::fromStdString(*t.label);
        // A horizontal label starts one pixel right of its tick. For a vertical tick at 100, the
        // characters' boxes start at 93, 102 and 111.
        if (horz) {
            p.drawText(QRect(t.pos + 1, 0, 8 * text.size(), fontHeight), Qt::AlignLeft | Qt::AlignTop, text);
        } else {
            // Down the strip one character at a time, the first (a space) 7 pixels above the tick.
            for (int j = 0; j < text.size(); ++j)
                p.drawText(QRect(0, t.pos + 9 * j - 7, 8, fontHeight), Qt::AlignLeft | Qt::AlignTop, text.mid(j, 1));
        }
    }
    p.end();
    Refresh(s);
}

void RulerWidget::Refresh(const RulerScale& s) {
    marker_ = {};
    markerShown_ = false;
    offset_ = o_ == Qt::Horizontal ? s.HorzOffset : s.VertOffset;
    update();
}

// Both coordinates are kept, though paintEvent uses only the one along the ruler.
void RulerWidget::MoveMarker(int x, int y) {
    marker_ = {x, y};
    markerShown_ = true;
    update();
}

void RulerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(190, 190, 190));
    const bool horz = o_ == Qt::Horizontal;
    // The part of the strip at the offset, cut to the strip: an offset near its end shows the
    // background past it instead of reading beyond the strip.
    const int len = horz ? width() : height();
    const int stripLen = horz ? strip_.width() : strip_.height();
    // With a strip of 1000, a widget of 300 and an offset of 900, pixels 900 to 999 are drawn at 0
    // and the other 200 stay grey. An offset of -20 gives from 0 and to 280, drawn 20 pixels in.
    const int from = std::clamp(offset_, 0, stripLen), to = std::clamp(offset_ + len, 0, stripLen);
    if (to > from) {
        const int dst = from - offset_;
        if (horz)
            p.drawImage(QPoint(dst, 0), strip_, QRect(from, 0, to - from, kRulerThickness));
        else
            p.drawImage(QPoint(0, dst), strip_, QRect(0, from, kRulerThickness, to - from));
    }
    if (markerShown_) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        if (horz)
            p.drawLine(marker_.x(), 0, marker_.x(), kRulerThickness);
        else
            p.drawLine(0, marker_.y(), kRulerThickness, marker_.y());
    }
}

}  // namespace k470::ds
