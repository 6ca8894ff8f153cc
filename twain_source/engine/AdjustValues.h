#pragma once
// The adjustment block a scan frame carries in its task record: levels, hue/saturation/lightness,
// brightness, contrast, threshold and gamma for channels 0 master, 1 red, 2 green, 3 blue. Settings
// files store it as it lies in memory, 54 32-bit words, so its layout is fixed.

#include <cstddef>
#include <cstdint>

namespace k470::ds {

inline constexpr int kAdjustChannels = 4;

struct AdjustValues {
    int32_t outputShadow[kAdjustChannels] = {0, 0, 0, 0};
    int32_t outputHighlight[kAdjustChannels] = {255, 255, 255, 255};
    int32_t inputShadow[kAdjustChannels] = {0, 0, 0, 0};
    int32_t inputHighlight[kAdjustChannels] = {255, 255, 255, 255};
    float levelsGamma[kAdjustChannels] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t lightness[kAdjustChannels] = {128, 128, 128, 128};
    int32_t hue[kAdjustChannels] = {0, 0, 0, 0};
    int32_t saturation[kAdjustChannels] = {0, 0, 0, 0};
    int32_t brightness[kAdjustChannels] = {0, 0, 0, 0};
    int32_t contrast[kAdjustChannels] = {0, 0, 0, 0};
    int32_t threshold = 128;
    float gamma[kAdjustChannels] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t spare0 = 0;
    int32_t adjusted = 0;
    int32_t spare1 = 0;
    int32_t fitted = 0;
    int32_t spare2[5] = {0, 0, 0, 0, 0};
};

static_assert(sizeof(float) == 4);
static_assert(sizeof(AdjustValues) == 216, "settings files carry the block as 54 words");
static_assert(offsetof(AdjustValues, threshold) == 40 * 4);
static_assert(offsetof(AdjustValues, adjusted) == 46 * 4);
static_assert(offsetof(AdjustValues, fitted) == 48 * 4);

}  // namespace k470::ds
