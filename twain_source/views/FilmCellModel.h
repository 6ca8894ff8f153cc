#pragma once
// A film frame cell without its widgets: the frame's task record (whose flip, mirror and quarter
// turns are the cell's orientation), the valid, selected and highlighted flags, where the frame lies
// in the film holder, and the geometry of the cell (its view box, toggle and number label). The scan
// window of a selected cell and its task for the scan are computed here as pure functions, so the
// arithmetic that decides what is scanned is pinned by tests without a display.

#include <vector>

#include "common/image/CImageProcessor.h"
#include "common/ui/IRect.h"
#include "twain_source/engine/ScanTaskParams.h"

namespace k470::ds {

// A crop as fractions of the frame. All four 0 means no crop (the whole frame). Named fields rule out
// the two orders in which the crop travels (left, right, top, bottom and left, top, right, bottom).
struct CropFractions {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool IsNone() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // The crop, or the whole frame (0, 0, 1, 1) without one.
    CropFractions OrWhole() const { return IsNone() ? CropFractions{0, 0, 1, 1} : *this; }
    friend bool operator==(const CropFractions&, const CropFractions&) = default;
};

// Turns of the crop: clockwise (left, right, top, bottom) -> (1 - bottom, 1 - top, left, right),
// counter-clockwise its inverse, and the left-right mirror.
CropFractions TurnCropRight(const CropFractions& c);
CropFractions TurnCropLeft(const CropFractions& c);
CropFractions MirrorCropLeftRight(const CropFractions& c);

// The cell's inner geometry for a cell of the given client size.
struct FilmCellGeometry {
    ui::IRect view;    // the film view's box
    ui::IRect toggle;  // 10 x 10
    ui::IRect number;  // the frame number label
};
FilmCellGeometry LandscapeCellGeometry(int cellW, int cellH);
FilmCellGeometry PortraitCellGeometry(int cellW, int cellH);
// The selection toggle's hit box: 22 x 10 from the toggle's top-left.
ui::IRect ToggleHitBox(const ui::IRect& toggle);

// The cells' rectangles in the main window for a cell count; the count is held to 0..5 (five cells
// stand in three rows, 2 + 2 + 1, inside the enlarged cell's rectangle).
std::vector<ui::IRect> LayoutFilmFrames(int count);
inline constexpr int kMaxFilmCells = 5;
inline constexpr ui::IRect kEnlargedCellRect{35, 115, 290, 440};
int ClampFilmCellCount(int count);

// The film holder: frame 0's top-left in inches, the frame's size in inches and the reference
// rectangle of the turned frame image (560 x 360 pixels).
inline constexpr float kHolderOriginX = 3.945f;
inline constexpr float kHolderOriginY = 0.52f;
inline constexpr float kFrameWidthInches = 0.9f;
inline constexpr float kFrameHeightInches = 1.4f;
inline constexpr ui::IRect kFrameReferenceRect{0, 0, 560, 360};

// The displayed orientation undone on a crop (left, right, top, bottom): the clockwise step applied
// 4 - turns times (none for 0 turns), then the mirror, then the flip.
CropFractions UndoCellOrientation(const CropFractions& crop, int quarterTurns, int mirror, int flip);
// The part of the scan rectangle under a crop whose orientation was undone; a crop of no width or
// no height gives the whole scan rectangle.
ui::IRect FilmScanWindow(const CropFractions& undone, const ui::IRect& scanRect);

// What a selected cell hands to the preview view's task list.
struct FilmFrameTask {
    ScanTaskParams task;
    ui::IRect frameRect;  // preview-area pixels x 1000
};
struct FilmTaskContext {
    bool negative = true;
    bool simpleMode = false;
    double docWidthInches = 8.5;  // the scan size table's entry for the general panel's size
    double docHeightInches = 11.7;
    ui::IRect previewArea{0, 0, 266, 364};
};
// The holder edges in inches of a window in the frame's reference rectangle.
struct HolderInches {
    double left, top, right, bottom;
};
HolderInches WindowToHolderInches(const ui::IRect& window, const ui::IRect& reference, float x0, float y0, float fw,
                                  float fh);
// Marks the record as film (source 1, the negative flag) and builds the appended copy and its frame
// rectangle. The size table's width and height must be positive.
FilmFrameTask AddFrameTask(ScanTaskParams& record, const ui::IRect& window, const ui::IRect& reference, float x0,
                           float y0, float fw, float fh, const FilmTaskContext& ctx);

// The crop as a frame window in hundredths for the status text (crop uncorrected for the turns).
ui::IRect FilmStatusWindow(const CropFractions& crop, int quarterTurns, bool negative);

class FilmCellModel {
public:
    FilmCellModel();

    int index() const { return index_; }
    void SetIndex(int i);
    // The film defaults (quarter turns 3; master gamma 2.2 for negative film).
    void Reset(bool negative, bool basicDepthHost = false);
    // A new frame: reset, then the frame data; an invalid frame position starts unturned.
    void SetFrame(const ui::IRect& scanRect, const ui::IRect& refRect, float widthInches, float heightInches,
                  const image::FrameGains& gains, int valid, bool negative);

    ScanTaskParams& settings() { return settings_; }
    const ScanTaskParams& settings() const { return settings_; }
    // Copies a record in (the balance curves stay the cell's own).
    void SetSettings(const ScanTaskParams& t) { settings_ = t; }
    void SetGains(const image::FrameGains& g);

    int valid() const { return valid_; }
    void SetValid(int v) { valid_ = v ? 1 : 0; }
    int selected() const { return selected_; }
    void SetSelected(int s) { selected_ = s ? 1 : 0; }
    int highlighted() const { return highlighted_; }
    void SetHighlight(int h) { highlighted_ = h ? 1 : 0; }
    int zoomClick() const { return zoomClick_; }
    void SetZoomClick(int z) { zoomClick_ = z ? 1 : 0; }

    const ui::IRect& scanRect() const { return scanRect_; }
    void SetScanRect(const ui::IRect& r) { scanRect_ = r; }

    // Orientation as the record holds it.
    int quarterTurns() const { return settings_.quarterTurns; }
    int mirror() const { return settings_.mirror; }
    int flip() const { return settings_.flip; }
    // The mirror flag a portrait view box flips, the flip flag a landscape one; an invalid cell flips
    // both (so the other flag ends up changed).
    void Mirror();
    // The record's turns: +1 right, +3 left, modulo 4.
    void Rotate(bool right);

    // Geometry: a landscape box for a cell (or portrait when the view already was and no force),
    // and the toggle between the two.
    const FilmCellGeometry& geometry() const { return geometry_; }
    bool IsPortrait() const { return geometry_.view.Width() < geometry_.view.Height(); }
    void Layout(int cellW, int cellH, bool force);
    void FitView(int cellW, int cellH);

    // The window the scan reads for this cell's crop, and its task: nothing unless selected.
    bool AddScanTask(const CropFractions& crop, const FilmTaskContext& ctx, FilmFrameTask& out);
    ui::IRect GetScanWindow(const CropFractions& crop, bool negative) const {
        return FilmStatusWindow(crop, settings_.quarterTurns, negative);
    }

private:
    ScanTaskParams settings_;
    int index_ = 0;
    int valid_ = 1;
    int selected_ = 0;
    int highlighted_ = 0;
    int zoomClick_ = 0;
    ui::IRect scanRect_{};
    ui::IRect refRect_{};
    float frameW_ = 0, frameH_ = 0;
    FilmCellGeometry geometry_{{0, 0, 1, 0}, {}, {}};
};

}  // namespace k470::ds
