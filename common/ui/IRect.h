#pragma once
// The one rectangle of the window code: whole pixels, right and bottom exclusive. An inside-out
// rectangle (right < left or bottom < top) is kept as it is, because frame dragging passes through
// such states; normalize() orders the corners when a caller needs it. Widgets convert to QRect only
// where they paint.

#include <algorithm>

namespace k470::ui {

struct IPoint {
    int x = 0, y = 0;
    friend bool operator==(const IPoint&, const IPoint&) = default;
};

struct IRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Empty when it holds no pixel (inside-out counts as empty).
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(IPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

    IRect normalized() const {
        return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    }
    void normalize() { *this = normalized(); }
    void offset(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // The overlap of two normal rectangles; empty (all zero) when they do not meet.
    IRect intersected(const IRect& o) const {
        IRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
        return r.IsEmpty() ? IRect{} : r;
    }

    friend bool operator==(const IRect&, const IRect&) = default;
};

}  // namespace k470::ui
