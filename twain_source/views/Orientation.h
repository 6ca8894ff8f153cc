#pragma once
// The orientation of the preview relative to the scanner (quarter turns clockwise, mirror left to
// right, flip top to bottom) and the arithmetic that turns a frame on the turned preview back into
// the rectangle the scanner scans. That arithmetic decides the scanned area to the pixel, so its
// steps, its 32-bit float intermediates and its truncation are fixed; do not "tidy" it into doubles.

#include "common/ui/IRect.h"
#include "twain_source/views/NormFrame.h"

namespace k470::ds {

struct Orientation {
    int turns = 0;   // 0..3 clockwise quarter turns
    int mirror = 0;  // mirrored left to right in the scanner's orientation
    int flip = 0;    // flipped top to bottom in the scanner's orientation
    friend bool operator==(const Orientation&, const Orientation&) = default;
};

// The frame as it lies after the preview turns a quarter clockwise or counter-clockwise, or is
// mirrored left to right. The coordinate saved before it is overwritten passes through a float.
void TurnFrameRight(NormFrame& n);
void TurnFrameLeft(NormFrame& n);
void MirrorFrame(NormFrame& n);

// Records a turn (direction 0 left, 1 right).
void RotateOrientation(Orientation& o, int direction);
// Records a screen mirror: on a preview lying on its side that is a flip for the scanner.
void MirrorOrientation(Orientation& o);

// The frame in the scanner's orientation: the turns undone first, then the mirror, then the flip.
NormFrame UndoOrientation(const NormFrame& n, const Orientation& o);

// The scan rectangle of a frame: in pixels of the unturned preview area (areaW x areaH at zoom 1)
// at the zoom factor.
ui::IRect ScanRectOf(const NormFrame& n, const Orientation& o, int areaW, int areaH, float zoom);

}  // namespace k470::ds
