/*
 * Makes one hidden widget per film cell and places, shows or repaints it by index, ignoring an
 * index outside 0 to kMaxFilmCells - 1. The window owns the widgets as their Qt parent, so nothing
 * is deleted here.
 */
#include "twain_source/ui/qt/CFilmCells.h"

namespace k470::ds {

CFilmCells::CFilmCells(QWidget* window, FilmModeController& film) {
    for (int i = 0; i < kMaxFilmCells; ++i) {
        widgets_[size_t(i)] = new CFilmFrameDlg(film.Cell(i), window);
        widgets_[size_t(i)]->hide();
    }
}

void CFilmCells::PlaceCell(int i, const ui::IRect& r) {
    if (i < 0 || i >= kMaxFilmCells) return;
    widgets_[size_t(i)]->setGeometry(r.left, r.top, r.Width(), r.Height());
}

void CFilmCells::ShowCell(int i, bool show) {
    if (i < 0 || i >= kMaxFilmCells) return;
    widgets_[size_t(i)]->setVisible(show);
    // The cells stand over the preview view in the same place.
    if (show) widgets_[size_t(i)]->raise();
}

void CFilmCells::RepaintCell(int i) {
    if (i < 0 || i >= kMaxFilmCells) return;
    widgets_[size_t(i)]->SyncFromCore();
}

}  // namespace k470::ds
