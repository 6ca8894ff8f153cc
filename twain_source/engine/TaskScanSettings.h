#pragma once
// What the data source keeps of one scan task from the window's hand-over of its jobs (or from the
// preview's set-up): what the task's capabilities report (pixel type, the bit depth of each kind,
// resolutions, frame) and what its scan takes besides (descreen, sharpen). One record per task,
// eight tasks, each stored whole.

#include <array>
#include <cstdint>

namespace k470::ds {

struct TaskScanSettings {
    int16_t pixelType = 0;  // TWAIN's: 0 black and white, 1 grey, 2 colour
    int16_t greyDepth = 0;
    int16_t colourDepth = 0;
    int32_t xRes = 0, yRes = 0;    // dpi
    std::array<float, 4> frame{};  // top, left, right, bottom in inches
    int32_t descreen = 0;          // 0 none, 1 175 lpi, 2 135 lpi, 3 85 lpi
    int32_t sharpen = 0;           // 0 none, 1 sharpen, 2 strong
};

inline constexpr int kTaskScanSlots = 8;

}  // namespace k470::ds
