#pragma once
// Everything one scan task carries, as the window's pages edit it and the settings files store it:
// the general page's choices, the frame and its orientation, film mode and the values of every
// adjustment panel. A plain value: copied, compared and handed on whole.
//
// The resolution is held in dpi. The resolution list is how the page offers it and how the files
// store it (an index, the last entry standing for the custom value); ResolutionIndexOf and
// SetResolutionIndex translate at those two places only. The custom value is remembered while a
// listed resolution is chosen, because the list shows it ("Custom600dpi") and the files keep it.

#include <array>
#include <cstdint>

#include "common/ui/IRect.h"
#include "twain_source/engine/ScanTaskParams.h"

namespace k470::ds {

// One channel of the adjustment panels: 0 master, 1 red, 2 green, 3 blue.
struct ChannelAdjust {
    int32_t brightness = 0, contrast = 0;
    float gamma = 1.0f;
    CurvePoint point1{80, 80}, point2{180, 180};
    std::array<int32_t, 256> curve;
    int32_t outputShadow = 0, outputHighlight = 255, inputShadow = 0, inputHighlight = 255;
    float midtone = 128.0f;  // the levels page's midtone position
    int32_t hue = 0, saturation = 0, lightness = 128;
    ChannelAdjust() {
        for (int i = 0; i < 256; ++i) curve[size_t(i)] = i;
    }
    friend bool operator==(const ChannelAdjust&, const ChannelAdjust&) = default;
};

struct TaskSettings {
    // The general page.
    int32_t source = 0;       // 0 platen, 1 (or 3) negative film, 2 (or 4) positive film
    int32_t colourIndex = 3;  // position in the source's colour list (film lists lack black and white)
    int32_t dpi = 50;
    bool customResolution = false;  // dpi is the custom value rather than a listed one
    int32_t customDpi = 50;
    int32_t sizeIndex = 0;  // 0 A4, 1 B5, 2 Letter
    int32_t descreen = 0;   // 0 none, 1 175 lpi, 2 135 lpi, 3 85 lpi
    int32_t autoCrop = 0, autoLevel = 0;

    // The single frame in preview pixels at zoom 1, as the preview, the job builder and the files
    // all measure it, and the preview's orientation.
    ui::IRect frame{0, 0, 266, 364};
    int32_t quarterTurns = 0, mirror = 0, flip = 0;
    int32_t filmMode = 0;

    // The adjustment panels.
    std::array<ChannelAdjust, kAdjustChannels> channel;
    int32_t threshold = 128;
    int32_t sharpness = 0;  // 0 none, 1 sharpen, 2 strong
    int32_t basicAdjusted = 0, curveFitted = 0, levelsAdjusted = 0;

    friend bool operator==(const TaskSettings&, const TaskSettings&) = default;
};

// Whether the basic page's values or the levels page's ranges move any channel off neutral (what each
// page's "adjusted" flag records).
bool BasicAdjusted(const TaskSettings& t);
bool LevelsAdjusted(const TaskSettings& t);

// Where the levels page places the midtone between the input shadow and highlight for a gamma.
int LevelsMidtone(int inShadow, int inHighlight, float gamma);

// The general page's part of `from` (source, colour, resolution, size, descreen, auto crop and level)
// into `to`; the frame and the adjustments stay.
void TakeGeneralChoices(TaskSettings& to, const TaskSettings& from);

// The adjustment panels' part of `from` (every channel, threshold, sharpness and the flags) into `to`.
void TakeAdjustments(TaskSettings& to, const TaskSettings& from);

// The resolution list's entry of the task: kCustomResolutionIndex for the custom value, -1 when the dpi is
// none of the list's.
int ResolutionIndexOf(const TaskSettings& t);
// Entry `index` of the list chosen (kCustomResolutionIndex: the remembered custom value); an index outside
// the list leaves a dpi no entry names, so ResolutionIndexOf reports it as -1.
void SetResolutionIndex(TaskSettings& t, int index);
// The custom value changed; it is the task's resolution while the custom entry is chosen.
void SetCustomDpi(TaskSettings& t, int dpi);

}  // namespace k470::ds
