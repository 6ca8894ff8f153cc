#pragma once
// The about page (10146): a child panel of the main window showing one picture (10150) with the
// driver's interface, model, version, hardware date and maker.

#include <QPixmap>
#include <QWidget>

#include "common/ui/qt/LazyPicture.h"

namespace k470::ds {

class CAboutPanelDlg : public QWidget {
public:
    explicit CAboutPanelDlg(QWidget* parent = nullptr);
    const ui::LazyPicture& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::LazyPicture picture_;
};

}  // namespace k470::ds
