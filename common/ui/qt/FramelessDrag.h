#pragma once
// Moves a frameless window when the user drags it by its band (the strip along its top edge). The
// window system is asked first (startSystemMove); without a window manager that fails and the
// window follows the pointer from the offset where it was pressed.

#include <QObject>
#include <QPoint>
#include <functional>

#include "common/ui/IRect.h"

class QWidget;

namespace k470::ui {

class FramelessDrag : public QObject {
public:
    // band: the drag band in the window's client coordinates (asked on each press).
    FramelessDrag(QWidget* window, std::function<IRect()> band);
    // Convenience: the band (0, 0, client width - rightInset, 23).
    static IRect topBand(const QWidget* window, int rightInset);
    bool manualMoveActive() const { return manual_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<IRect()> band_;
    bool manual_ = false;
    QPoint offset_;
};

}  // namespace k470::ui
