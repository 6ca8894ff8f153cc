/*
 * Turns a rectangle into nine grab boxes, finds the one under a point and picks its cursor. The
 * hit code ties these together, as it is both the box index and the cursor key.
 */
#include "twain_source/views/HitTest.h"

namespace k470::ds {

// For left 100 and right 200 the left boxes span 96 to 104 and the top strip 104 to 196, so
// neighbours meet without overlapping.
std::array<ui::IRect, 9> GetHandleBoxes(const ui::IRect& r) {
    const int L = r.left, T = r.top, R = r.right, B = r.bottom;
    std::array<ui::IRect, 9> b;
    b[kHitTopLeft] = {L - 4, T - 4, L + 4, T + 4};
    b[kHitTopRight] = {R - 4, T - 4, R + 4, T + 4};
    b[kHitBottomLeft] = {L - 4, B - 4, L + 4, B + 4};
    b[kHitBottomRight] = {R - 4, B - 4, R + 4, B + 4};
    b[kHitLeft] = {L - 4, T + 4, L + 4, B - 4};
    b[kHitRight] = {R - 4, T + 4, R + 4, B - 4};
    b[kHitTop] = {L + 4, T - 4, R - 4, T + 4};
    b[kHitBottom] = {L + 4, B - 4, R - 4, B + 4};
    b[kHitInside] = {L + 4, T + 4, R - 4, B - 4};
    return b;
}

int HitTestHandles(const ui::IRect& r, ui::IPoint p) {
    // Corners go first, so a tiny frame can still be sized: where both bottom corners cover the
    // point, bottom left wins.
    static constexpr int kOrder[] = {kHitBottomLeft, kHitTopRight, kHitBottomRight, kHitTopLeft, kHitInside,
                                     kHitLeft,       kHitTop,      kHitRight,       kHitBottom};
    const auto boxes = GetHandleBoxes(r);
    for (int code : kOrder)
        if (boxes[code].Contains(p)) return code;
    return kHitOutside;
}

DragCursor CursorForHit(int code) {
    switch (code) {
        case kHitBottomLeft:
        case kHitTopRight: return DragCursor::NeSw;
        case kHitTopLeft:
        case kHitBottomRight: return DragCursor::NwSe;
        case kHitInside: return DragCursor::SizeAll;
        case kHitLeft:
        case kHitRight: return DragCursor::WestEast;
        case kHitTop:
        case kHitBottom: return DragCursor::NorthSouth;
        default: return DragCursor::Cross;
    }
}

}  // namespace k470::ds
