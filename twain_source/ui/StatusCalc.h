#pragma once
// The status strip below the preview: the selection's position and size in scan pixels and the
// amount of data a scan of it gives, and the rulers' scale block for inches and centimetres. Pure
// arithmetic over what the window knows; texts in the C locale.

#include <string>

#include "common/ui/IRect.h"

namespace k470::ds {

struct StatusInputs {
    ui::IRect selection;   // preview pixels (film cells: 1/20000 inch); all zero = the whole area
    ui::IRect area;        // the preview area rectangle
    bool filmCells = false;      // the selection is a film cell's scan window
    bool filmStripView = false;  // the document is the 1.5 x 6.0 inch film strip
    bool hasPreview = false;     // a preview exists (or film mode is on)
    float zoom = 1.0f;
    int quarterTurns = 0;
    float docWidth = 8.5f, docHeight = 11.69f;  // inches, of the size selection
    int resolutionIndex = 0;  // 0..9 the list, 10 custom
    int customDpi = 50;
    int colourMode = 3;  // the general panel's index, plus 1 in film mode
    bool basicDepthHost = false;
};

struct StatusTexts {
    std::string position, size, data;
    int dpi = 0;
    double dataSize = 0.0;
};

StatusTexts ComputeStatus(const StatusInputs& in);

// The rulers' scale block as the status code computes it (the rulers' own is RulerTicks' RulerScale).
struct StatusRulerScale {
    float horzPixelRatio = 0, vertPixelRatio = 0;
    float zoom = 1.0f;
    int resolutionDivisor = 1;
    int horzOffset = 0, horzLength = 0, horzOrigin = 0, viewWidth = 0;
    int vertOffset = 0, vertLength = 0, vertOrigin = 0, viewHeight = 0;
    int majorInterval = 0, step = 0, midInterval = 0, ticksPerMajor = 0, labelDivisor = 0;
    double horzScale = 0, vertScale = 0;
};

struct RulerInputs {
    ui::IRect area;
    float docWidth = 8.5f, docHeight = 11.69f;
    double horzPixelsPerMm = 3, vertPixelsPerMm = 3;  // whole screen pixels per millimetre
    int scrollBarWidth = 16;
    float zoom = 1.0f;
    int quarterTurns = 0;
    int scrollX = 0, scrollY = 0;
    bool inches = true;
};

StatusRulerScale ComputeRulers(const RulerInputs& in);
void SetInchRulerScale(StatusRulerScale& r, double horzPxPerMm, double vertPxPerMm);
void SetCmRulerScale(StatusRulerScale& r, double horzPxPerMm, double vertPxPerMm);
// The horizontal (or vertical) offset for a scroll position in a range; 0 for an empty range.
int RulerScrollOffset(int length, int position, int min, int max, float ratio, float zoom);
// Whole screen pixels per millimetre from a screen's size; 96 dpi when the screen reports none.
double PixelsPerMm(int pixels, int millimetres);

}  // namespace k470::ds
