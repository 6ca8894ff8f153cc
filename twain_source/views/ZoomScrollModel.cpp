/*
 * Holds a zoom factor and turns window sizes into the extents and per-axis scroll sizes that limit
 * scrolling and panning. After SetZoom changes the factor, UpdateScrollSizes has to run with the
 * window size before Scroll or Pan works with matching limits. Both leave their result in stored_.
 * Compose changes no state: it takes a scroll position in zoomed client pixels and maps it back to
 * a rectangle of image pixels.
 */
#include "twain_source/views/ZoomScrollModel.h"

#include <algorithm>

namespace k470::ds {

// Line steps move by one pixel, not by a.line, which serves as the stop for paging up and for the
// top code. On an axis with total 0 the forward codes leave a position of 0 or more as it is.
int ScrollPosFor(int code, int p, int thumb, const AxisScroll& a) {
    switch (code) {
        case kLineUp: return p > 0 ? p - 1 : p;
        case kLineDown: return p < a.total ? p + 1 : p;
        // Paging back stops at the line size, not at 0, and the top end goes to the line size too:
        // kept on purpose, the window has always scrolled that way.
        case kPageUp: return p > 0 ? std::max(p - a.page, a.line) : p;
        case kPageDown: return p < a.total ? std::min(p + a.page, a.total) : p;
        case kThumbPosition:
        case kThumbTrack: return p < a.total ? thumb : p;
        case kTop: return a.line;
        case kBottom: return a.total;
        default: return p;
    }
}

bool ZoomScrollModel::SetZoom(int index) {
    if (index > 4) return false;
    index_ = index < 1 ? 0 : index > 3 ? 4 : index;
    factor_ = kSteps[index_];
    return true;
}

float ZoomScrollModel::FilmZoomX(float f, int turns) {
    if (turns & 1) return f;
    if (f == 3.0f) return 1.5f;
    if (f == 4.0f) return 2.0f;
    return 1.0f;
}

float ZoomScrollModel::FilmZoomY(float f, int turns) { return (turns & 1) ? 1.0f : f; }

namespace {

AxisScroll axisOf(int total) { return {total, total / 10, total / 100}; }

int truncMul(int v, float f) { return static_cast<int>(static_cast<float>(v) * f); }

}  // namespace

void ZoomScrollModel::UpdateScrollSizes(int w, int h, int s, PreviewLayout layout, int turns) {
    if (layout == PreviewLayout::FilmFrameCells) return;
    if (layout == PreviewLayout::Page) {
        if (factor_ == 1.0f) {
            extentW_ = w, extentH_ = h;
        } else {
            extentW_ = truncMul(w - s, factor_);
            extentH_ = truncMul(h - s, factor_);
        }
        h_ = axisOf(extentW_);
        v_ = axisOf(extentH_);
        return;
    }
    const float fx = FilmZoomX(factor_, turns), fy = FilmZoomY(factor_, turns);
    extentW_ = truncMul(w, fx);
    extentH_ = truncMul(h, fy);
    if (fx == 1.0f && fy == 1.0f) {
        h_ = v_ = {};
    } else if (fx == 1.0f) {
        h_ = {};
        v_ = axisOf(extentH_);
        // The vertical bar takes its width from the strip. A 266 x 364 window with a 16-pixel bar
        // at factor 1.5, unturned, gives an extent of 250 x 546, a page of 54 and a line of 5.
        extentW_ = truncMul(w - s, fx);
    } else if (fy == 1.0f) {
        h_ = axisOf(extentW_);
        v_ = {};
        extentH_ = truncMul(h - s, fy);
    } else {
        extentW_ = truncMul(w - s, fx);
        extentH_ = truncMul(h - s, fy);
        h_ = axisOf(extentW_);
        v_ = axisOf(extentH_);
    }
}

int ZoomScrollModel::Scroll(int axis, int code, int pos, int thumb, int clientLen) {
    const AxisScroll& a = axis == 0 ? h_ : v_;
    // The lower limit of 0 keeps the clamp bounds in order when the client is longer than the
    // content. With total 500 and client 250, kBottom's 500 ends at 250.
    const int maxPos = std::max(0, a.total - clientLen);
    const int p = std::clamp(ScrollPosFor(code, pos, thumb, a), 0, maxPos);
    (axis == 0 ? stored_.x : stored_.y) = p;
    return p;
}

ui::IPoint ZoomScrollModel::Pan(ui::IPoint pt, ui::IPoint p, int cw, int ch) {
    // The content follows the hand, so moving right or down lowers the position. Each call moves
    // by the distance from lastPan_, which is why BeginPan must set the starting point first.
    const auto step = [](int& pos, int x, int last, int total, int client, int extent) {
        if (x > last) {
            if (pos < total) pos -= x - last;
            if (pos < 0) pos = 0;
        } else if (x < last) {
            if (pos < total) pos += last - x;
            if (pos + client > extent - 1) pos = extent - client;
        }
    };
    step(p.x, pt.x, lastPan_.x, h_.total, cw, extentW_);
    step(p.y, pt.y, lastPan_.y, v_.total, ch, extentH_);
    // A preview narrower than the window leaves nothing to pan to.
    p.x = std::max(p.x, 0);
    p.y = std::max(p.y, 0);
    stored_ = p;
    lastPan_ = pt;
    return p;
}

Composition ZoomScrollModel::Compose(int w, int h, int sx, int sy, int cw, int ch, float fx, float fy) const {
    Composition c;
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0 || fx <= 0.0f || fy <= 0.0f) return c;
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    // Truncation starts the source on a whole pixel, and rx keeps the remainder. For w 600, cw
    // 400, fx 2 and sx 101, left is 75 (from 75.75), which lies at 100 on screen, so rx is 1.
    int left = static_cast<int>(W * static_cast<float>(sx / fx) / static_cast<float>(cw));
    int top = static_cast<int>(H * static_cast<float>(sy / fy) / static_cast<float>(ch));
    int right = left + static_cast<int>(W / fx);
    int bottom = top + static_cast<int>(H / fy);
    c.rx = sx - static_cast<int>(static_cast<float>(static_cast<float>(left) * fx * static_cast<float>(cw)) / W);
    c.ry = sy - static_cast<int>(static_cast<float>(static_cast<float>(top) * fy * static_cast<float>(ch)) / H);
    if (factor_ > 1.0f) right += 1;
    if (bottom > h) {
        bottom = h;
        top = static_cast<int>(H - H / fy);
    }
    // The stretch covers the whole client area with [left, right) x [top, bottom). At the right end
    // of a zoomed preview `right` passes the image; reading past it is not allowed, so the source is
    // cut to the image and the target shrinks by the same share.
    const ui::IRect full{left, top, right, bottom};
    ui::IRect src{std::max(left, 0), std::max(top, 0), std::min(right, w), std::min(bottom, h)};
    if (src.IsEmpty()) return {};
    // A non-empty src means full is not empty either, so neither divisor is 0. With w 600, cw 400,
    // fx 2 and sx 400, full spans 300 to 601, src ends at 600 and the target ends at 399.
    const double sw = full.Width(), sh = full.Height();
    c.source = src;
    c.target = {static_cast<int>((src.left - full.left) * cw / sw), static_cast<int>((src.top - full.top) * ch / sh),
                cw - static_cast<int>((full.right - src.right) * cw / sw),
                ch - static_cast<int>((full.bottom - src.bottom) * ch / sh)};
    return c;
}

}  // namespace k470::ds
