/*
 * Watches one window's mouse events and turns a left press inside the band into a move, made by
 * the window system or, failing that, by hand.
 */
#include "common/ui/qt/FramelessDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace k470::ui {

FramelessDrag::FramelessDrag(QWidget* window, std::function<IRect()> band)
    : QObject(window), window_(window), band_(std::move(band)) {
    window_->installEventFilter(this);
}

IRect FramelessDrag::topBand(const QWidget* window, int rightInset) { return {0, 0, window->width() - rightInset, 23}; }

bool FramelessDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint p = me->position().toPoint();
            if (me->button() != Qt::LeftButton || !band_().Contains({p.x(), p.y()})) return false;
            QWindow* handle = window_->windowHandle();
            // When the window system takes the move over, manual_ stays false, so later moves and
            // the release pass through to the window.
            if (handle && handle->startSystemMove()) return true;
            manual_ = true;
            // Pressed at (110, 110) with the window at (100, 100), the offset is (10, 10); a
            // pointer at (140, 130) then puts the window at (130, 120).
            offset_ = me->globalPosition().toPoint() - window_->pos();
            return true;
        }
        case QEvent::MouseMove:
            if (!manual_) return false;
            window_->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - offset_);
            return true;
        case QEvent::MouseButtonRelease:
            if (!manual_) return false;
            manual_ = false;
            return true;
        default: return false;
    }
}

}  // namespace k470::ui
