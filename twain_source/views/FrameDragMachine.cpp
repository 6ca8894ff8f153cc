/*
 * Moves, resizes or draws a rectangle with the mouse. Press picks the action by hit-testing the
 * working rectangle, each Move applies the step since the last pointer position, and Release
 * returns the result and goes idle. The hit code carries the action between calls and can change
 * during a drag when an edge crosses its opposite.
 */
#include "twain_source/views/FrameDragMachine.h"

#include <algorithm>
#include <cstdlib>

namespace k470::ds {

ui::IRect ClampRectToArea(const ui::IRect& r, int w, int h) {
    // Each edge is clamped alone, so a rectangle that sticks out is cut, not shifted. The max
    // keeps the upper bound from falling below 0, which std::clamp does not allow.
    return {std::clamp(r.left, 0, std::max(w, 0)), std::clamp(r.top, 0, std::max(h, 0)),
            std::clamp(r.right, 0, std::max(w, 0)), std::clamp(r.bottom, 0, std::max(h, 0))};
}

DragPressResult FrameDragMachine::Press(ui::IPoint client, ui::IPoint scroll, bool allowNewFrame) {
    // The press point includes the scroll offset, as the rectangle does, while last_ stays in
    // client coordinates for the steps.
    press_ = {client.x + scroll.x, client.y + scroll.y};
    code_ = HitTestHandles(working_, press_);
    if (code_ == kHitOutside && !allowNewFrame) {
        code_ = kHitIdle;
        return {kHitOutside, true};
    }
    last_ = client;
    tracking_ = true;
    return {code_, false};
}

namespace {

int swapped(int code) {
    switch (code) {
        case kHitTopLeft: return kHitBottomRight;
        case kHitBottomRight: return kHitTopLeft;
        case kHitTopRight: return kHitBottomLeft;
        case kHitBottomLeft: return kHitTopRight;
        case kHitLeft: return kHitRight;
        case kHitRight: return kHitLeft;
        case kHitTop: return kHitBottom;
        case kHitBottom: return kHitTop;
        default: return code;
    }
}

}  // namespace

// One pass of the hit code's action; true when an edge rule applied (which ends the passes).
bool FrameDragMachine::applyAction(ui::IRect& m, int dx, int dy, ui::IPoint at, int w, int h) const {
    switch (code_) {
        case kHitTopLeft: m.left += dx, m.top += dy; break;
        case kHitTopRight: m.right += dx, m.top += dy; break;
        case kHitBottomLeft: m.left += dx, m.bottom += dy; break;
        case kHitBottomRight: m.right += dx, m.bottom += dy; break;
        case kHitLeft: m.left += dx; break;
        case kHitRight: m.right += dx; break;
        case kHitTop: m.top += dy; break;
        case kHitBottom: m.bottom += dy; break;
        case kHitInside: {
            const int fw = m.Width(), fh = m.Height();
            // The axes are tested separately, so a frame stopped by one side still slides along
            // it. A step that would cross the bound is dropped whole: with w 225 and right at 220,
            // dx 10 moves nothing.
            if ((dx < 0 && m.left + dx >= 0) || (dx > 0 && m.right + dx <= w)) {
                m.left += dx;
                m.right = m.left + fw;
            }
            if ((dy < 0 && m.top + dy >= 0) || (dy > 0 && m.bottom + dy <= h)) {
                m.top += dy;
                m.bottom = m.top + fh;
            }
            break;
        }
        case kHitOutside:
            // Until the pointer is far enough away on both axes, the old rectangle stays. After
            // that the new one is spanned from the press point, possibly with reversed edges.
            if (std::abs(at.x - press_.x) >= policy_.newFrameMinDelta &&
                std::abs(at.y - press_.y) >= policy_.newFrameMinDelta)
                m = {press_.x, press_.y, at.x, at.y};
            break;
        default: break;
    }
    // Edge rules: a frame pushed out of the bounds keeps 2 pixels inside.
    const bool fresh = code_ == kHitOutside;
    // A new frame drawn up or left has reversed edges, and its bottom or right may pass 0 while it
    // still covers the area, so these rules skip it.
    if (m.bottom <= 0 && (m.bottom > m.top || !fresh)) {
        m.top = 0, m.bottom = 2;
    } else if (m.top >= h && (m.bottom > m.top || !fresh)) {
        m.top = h - 2, m.bottom = h;
    } else if (m.right <= 0 && (m.right > m.left || !fresh)) {
        m.left = 0, m.right = 2;
    } else if (m.left >= w && (m.right > m.left || !fresh)) {
        m.left = w - 2, m.right = w;
    } else {
        return false;
    }
    return true;
}

DragMoveResult FrameDragMachine::Move(ui::IPoint client, ui::IPoint scroll, int w, int h, bool newFrameFlag) {
    DragMoveResult res;
    const int dx = client.x - last_.x, dy = client.y - last_.y;
    const ui::IPoint at{client.x + scroll.x, client.y + scroll.y};
    ui::IRect m = working_;
    if (code_ < kHitIdle) {
        res.dragging = true;
        m = ClampRectToArea(m, w, h);
        // A frame squeezed to a pixel or less is pushed through to its other side: the action is
        // repeated with the opposite handle until the frame has some size again.
        for (;;) {
            const ui::IRect before = m;
            ++res.passes;
            if (applyAction(m, dx, dy, at, w, h)) break;
            // A negative size means the edges crossed, so the opposite handle takes over. Dragging
            // the left edge of 100..110 by 15 gives 115..110; it ends as 110..115, and the next
            // move pulls the right edge.
            if (m.Height() < 0 || m.Width() < 0) code_ = swapped(code_);
            if ((std::abs(m.Height()) > 1 && std::abs(m.Width()) > 1) || code_ == kHitOutside) break;
            // Stops a pass that changed nothing, as with a zero step, from repeating forever.
            if (code_ == kHitInside || m == before || res.passes >= kMaxPasses) break;
        }
    }
    if (code_ != kHitOutside) {
        cursor_ = CursorForHit(HitTestHandles(working_, at));
    } else if (dx != 0 && dy != 0) {
        // Y grows downward, so steps of opposite sign run along the rising diagonal. A purely
        // horizontal or vertical step keeps the last cursor.
        cursor_ = (dx < 0) != (dy < 0) ? DragCursor::NeSw : DragCursor::NwSe;
    }
    if (code_ < kHitIdle) {
        // The passes can leave edges outside the area or reversed; this restores an ordered
        // rectangle within the bounds for the next hit test.
        m = ClampRectToArea(m, w, h).normalized();
        res.emptyNewFrame = newFrameFlag && (m.Width() < 1 || m.Height() < 1);
    }
    last_ = client;
    working_ = m;
    return res;
}

ui::IRect FrameDragMachine::Release() {
    working_.normalize();
    code_ = kHitIdle;
    tracking_ = false;
    return working_;
}

}  // namespace k470::ds
