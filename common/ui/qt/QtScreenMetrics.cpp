#include "common/ui/qt/QtScreenMetrics.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

namespace k470::ui {

int QtScreenMetrics::scrollBarExtent() const { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

namespace {
// A screen that reports no size (some virtual ones) counts as about 76 dpi.
int perMm(int px, double mm) {
    const int m = static_cast<int>(mm);
    return m > 0 && px / m > 0 ? px / m : 3;
}
}  // namespace

int QtScreenMetrics::pxPerMmX() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? perMm(s->size().width(), s->physicalSize().width()) : 3;
}

int QtScreenMetrics::pxPerMmY() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? perMm(s->size().height(), s->physicalSize().height()) : 3;
}

}  // namespace k470::ui
