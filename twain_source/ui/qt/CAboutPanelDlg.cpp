#include "twain_source/ui/qt/CAboutPanelDlg.h"

#include <QPainter>

#include "common/ui/qt/SkinPictures.h"
#include "twain_source/res/DsResources.h"

namespace k470::ds {

CAboutPanelDlg::CAboutPanelDlg(QWidget* parent) : QWidget(parent), picture_(ui::SkinPictures::bitmap(IDB_ABOUT)) {
    setObjectName("about");
    resize(245, 210);
}

void CAboutPanelDlg::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

}  // namespace k470::ds
