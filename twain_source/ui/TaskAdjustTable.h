#pragma once
// The per-task adjustment values the panels write and each scan reads: hue, saturation and lightness
// for 8 tasks by 4 channels (0 master, 1 red, 2 green, 3 blue), and a black-and-white threshold per task.

#include <cstdint>

namespace k470::ds {

struct TaskAdjustTable {
    int32_t hue[8][4] = {};         // 0 to 360, 0 neutral
    int32_t saturation[8][4] = {};  // 0 to 255, 0 neutral
    int32_t lightness[8][4];        // 0 to 255, 128 neutral
    int32_t threshold[8];           // 0 to 255

    TaskAdjustTable() {
        for (int t = 0; t < 8; ++t) {
            for (int c = 0; c < 4; ++c) lightness[t][c] = 128;
            threshold[t] = 128;
        }
    }
};

}  // namespace k470::ds
