#pragma once
// The re-render every adjustment page runs after a change: the display preview made anew from the
// unadjusted source, then film balance, the colour matching and adjustments of the scan mode, the
// hue/saturation/lightness of the master channel and the sharpen filter, and shown.

#include "twain_source/adjust/AdjustEnv.h"

namespace k470::ds {

class BasicAdjustModel;

// The whole re-render (nothing without a preview).
void RefreshPreview(AdjustEnv& env, const IPanelValues& panels, BasicAdjustModel& basic);

}  // namespace k470::ds
