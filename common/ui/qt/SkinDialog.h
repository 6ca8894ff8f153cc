#pragma once
// A skinned pop-up: no system caption, its whole face one background picture (the window takes the
// picture's size), moved by a band along its top edge, centred on the screen when it opens. A missing
// picture leaves the face empty.

#include <QDialog>
#include <QPixmap>

namespace k470::ui {

class FramelessDrag;

class SkinDialog : public QDialog {
public:
    // size: used when the picture is missing. dragRightInset: the band stops this far from the right.
    SkinDialog(QWidget* parent, int backgroundId, QSize size, int dragRightInset);
    const QPixmap& background() const { return background_; }
    FramelessDrag* drag() const { return drag_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    QPixmap background_;
    FramelessDrag* drag_;
};

}  // namespace k470::ui
