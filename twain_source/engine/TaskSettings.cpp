#include "twain_source/engine/TaskSettings.h"

#include "twain_source/engine/ScanChoices.h"

namespace k470::ds {

int ResolutionIndexOf(const TaskSettings& t) {
    if (t.customResolution) return t.dpi == t.customDpi ? kCustomResIndex : -1;
    for (int i = 0; i < kCustomResIndex; ++i)
        if (kResolutionTable[i] == t.dpi) return i;
    return -1;
}

void SetResolutionIndex(TaskSettings& t, int index) {
    t.customResolution = index == kCustomResIndex;
    if (t.customResolution)
        t.dpi = t.customDpi;
    else
        t.dpi = index >= 0 && index < kCustomResIndex ? kResolutionTable[index] : 0;
}

void SetCustomDpi(TaskSettings& t, int dpi) {
    t.customDpi = dpi;
    if (t.customResolution) t.dpi = dpi;
}

}  // namespace k470::ds
