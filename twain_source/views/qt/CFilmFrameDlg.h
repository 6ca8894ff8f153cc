#pragma once
// A film frame cell: a grey box with its film view, the selection toggle and the frame number, and a
// red border while it is the current frame. The controller places it with setGeometry; clicks go to
// the cell's core.

#include <QLabel>
#include <QWidget>

#include "twain_source/views/FilmCellCore.h"
#include "twain_source/views/qt/CFilmView.h"

namespace k470::ds {

class CFilmFrameDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSelectedBitmap = 10224;
    static constexpr int kUnselectedBitmap = 10223;
    static constexpr int kToggleId = 10080;

    explicit CFilmFrameDlg(FilmCellCore& cell, QWidget* parent = nullptr);

    FilmCellCore& cell() { return cell_; }
    CFilmView* view() { return view_; }
    // The children placed and drawn from the core's state (after a layout, a toggle or a new frame).
    void SyncFromCore();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    FilmCellCore& cell_;
    CFilmView* view_;
    QLabel* toggle_;
    QLabel* number_;
};

}  // namespace k470::ds
