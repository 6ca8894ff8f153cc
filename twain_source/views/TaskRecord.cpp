#include "twain_source/views/TaskRecord.h"

#include <algorithm>
#include <cmath>

namespace k470::ds {

namespace {

void writeAdjustments(const TaskSettings& task, ScanTaskParams& t) {
    AdjustValues& a = t.adjust;
    for (int c = 0; c < kAdjustChannels; ++c) {
        const ChannelAdjust& ch = task.channel[size_t(c)];
        a.brightness[c] = ch.brightness;
        a.contrast[c] = ch.contrast;
        // One gamma on two pages: the basic page's and the levels page's words carry the same.
        a.gamma[c] = a.levelsGamma[c] = ch.gamma;
        std::copy(ch.curve.begin(), ch.curve.end(), t.curves[c]);
        t.curvePoint1[c] = ch.point1;
        t.curvePoint2[c] = ch.point2;
        a.outputShadow[c] = ch.outputShadow;
        a.outputHighlight[c] = ch.outputHighlight;
        a.inputShadow[c] = ch.inputShadow;
        a.inputHighlight[c] = ch.inputHighlight;
        a.lightness[c] = ch.lightness;
        a.hue[c] = ch.hue;
        a.saturation[c] = ch.saturation;
    }
    a.threshold = task.threshold;
    a.fitted = task.curveFitted;
}

void readAdjustments(const ScanTaskParams& t, TaskSettings& task) {
    const AdjustValues& a = t.adjust;
    for (int c = 0; c < kAdjustChannels; ++c) {
        ChannelAdjust& ch = task.channel[size_t(c)];
        ch.brightness = a.brightness[c];
        ch.contrast = a.contrast[c];
        ch.gamma = a.gamma[c];
        std::copy(t.curves[c], t.curves[c] + 256, ch.curve.begin());
        ch.point1 = t.curvePoint1[c];
        ch.point2 = t.curvePoint2[c];
        ch.outputShadow = a.outputShadow[c];
        ch.outputHighlight = a.outputHighlight[c];
        ch.inputShadow = a.inputShadow[c];
        ch.inputHighlight = a.inputHighlight[c];
        // The record keeps no midtone: the levels page places it by the range and the gamma.
        ch.midtone = float(LevelsMidtone(ch.inputShadow, ch.inputHighlight, a.levelsGamma[c]));
        ch.lightness = a.lightness[c];
        ch.hue = a.hue[c];
        ch.saturation = a.saturation[c];
    }
    task.threshold = a.threshold;
    task.curveFitted = a.fitted;
    task.basicAdjusted = task.levelsAdjusted = a.adjusted;
}

}  // namespace

int GammaSliderPos(float gamma) {
    // In double: 0.7 as a float is a little below 0.7 and must give 6, not 7.
    const double g10 = static_cast<double>(gamma) * 10.0;
    return static_cast<int>(gamma > 9.8f ? g10 + 0.5 : g10);
}

ScanTaskParams& ToTaskRecord(TaskSettings& task, const TaskContext& ctx, ScanTaskParams& t) {
    const bool cell = ctx.filmCell;
    // Film lists have no black and white: a preview frame's record holds the system's mode index,
    // one above the list position; a film cell's record holds the list position itself.
    t.source = cell ? 1 : task.source;
    t.modeIndex = task.colourIndex + (ctx.filmMode && !cell ? 1 : 0);
    t.bitsPerPixel =
        cell ? BitsOfFilmMode(t.modeIndex, ctx.basicDepthHost) : BitsOfViewMode(t.modeIndex, ctx.basicDepthHost);
    const int res = ResolutionIndexOf(task);
    t.customDpi = res == kCustomResolutionIndex ? task.customDpi : 0;
    t.xResIndex = t.yResIndex = res;
    t.sizeIndex = task.sizeIndex;
    t.descreenIndex = task.descreen;
    // Black and white has no sharpness list; the record keeps what it had.
    if (cell || t.modeIndex > 0) t.sharpness = task.sharpness;
    t.autoCrop = task.autoCrop;
    // The whole strip and the film cells have no automatic levels of their own.
    t.autoLevel = cell || (ctx.filmMode && !ctx.autoCrop) ? 0 : task.autoLevel;
    writeAdjustments(task, t);
    // In this order, stopping at the first: each test refreshes that page's own flag.
    const bool adjusted = (task.basicAdjusted = BasicAdjusted(task) ? 1 : 0) ||
                          (task.levelsAdjusted = LevelsAdjusted(task) ? 1 : 0) || (!cell && ctx.autoLevel);
    t.adjust.adjusted = adjusted ? 1 : 0;
    return t;
}

TaskShowState FromTaskRecord(const ScanTaskParams& t, const TaskContext& ctx, TaskSettings& task) {
    const bool cell = ctx.filmCell;
    // A frame's film record of mode 0 would give -1, which is no list position.
    const int mode = ctx.filmMode && !cell ? std::max(t.modeIndex - 1, 0) : t.modeIndex;
    task.colourIndex = mode;
    // The film lists keep automatic crop and levels as film mode set them.
    if (!ctx.filmMode) {
        task.autoCrop = t.autoCrop != 0 ? 1 : 0;
        task.autoLevel = cell || t.autoLevel != 0 ? 1 : 0;
    }
    if (t.xResIndex == kCustomResolutionIndex)
        SetCustomDpi(task, std::clamp(t.customDpi, kCustomResolutionMin, kCustomResolutionMax));
    SetResolutionIndex(task, t.xResIndex);
    task.descreen = t.descreenIndex;
    task.sizeIndex = t.sizeIndex;

    TaskShowState s;
    if (cell || ctx.filmMode) {
        s.descreenEnabled = false;
        if (cell) task.descreen = 0;
    } else {
        // Descreening needs grey or colour at 1200 dpi or less.
        const int res = t.xResIndex;
        s.descreenEnabled = !(mode == 0 || t.customDpi > 1200 || (res > 7 && res != kCustomResolutionIndex));
        if (!s.descreenEnabled) task.descreen = 0;
    }
    readAdjustments(t, task);
    if (cell) {
        task.sharpness = t.sharpness;
        s.render = false;
        return s;
    }
    // Only a colour frame outside film brings its sharpness and the colour styles.
    const bool colour = ctx.basicDepthHost ? mode > 1 : mode > 2;
    if (!ctx.filmMode && colour) task.sharpness = t.sharpness;
    s.colourStyle = !ctx.filmMode && colour ? 1 : 0;
    s.thresholdShown = mode <= 0;
    s.adjustControls = t.modeIndex != 0;
    s.curveDisabled = t.modeIndex == 0;
    return s;
}

}  // namespace k470::ds
