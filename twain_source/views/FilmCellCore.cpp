#include "twain_source/views/FilmCellCore.h"

namespace k470::ds {

FilmCellCore::FilmCellCore(int index, IFilmCellHost& host) : host_(host) {
    model_.SetIndex(index);
    model_.Reset(true);
}

void FilmCellCore::Layout(int cellW, int cellH, bool force) {
    cellW_ = cellW;
    cellH_ = cellH;
    model_.Layout(cellW, cellH, force);
    const ui::IRect& box = model_.geometry().view;
    view_.crop().LayoutCrop(box.Width(), box.Height());
}

void FilmCellCore::SetFrame(const image::CImageBuffer* scanned, std::unique_ptr<image::CImageBuffer> balanced,
                            const ui::IRect& scanRect, const ui::IRect& refRect, float widthInches, float heightInches,
                            const image::FrameGains& gains, int valid) {
    model_.SetFrame(scanRect, refRect, widthInches, heightInches, gains, valid, host_.IsNegativeFilm());
    // The new frame lies as the preview turned it, its turns reset: the view box lies with it, also in
    // a cell a restored session left standing (a standing box would take a mirror for a flip).
    if (cellW_ > 0 && model_.IsPortrait()) {
        model_.Layout(cellW_, cellH_, true);
        const ui::IRect& box = model_.geometry().view;
        view_.crop().LayoutCrop(box.Width(), box.Height());
    }
    view_.SetOriginalImage(scanned);
    view_.SetImage(std::move(balanced));
    Render();
}

void FilmCellCore::OnCellPress(ui::IPoint p) {
    model_.SetZoomClick(0);
    if (ToggleHitBox(model_.geometry().toggle).Contains(p)) model_.SetSelected(!model_.selected());
    host_.SelectFilmFrame(model_.index());
    host_.RefreshStatus();
}

void FilmCellCore::OnDoubleClick() {
    model_.SetZoomClick(1);
    if (!model_.selected()) model_.SetSelected(1);
    host_.ToggleFilmFrameZoom(model_.index());
}

void FilmCellCore::OnViewPress(ui::IPoint p) {
    model_.SetZoomClick(0);
    view_.crop().Press(p);
    host_.SelectFilmFrame(model_.index());
}

void FilmCellCore::OnViewMove(ui::IPoint p) { view_.crop().Move(p); }

void FilmCellCore::OnViewRelease(ui::IPoint p) {
    if (!view_.crop().Release(p, IsCurrent(), model_.zoomClick() != 0)) return;
    host_.RefreshStatus();
    Rebalance();
}

void FilmCellCore::Rebalance() {
    // Balancing a 48-bit frame and rendering it takes a moment.
    WaitCursorGuard wait(host_.WaitCursor());
    image::FrameGains gains;
    if (!view_.Rebalance(host_.IsNegativeFilm(), host_.IsAutoLevel(), curves_, gains)) return;
    model_.SetGains(gains);
    Render();
}

void FilmCellCore::Render() { view_.Render(host_.FrameRenderInputs(model_.index()), host_.Matcher()); }

void FilmCellCore::Mirror() {
    model_.Mirror();
    view_.MirrorImages();
    view_.crop().MirrorCrop();
    Render();
}

void FilmCellCore::Rotate(bool right) {
    model_.FitView(cellW_, cellH_);
    const ui::IRect& box = model_.geometry().view;
    view_.crop().LayoutCrop(box.Width(), box.Height());
    if (right) {
        view_.crop().RotateCropRight();
        view_.RotateImages(90);
    } else {
        // A left turn is a right turn and a half turn, as the images have always been turned.
        view_.crop().RotateCropLeft();
        view_.RotateImages(90);
        view_.RotateImages(180);
    }
    model_.Rotate(right);
    Render();
    host_.RefreshStatus();
}

}  // namespace k470::ds
