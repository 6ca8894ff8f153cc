#pragma once
// The crop of a film frame view: its fractions of the frame (all 0 = no crop), its pixel rectangle in
// the view, and the mouse drag that draws or changes it. The drag is the preview's frame drag with a
// new crop starting 2 pixels from the press; the hit state belongs to this view alone.

#include "common/ui/IRect.h"
#include "twain_source/views/FilmCellModel.h"
#include "twain_source/views/FrameDragMachine.h"

namespace k470::ds {

class FilmCropModel {
public:
    FilmCropModel() : drag_(DragPolicy{2}) {}

    const CropFractions& fractions() const { return crop_; }
    // The crop, or the whole frame (0, 1 on both axes) without one.
    CropFractions CropOrWhole() const { return crop_.OrWhole(); }
    bool HasCrop() const { return !crop_.IsNone(); }
    // New fractions; the pixel rectangle follows for the view's size.
    void SetFractions(const CropFractions& c, int viewW, int viewH);
    void Clear() { SetFractions({}, viewW_, viewH_); }

    // The crop in view pixels, and the rectangle being dragged (painted instead while dragging).
    const ui::IRect& pixelRect() const { return pixel_; }
    ui::IRect shownRect() const { return dragging_ ? drag_.working() : pixel_; }
    bool dragging() const { return dragging_; }
    int hitState() const { return drag_.hitCode(); }
    DragCursor cursor() const { return drag_.cursor(); }

    // The view was resized or moved to a new box: the pixel rectangle follows the fractions.
    void LayoutCrop(int viewW, int viewH);
    // Turns of the crop; nothing without one.
    void RotateCropRight();
    void RotateCropLeft();
    void MirrorCrop();

    void Press(ui::IPoint p);
    void Move(ui::IPoint p);
    // The release. True when a crop was committed (the pointer moved, the cell is current and the
    // press was not part of a double click): the fractions are new and the frame wants re-balancing.
    // Every release ends the drag, whatever the answer.
    bool Release(ui::IPoint p, bool cellCurrent, bool zoomClick);

private:
    void pixelsFromFractions();

    CropFractions crop_;
    ui::IRect pixel_{};
    FrameDragMachine drag_;
    bool dragging_ = false;
    int viewW_ = 0, viewH_ = 0;
};

}  // namespace k470::ds
