/*
 * Paints one resource picture unscaled from the panel's top-left corner, and leaves the panel bare
 * when that picture comes back null.
 */
#include "twain_source/ui/qt/CAboutPanelDlg.h"

#include <QPainter>

#include "twain_source/res/DsResources.h"

namespace k470::ds {

CAboutPanelDlg::CAboutPanelDlg(QWidget* parent) : QWidget(parent), picture_(IDB_ABOUT) {
    setObjectName("about");
    resize(245, 210);
}

void CAboutPanelDlg::paintEvent(QPaintEvent*) {
    const QPixmap& picture = picture_.pixmap();
    if (picture.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, picture);
}

}  // namespace k470::ds
