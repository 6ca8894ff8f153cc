/*
 * Fills a task record with its starting values and maps colour modes to bit depths. Both resets
 * hand curves and adjustments to one helper and differ in the master gamma they give it. The two
 * depth functions count modes differently: film position n has the depth of view index n + 1, as
 * the film list has no 1-bit entry.
 */
#include "twain_source/engine/ScanTaskParams.h"

namespace k470::ds {

namespace {

void resetCurvesAndAdjust(ScanTaskParams& t, float masterGamma) {
    // Identity curves: each input level maps to itself.
    for (auto& c : t.curves)
        for (int i = 0; i < 256; ++i) c[i] = i;
    AdjustValues& a = t.adjust;
    for (int c = 0; c < 4; ++c) {
        t.curvePoint1[c] = {80, 80};
        t.curvePoint2[c] = {180, 180};
        a.outputShadow[c] = a.inputShadow[c] = 0;
        a.outputHighlight[c] = a.inputHighlight[c] = 255;
        // Only channel 0 takes the master gamma; the other three stay at 1.0, which leaves them
        // neutral.
        a.levelsGamma[c] = a.gamma[c] = c == 0 ? masterGamma : 1.0f;
        a.lightness[c] = 128;
        a.hue[c] = a.saturation[c] = 0;
        a.brightness[c] = a.contrast[c] = 0;
    }
    a.threshold = 128;
    a.adjusted = a.fitted = 0;
}

}  // namespace

void ScanTaskParams::ResetTaskDefaults(bool basicDepthHost) {
    *this = ScanTaskParams();
    // Either index yields the 24 bits set below when passed to BitsOfViewMode with the same host
    // flag.
    modeIndex = basicDepthHost ? 2 : 3;
    bitsPerPixel = 24;
    autoCrop = 1;
    resetCurvesAndAdjust(*this, 2.2f);
}

// Works on the record in place, so frameGains and taskIndex survive the reset.
void ScanTaskParams::ResetFilmDefaults(bool negative, bool basicDepthHost) {
    source = 1;
    modeIndex = basicDepthHost ? 1 : 2;
    bitsPerPixel = 24;
    xResIndex = yResIndex = 4;  // 300 dpi
    sizeIndex = descreenIndex = sharpness = 0;
    autoCrop = 1;
    autoLevel = 0;
    resetCurvesAndAdjust(*this, negative ? 2.2f : 1.0f);
    flip = mirror = 0;
    quarterTurns = 3;
}

int BitsOfViewMode(int modeIndex, bool basicDepthHost) {
    switch (modeIndex) {
        case 0: return 1;
        case 1: return 8;
        case 2: return basicDepthHost ? 24 : 16;
        case 4: return basicDepthHost ? 24 : 48;
        default: return 24;
    }
}

int BitsOfFilmMode(int filmListPos, bool basicDepthHost) {
    switch (filmListPos) {
        case 0: return 8;
        case 1: return basicDepthHost ? 24 : 16;
        case 3: return basicDepthHost ? 24 : 48;
        default: return 24;
    }
}

}  // namespace k470::ds
