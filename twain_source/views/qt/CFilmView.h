#pragma once
// The film view inside a frame cell: the shown image stretched over the whole view, the crop outline
// painted from the crop's state, and the mouse forwarded to the cell's core. No logic of its own.

#include <QWidget>

#include "twain_source/views/FilmCellCore.h"

namespace k470::ds {

class CFilmView : public QWidget {
    Q_OBJECT
public:
    explicit CFilmView(FilmCellCore& cell, QWidget* parent = nullptr);

    // The last painted picture (image and outline), for tests and the screenshot demo.
    const QImage& backBuffer() const { return back_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void showCursor();

    FilmCellCore& cell_;
    QImage back_;
};

}  // namespace k470::ds
