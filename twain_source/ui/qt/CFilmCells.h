#pragma once
// The main window's five film frame cells as child widgets of the window: placed, shown and repainted
// as the film side (FilmModeController) says. Each widget draws and forwards to its cell's core.

#include <QWidget>

#include <array>

#include "twain_source/ui/FilmModeController.h"
#include "twain_source/views/qt/CFilmFrameDlg.h"

namespace k470::ds {

class CFilmCells final : public IFilmCellViews {
public:
    // The widgets become children of `window`; the controller's cells must outlive them.
    CFilmCells(QWidget* window, FilmModeController& film);

    CFilmFrameDlg* Widget(int i) { return widgets_[size_t(std::clamp(i, 0, kMaxFilmCells - 1))]; }

    void PlaceCell(int i, const ui::IRect& r) override;
    void ShowCell(int i, bool show) override;
    void RepaintCell(int i) override;

private:
    std::array<CFilmFrameDlg*, kMaxFilmCells> widgets_{};
};

}  // namespace k470::ds
