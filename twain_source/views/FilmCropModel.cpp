/*
 * Keeps a film crop as fractions of the view and derives its pixel rectangle from them, so the
 * crop survives resizing. Press, Move and Release work on the drag machine's own rectangle, and
 * only a committed release writes back to the crop.
 */
#include "twain_source/views/FilmCropModel.h"

#include <cmath>

namespace k470::ds {

void FilmCropModel::SetFractions(const CropFractions& c, int viewW, int viewH) {
    crop_ = c;
    viewW_ = viewW;
    viewH_ = viewH;
    pixelsFromFractions();
}

void FilmCropModel::pixelsFromFractions() {
    if (crop_.IsNone()) {
        pixel_ = {};
        return;
    }
    pixel_ = {static_cast<int>(std::trunc(crop_.left * viewW_)), static_cast<int>(std::trunc(crop_.top * viewH_)),
              static_cast<int>(std::trunc(crop_.right * viewW_)), static_cast<int>(std::trunc(crop_.bottom * viewH_))};
}

void FilmCropModel::LayoutCrop(int viewW, int viewH) {
    viewW_ = viewW;
    viewH_ = viewH;
    pixelsFromFractions();
}

void FilmCropModel::RotateCropRight() {
    // Without this guard an all-zero crop would turn into left 1, top 0, right 1, bottom 0 and no
    // longer read as no crop.
    if (!HasCrop()) return;
    crop_ = TurnCropRight(crop_);
    pixelsFromFractions();
}

void FilmCropModel::RotateCropLeft() {
    if (!HasCrop()) return;
    crop_ = TurnCropLeft(crop_);
    pixelsFromFractions();
}

void FilmCropModel::MirrorCrop() {
    if (!HasCrop()) return;
    crop_ = MirrorCropLeftRight(crop_);
    pixelsFromFractions();
}

void FilmCropModel::Press(ui::IPoint p) {
    dragging_ = true;
    // The drag must hold the current crop before the press, which is hit-tested against it.
    drag_.SetWorking(pixel_);
    drag_.Press(p, {0, 0}, true);
}

void FilmCropModel::Move(ui::IPoint p) { drag_.Move(p, {0, 0}, viewW_, viewH_, false); }

bool FilmCropModel::Release(ui::IPoint p, bool cellCurrent, bool zoomClick) {
    // Asked before drag_.Release(), which ends the tracking. A pointer back on its press point
    // counts as not moved, and the old crop stays.
    const bool moved = drag_.tracking() && !(p == drag_.pressPoint());
    const ui::IRect r = drag_.Release();
    dragging_ = false;
    if (!moved || !cellCurrent || zoomClick || viewW_ <= 0 || viewH_ <= 0) return false;
    pixel_ = r;
    crop_ = {.left = double(r.left) / viewW_,
             .top = double(r.top) / viewH_,
             .right = double(r.right) / viewW_,
             .bottom = double(r.bottom) / viewH_};
    return true;
}

}  // namespace k470::ds
