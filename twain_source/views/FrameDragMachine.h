#pragma once
// The mouse drag that creates, moves and sizes a frame: press, moves and release on one working
// rectangle. It serves the preview's scan frames and the film view's crop frame; the policy holds
// what differs between them.
//
// Everything runs on the host application's thread, so a move must always end: the passes that push
// a squeezed frame through to its other side stop when a pass changes nothing, after one pass for a
// move of the whole frame (which never changes its size), and after kMaxPasses in any case.

#include "common/ui/IRect.h"
#include "twain_source/views/HitTest.h"

namespace k470::ds {

struct DragPolicy {
    // A new frame appears once the pointer is this far from the press on both axes.
    int newFrameMinDelta = 2;
};

struct DragMoveResult {
    bool dragging = false;       // a drag is in progress (the rectangle may have changed)
    bool emptyNewFrame = false;  // drawing a new frame that is still less than a pixel wide or high
    int passes = 0;
};

struct DragPressResult {
    int code = kHitIdle;
    bool refused = false;  // a new frame was asked for but no more are allowed
};

// Clamps every coordinate of r into 0..w (left, right) and 0..h (top, bottom).
ui::IRect ClampRectToArea(const ui::IRect& r, int w, int h);

class FrameDragMachine {
public:
    static constexpr int kMaxPasses = 8;

    explicit FrameDragMachine(DragPolicy policy = {}) : policy_(policy) {}

    // The rectangle that hit-testing and dragging act on, in preview pixels.
    const ui::IRect& working() const { return working_; }
    void SetWorking(const ui::IRect& r) { working_ = r; }

    // A press at a client point with the view scrolled to `scroll`. With allowNewFrame false a
    // press outside every handle is refused and the machine stays idle.
    DragPressResult Press(ui::IPoint client, ui::IPoint scroll, bool allowNewFrame);
    // A pointer move; bounds (w, h) are the area a frame must stay in.
    DragMoveResult Move(ui::IPoint client, ui::IPoint scroll, int w, int h, bool newFrameFlag);
    // The release: the working rectangle is ordered and returned; the machine is idle again.
    ui::IRect Release();

    int hitCode() const { return code_; }
    bool tracking() const { return tracking_; }
    ui::IPoint pressPoint() const { return press_; }
    DragCursor cursor() const { return cursor_; }

private:
    bool applyAction(ui::IRect& m, int dx, int dy, ui::IPoint at, int w, int h) const;

    DragPolicy policy_;
    ui::IRect working_;
    ui::IPoint press_;
    ui::IPoint last_;
    int code_ = kHitIdle;
    bool tracking_ = false;
    DragCursor cursor_ = DragCursor::Cross;
};

}  // namespace k470::ds
