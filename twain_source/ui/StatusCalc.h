#pragma once
// The status strip below the preview: the selection's position and size in scan pixels and the
// amount of data a scan of it gives, and the rulers' scale block for inches and centimetres. Pure
// arithmetic over what the window knows; texts in the C locale.

#include <string>

#include "common/ui/IRect.h"
#include "twain_source/views/RulerTicks.h"

namespace k470::ds {

struct StatusInputs {
    ui::IRect selection;         // preview pixels (film cells: 1/20000 inch); all zero = the whole area
    ui::IRect area;              // the preview area rectangle
    bool filmCells = false;      // the selection is a film cell's scan window
    bool filmStripView = false;  // the document is the 1.5 x 6.0 inch film strip
    bool hasPreview = false;     // a preview exists (or film mode is on)
    float zoom = 1.0f;
    int quarterTurns = 0;
    float docWidth = 8.5f, docHeight = 11.69f;  // inches, of the size selection
    int resolutionIndex = 0;                    // 0..9 the list, 10 custom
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

struct RulerInputs {
    ui::IRect area;
    float docWidth = 8.5f, docHeight = 11.69f;
    int horzPixelsPerMm = 3, vertPixelsPerMm = 3;  // whole screen pixels per millimetre
    int scrollBarWidth = 16;
    float zoom = 1.0f;
    int quarterTurns = 0;
    int scrollX = 0, scrollY = 0;
    bool inches = true;
};

// The rulers' scale block (the rulers' own, filled here with the window's geometry).
RulerScale ComputeRulers(const RulerInputs& in);
// The horizontal (or vertical) offset for a scroll position in a range; 0 for an empty range.
int RulerScrollOffset(int length, int position, int min, int max, float ratio, float zoom);
// Whole screen pixels per millimetre from a screen's size; 96 dpi when the screen reports none.
double PixelsPerMm(int pixels, int millimetres);

}  // namespace k470::ds
