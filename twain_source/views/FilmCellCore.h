#pragma once
// A film frame cell's handlers without widgets: clicks on the cell and its toggle, the crop drag in
// its film view, mirror and turns, and the frame it holds. It reaches the main window through
// IFilmCellHost; the widgets (CFilmFrameDlg, CFilmView) only forward their events here and paint
// what this holds.

#include "common/ui/IRect.h"
#include "twain_source/views/FilmCellModel.h"
#include "twain_source/views/FilmViewCore.h"
#include "twain_source/views/IColorMatcher.h"
#include "twain_source/views/PreviewRenderer.h"

namespace k470::ds {

class IFilmCellHost {
public:
    virtual ~IFilmCellHost() = default;
    // The cell became current (its settings go to the panels) and the status text follows.
    virtual void SelectFilmFrame(int i) = 0;
    virtual void ToggleFilmFrameZoom(int i) = 0;
    virtual int CurrentFilmFrame() const = 0;
    virtual void RefreshStatus() = 0;
    virtual bool IsNegativeFilm() const = 0;
    virtual bool IsAutoLevel() const = 0;
    // The live panels and the window's mode, as cell i's picture is rendered with.
    virtual RenderInputs FrameRenderInputs(int i) = 0;
    virtual IColorMatcher& Matcher() = 0;
    // The window's counted wait cursor (none: balancing shows no cursor).
    virtual IWaitCursor* WaitCursor() { return nullptr; }
};

class FilmCellCore {
public:
    FilmCellCore(int index, IFilmCellHost& host);

    int index() const { return model_.index(); }
    FilmCellModel& model() { return model_; }
    const FilmCellModel& model() const { return model_; }
    FilmViewCore& view() { return view_; }
    const FilmViewCore& view() const { return view_; }
    FilmBalanceCurves& curves() { return curves_; }
    bool IsCurrent() const { return host_.CurrentFilmFrame() == model_.index(); }

    // The cell's own rectangle changed (window coordinates are the window's business: w x h only).
    void Layout(int cellW, int cellH, bool force);
    // A frame from the film preview: the scanned and the balanced image with the frame data.
    void SetFrame(const image::CImageBuffer* scanned, std::unique_ptr<image::CImageBuffer> balanced,
                  const ui::IRect& scanRect, const ui::IRect& refRect, float widthInches, float heightInches,
                  const image::FrameGains& gains, int valid);

    // Mouse on the cell (cell coordinates) and in its film view (view coordinates).
    void OnCellPress(ui::IPoint p);
    void OnDoubleClick();
    void OnViewPress(ui::IPoint p);
    void OnViewMove(ui::IPoint p);
    void OnViewRelease(ui::IPoint p);

    void Mirror();
    void Rotate(bool right);
    // The shown image anew from the adjusted one with the live panels.
    void Render();
    // The scanned image balanced again over the crop, the gains kept, then rendered.
    void Rebalance();

private:
    FilmCellModel model_;
    FilmViewCore view_;
    FilmBalanceCurves curves_{};
    IFilmCellHost& host_;
    int cellW_ = 0, cellH_ = 0;
};

}  // namespace k470::ds
