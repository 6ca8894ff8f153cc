/*
 * Splits a range and position into a filled and an unfilled part and lays one text over both in
 * swapped colours. SetPos compares the new filled width with the last and repaints only on a
 * change; a resize forgets that width, so the next SetPos draws again.
 */
#include "twain_source/engine/qt/CTextProgressCtrl.h"

#include <QFont>
#include <QPainter>
#include <QPalette>

namespace k470::ds {

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
    const QPalette p = palette();
    barColour_ = p.color(QPalette::Highlight);
    backgroundColour_ = p.color(QPalette::Base);
    textOnBackground_ = p.color(QPalette::Highlight);
    textOnBar_ = p.color(QPalette::Base);
}

int CTextProgressCtrl::BarWidth() const {
    // An empty or reversed range counts as unfilled, which also avoids dividing by zero. 340
    // pixels at 50 of 0 to 100 give 170.
    if (upper_ <= lower_) return 0;
    return static_cast<int>(static_cast<long long>(width()) * (position_ - lower_) / (upper_ - lower_));
}

int CTextProgressCtrl::SetPos(int position) {
    const int previous = position_;
    position_ = position;
    const int bar = BarWidth();
    if (bar != lastBarWidth_) {
        lastBarWidth_ = bar;
        // repaint draws at once, without waiting for the event loop.
        repaint();
    }
    return previous;
}

void CTextProgressCtrl::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

QString CTextProgressCtrl::DisplayText() const {
    if (!text_.isEmpty()) return text_;
    const double fraction = upper_ > lower_ ? static_cast<double>(position_ - lower_) / (upper_ - lower_) : 0.0;
    // Cut down, not rounded: 2 of 3 shows 66%.
    return QString::number(static_cast<int>(fraction * 100)) + "%";
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    lastBarWidth_ = -1;
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    ++repaints_;
    if (lower_ >= upper_) return;
    QPainter p(this);
    const QRect all = rect();
    const QRect bar(all.left(), all.top(), BarWidth(), all.height());
    const QRect rest(bar.right() + 1, all.top(), all.width() - bar.width(), all.height());
    p.fillRect(bar, barColour_);
    p.fillRect(rest, backgroundColour_);
    if (!showText_) return;
    QFont font("Arial");
    font.setPixelSize(15);
    font.setWeight(QFont::Thin);
    p.setFont(font);
    const QString text = DisplayText();
    // Drawn twice at the same place, so a letter crossing the edge changes colour there.
    p.setClipRect(bar);
    p.setPen(textOnBar_);
    p.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, text);
    p.setClipRect(rest);
    p.setPen(textOnBackground_);
    p.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, text);
}

}  // namespace k470::ds
