#pragma once
// Zoom, scroll extent and scroll position of the preview view, and the arithmetic that picks the
// visible part of the preview image for a paint. No widgets: the view feeds it its window size, the
// scroll-bar width and the scroll codes of its bars.

#include <array>

#include "common/ui/IRect.h"

namespace k470::ds {

// How the preview area is shown.
enum class PreviewLayout {
    Page,           // a flatbed page
    FilmStrip,      // film mode, the whole strip (film mode without automatic crop)
    FilmFrameCells  // film mode with automatic crop: the frame cells show the film, this view nothing
};

// The scroll codes of a scroll bar (the values the platform's scroll messages carry).
enum ScrollCode : int {
    kLineUp = 0,
    kLineDown = 1,
    kPageUp = 2,
    kPageDown = 3,
    kThumbPosition = 4,
    kThumbTrack = 5,
    kTop = 6,
    kBottom = 7,
    kEndScroll = 8
};

struct AxisScroll {
    int total = 0, page = 0, line = 0;  // 0 total = no scrolling on the axis
};

// The new position for a scroll code at position p (before the scroll range limits it).
int ScrollPosFor(int code, int p, int thumb, const AxisScroll& a);

// The visible part of the preview image for one paint, and where it lands.
struct Composition {
    ui::IRect source;    // in image pixels, inside the image
    ui::IRect target;    // in client pixels
    int rx = 0, ry = 0;  // how far the first drawn source pixel lies before the scroll position
};

class ZoomScrollModel {
public:
    static constexpr std::array<float, 5> kSteps = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f};

    // Sets the zoom step; false (and nothing changes) for an index above 4. Any index below 1 gives
    // 0: a negative index never reaches the steps (kept as the window always did it).
    bool SetZoom(int index);
    int zoomIndex() const { return index_; }
    float zoomFactor() const { return factor_; }
    // Forces the factor alone (the window resets it to 1.0 with the preview).
    void SetZoomFactor(float f) { factor_ = f; }
    static float ZoomStep(int index) { return index >= 0 && index < 5 ? kSteps[index] : 1.0f; }

    // The film strip's display factors for the zoom factor and the preview's quarter turns.
    static float FilmZoomX(float f, int turns);
    static float FilmZoomY(float f, int turns);

    // Recomputes the preview extent and the scroll sizes for a window of w x h pixels with scroll
    // bars of `scrollBar` pixels (subtracted from both sizes when zoomed).
    void UpdateScrollSizes(int w, int h, int scrollBar, PreviewLayout layout, int turns);
    // The preview extent: the size of the zoomed preview, the frame area above zoom 1.
    int extentW() const { return extentW_; }
    int extentH() const { return extentH_; }
    void SetExtent(int w, int h) { extentW_ = w, extentH_ = h; }
    const AxisScroll& hScroll() const { return h_; }
    const AxisScroll& vScroll() const { return v_; }

    // The scroll position as last set by the view's own code; frames are drawn relative to it.
    ui::IPoint stored() const { return stored_; }
    void SetStored(ui::IPoint p) { stored_ = p; }

    // One scroll-bar step on an axis (0 horizontal, 1 vertical) with the bar's current position and
    // client length; returns the new position within the scroll range and stores it.
    int Scroll(int axis, int code, int pos, int thumb, int clientLen);

    // Hand tool: one pan step to point (x, y) from the last pan point, client size (cw, ch).
    void BeginPan(ui::IPoint p) { lastPan_ = p; }
    ui::IPoint Pan(ui::IPoint p, ui::IPoint scroll, int cw, int ch);

    // The paint's composition for an image of w x h, scroll position (sx, sy), client size (cw, ch)
    // and display factors (fx, fy). Empty source when nothing is to be drawn.
    Composition Compose(int w, int h, int sx, int sy, int cw, int ch, float fx, float fy) const;

private:
    int index_ = 0;
    float factor_ = 1.0f;
    int extentW_ = 266, extentH_ = 364;
    AxisScroll h_, v_;
    ui::IPoint stored_;
    ui::IPoint lastPan_;
};

}  // namespace k470::ds
