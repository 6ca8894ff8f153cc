#pragma once
// The task settings of one scan frame: the fields the protocol layer and the scan engine read.

#include <cstdint>

namespace k470::image {
class CLookupTable;
}

namespace k470::ds {

struct ScanTaskParams {
    int32_t colourMode = 3;  // window colour-mode index
    int32_t xResolutionIndex = 0;  // 10 is the custom entry
    int32_t descreen = 0;
    int32_t sharpness = 0;
    int32_t customResolution = 50;
    int32_t flip = 0;
    int32_t mirror = 0;
    int32_t quarterTurns = 0;
    float gains[3] = {1.5f, 1.5f, 1.5f};
    uint8_t negative = 0;
    int32_t filmTaskIndex = 0;
    image::CLookupTable* balanceTables[3] = {};
};

}  // namespace k470::ds
