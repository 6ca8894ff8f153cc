#pragma once
// The re-render every adjustment page runs after a change: the display preview made anew from the
// unadjusted source, then film balance, the colour matching and adjustments of the scan mode, the
// hue/saturation/lightness of the master channel and the sharpen filter, and shown.

#include "twain_source/adjust/AdjustEnv.h"

namespace k470::image {
class CImageBuffer;
}

namespace k470::ds {

class BasicAdjustModel;

// Copies the source preview of a document size over its display preview and returns the display
// preview, or null when either is missing. A display image of another layout is made anew at the
// source's layout, so a copy never runs past either image.
image::CImageBuffer* CopySourcePreview(IMainScanDlg& main, int sizeIndex);

// The whole re-render (nothing without a preview).
void RefreshPreview(AdjustEnv& env, const IPanelValues& panels, BasicAdjustModel& basic);

}  // namespace k470::ds
