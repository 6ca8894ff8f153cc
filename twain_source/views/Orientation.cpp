/*
 * Converts frames between pixel rectangles and fractions, carries the fractions through turns and
 * mirrors of the preview, and undoes those again for the scanner. A change takes two calls, one on
 * the NormFrame and one on the Orientation that records it; if either is left out, undo() works
 * from a record that does not match the frame. ScanRectOf applies the undone fractions to the
 * unturned area.
 */
#include "twain_source/views/Orientation.h"

#include <cmath>

namespace k470::ds {

NormFrame RectToNormFrame(const ui::IRect& r, int w, int h) {
    const long double W = w, H = h;
    return {static_cast<double>(r.left / W), static_cast<double>(r.right / W), static_cast<double>(r.top / H),
            static_cast<double>(r.bottom / H)};
}

ui::IRect NormFrameToRect(const NormFrame& n, int w, int h) {
    const double W = w, H = h;
    return {static_cast<int>(W * n.left), static_cast<int>(H * n.top), static_cast<int>(W * n.right),
            static_cast<int>(H * n.bottom)};
}

// Maps a point (x, y) to (1 - y, x): left 0.1, top 0.2, right 0.4, bottom 0.6 becomes left 0.4,
// top 0.1, right 0.8, bottom 0.4.
void TurnFrameRight(NormFrame& n) {
    const float saved = static_cast<float>(n.top);
    n.top = n.left;
    n.left = 1.0 - n.bottom;
    n.bottom = n.right;
    n.right = 1.0 - saved;
}

void TurnFrameLeft(NormFrame& n) {
    const float saved = static_cast<float>(n.top);
    n.top = 1.0 - n.right;
    n.right = n.bottom;
    n.bottom = 1.0 - n.left;
    n.left = saved;
}

void MirrorFrame(NormFrame& n) {
    const float saved = static_cast<float>(n.left);
    n.left = 1.0 - n.right;
    n.right = 1.0 - saved;
}

void RotateOrientation(Orientation& o, int direction) {
    o.turns = direction == 0 ? (o.turns + 3) % 4 : (o.turns + 1) % 4;
}

void MirrorOrientation(Orientation& o) {
    if (o.turns == 1 || o.turns == 3)
        o.flip = !o.flip;
    else
        o.mirror = !o.mirror;
}

namespace {

struct Floats {
    float t, l, r, b;
};

Floats undo(const NormFrame& n, const Orientation& o) {
    float a = static_cast<float>(n.top), b = static_cast<float>(n.left), c = static_cast<float>(n.right),
          d = static_cast<float>(n.bottom);
    if (o.turns != 0) {
        // The turns are undone by going on clockwise to a full circle, so one recorded turn takes
        // three more passes.
        for (int k = 0; k < 4 - (o.turns & 3); ++k) {
            const float na = b, nb = 1.0f - d, nc = 1.0f - a, nd = c;
            a = na, b = nb, c = nc, d = nd;
        }
    }
    Floats f{a, b, c, d};
    if (o.mirror) {
        const float l = 1.0f - f.r, r = 1.0f - f.l;
        f.l = l, f.r = r;
    }
    if (o.flip) {
        const float t = 1.0f - f.b, bb = 1.0f - f.t;
        f.t = t, f.b = bb;
    }
    return f;
}

}  // namespace

NormFrame UndoOrientation(const NormFrame& n, const Orientation& o) {
    const Floats f = undo(n, o);
    return {f.l, f.r, f.t, f.b};
}

ui::IRect ScanRectOf(const NormFrame& n, const Orientation& o, int areaW, int areaH, float zoom) {
    // The area is truncated before the fraction is applied and the product again after it: 266 at
    // 1.5 gives 399, and 0.25 of that gives 99.
    const int w = static_cast<int>(static_cast<float>(areaW) * zoom);
    const int h = static_cast<int>(static_cast<float>(areaH) * zoom);
    const Floats f = undo(n, o);
    return {static_cast<int>(static_cast<float>(w) * f.l), static_cast<int>(static_cast<float>(h) * f.t),
            static_cast<int>(static_cast<float>(w) * f.r), static_cast<int>(static_cast<float>(h) * f.b)};
}

}  // namespace k470::ds
