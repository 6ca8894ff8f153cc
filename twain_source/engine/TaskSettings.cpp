/*
 * Keeps a task's dpi in step with how it was chosen, from the fixed list or as a custom value, and
 * compares and copies groups of settings. While customResolution is set, dpi should equal
 * customDpi, and both setters here maintain that. The two Take functions copy separate groups of
 * fields, so taking one leaves the other as it was.
 */
#include "twain_source/engine/TaskSettings.h"

#include <cmath>

#include "twain_source/engine/ScanChoices.h"

namespace k470::ds {

int ResolutionIndexOf(const TaskSettings& t) {
    // A custom value that matches a list entry still reports the custom index, not the entry's.
    if (t.customResolution) return t.dpi == t.customDpi ? kCustomResolutionIndex : -1;
    for (int i = 0; i < kCustomResolutionIndex; ++i)
        if (kResolutionTable[i] == t.dpi) return i;
    return -1;
}

// An index outside the list sets dpi to 0.
void SetResolutionIndex(TaskSettings& t, int index) {
    t.customResolution = index == kCustomResolutionIndex;
    if (t.customResolution)
        t.dpi = t.customDpi;
    else
        t.dpi = index >= 0 && index < kCustomResolutionIndex ? kResolutionTable[index] : 0;
}

bool BasicAdjusted(const TaskSettings& t) {
    for (const ChannelAdjust& c : t.channel)
        if (c.brightness != 0 || c.contrast != 0 || c.gamma != 1.0f) return true;
    return false;
}

// Gamma is not looked at here; BasicAdjusted tests it.
bool LevelsAdjusted(const TaskSettings& t) {
    for (const ChannelAdjust& c : t.channel)
        if (c.inputShadow != 0 || c.inputHighlight != 255 || c.outputShadow != 0 || c.outputHighlight != 255)
            return true;
    return false;
}

// The input level that gamma maps to half output, cut down to an integer: 0, 255 and 1.0 give
// 127.5, so 127; 20, 220 and 2.0 give 20 + 0.25 * 200 = 70.
int LevelsMidtone(int inShadow, int inHighlight, float gamma) {
    return int(double(inShadow) + std::pow(0.5, double(gamma)) * double(inHighlight - inShadow));
}

void TakeGeneralChoices(TaskSettings& to, const TaskSettings& from) {
    to.source = from.source;
    to.colourIndex = from.colourIndex;
    to.dpi = from.dpi;
    to.customResolution = from.customResolution;
    to.customDpi = from.customDpi;
    to.sizeIndex = from.sizeIndex;
    to.descreen = from.descreen;
    to.autoCrop = from.autoCrop;
    to.autoLevel = from.autoLevel;
}

void TakeAdjustments(TaskSettings& to, const TaskSettings& from) {
    to.channel = from.channel;
    to.threshold = from.threshold;
    to.sharpness = from.sharpness;
    to.basicAdjusted = from.basicAdjusted;
    to.curveFitted = from.curveFitted;
    to.levelsAdjusted = from.levelsAdjusted;
}

// With a list resolution in use the value is only stored, and applies once SetResolutionIndex
// picks the custom entry.
void SetCustomDpi(TaskSettings& t, int dpi) {
    t.customDpi = dpi;
    if (t.customResolution) t.dpi = dpi;
}

}  // namespace k470::ds
