#pragma once
// A scan frame as fractions of the preview it was drawn on, so that it survives zoom changes, turns
// and mirrors. Pixel rectangles are made from it again with truncation, which can lose a pixel
// (a top of 29 on a 364-pixel preview comes back as 28); the scanned area has always been computed
// that way, so it is kept.

#include "common/ui/IRect.h"

namespace k470::ds {

struct NormFrame {
    double left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const NormFrame&, const NormFrame&) = default;
};

// Red, green and blue gains of a frame's film colour balance.
struct FrameGains {
    float red = 1.0f, green = 1.0f, blue = 1.0f;
};

// The fractions of `r` in an area of w x h pixels (divided in extended precision).
NormFrame RectToNormFrame(const ui::IRect& r, int w, int h);
// The pixel rectangle of `n` in an area of w x h pixels, each product truncated toward zero.
ui::IRect NormFrameToRect(const NormFrame& n, int w, int h);

}  // namespace k470::ds
