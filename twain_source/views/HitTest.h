#pragma once
// The handles of a frame: nine half-open 8 x 8 boxes around its corners and sides, the box a point
// falls in (tested in a fixed order, which settles the overlaps of frames narrower than 8 pixels) and
// the cursor each box shows.

#include <array>

#include "common/ui/IRect.h"

namespace k470::ds {

enum HitCode : int {
    kHitTopLeft = 0,
    kHitTopRight = 1,
    kHitBottomLeft = 2,
    kHitBottomRight = 3,
    kHitLeft = 4,
    kHitRight = 5,
    kHitTop = 6,
    kHitBottom = 7,
    kHitInside = 8,
    kHitOutside = 9,
    kHitIdle = 10  // no drag in progress
};

enum class DragCursor { NeSw, NwSe, SizeAll, WestEast, NorthSouth, Cross, Arrow };

// The boxes of rectangle r, indexed by hit code 0..8.
std::array<ui::IRect, 9> GetHandleBoxes(const ui::IRect& r);
// The hit code 0..9 of point p against rectangle r.
int HitTestHandles(const ui::IRect& r, ui::IPoint p);
// The cursor of a hit code (the cross outside every box).
DragCursor CursorForHit(int code);

}  // namespace k470::ds
