#pragma once
// The horizontal slider of the skinned panels, painted from a channel picture and a thumb picture.
// It keeps its own position and range and reports every change with a trackbar code (hscroll), so
// the dialogs react exactly as to a trackbar; the arithmetic is the core's SliderMath.

#include <QPixmap>
#include <QWidget>

#include "common/ui/SliderMath.h"
#include "common/ui/qt/LazyPicture.h"

namespace k470::ui {

class CBitmapSlider : public QWidget {
    Q_OBJECT
public:
    explicit CBitmapSlider(QWidget* parent, SkinVariant variant = SkinVariant::DataSource);

    // Takes both pictures (decoded when first painted) and (data source) lays the control out to its
    // current width.
    void SetBitmaps(int channelId, int thumbId);
    // The panel program calls this itself; the data source through SetBitmaps.
    void ResizeToLength(int size);
    void SetRange(int minimum, int maximum);
    void SetPos(int pos);
    void SetPageSize(int size) { math_.pageSize = size; }
    int GetPos() const { return math_.position; }
    const SliderMath& math() const { return math_; }

signals:
    void hscroll(int code);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;

private:
    const SkinVariant variant_;
    SliderMath math_;
    LazyPicture channel_, thumb_;
    bool tracking_ = false;
};

}  // namespace k470::ui
