#include "twain_source/ui/qt/QtWaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace k470::ds {

QtWaitCursor::~QtWaitCursor() {
    // A holder that outlives the window must not leave the application busy.
    while (depth_ > 0) Pop();
}

void QtWaitCursor::Push() {
    if (depth_++ == 0) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void QtWaitCursor::Pop() {
    if (depth_ == 0) return;
    if (--depth_ == 0) QGuiApplication::restoreOverrideCursor();
}

}  // namespace k470::ds
