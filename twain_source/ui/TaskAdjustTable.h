#pragma once
// The per-task adjustment values the panels keep up to date while the user edits: ten arrays of
// 8 tasks by 4 channels (0 master, 1 red, 2 green, 3 blue) and a black-and-white threshold per task.
// The scan engine reads hue, saturation, lightness and the threshold per line and at scan start;
// the tone arrays are kept for the panels and the resets (the scan's tone tables come from the
// panels and the task records).

#include <cstdint>

namespace k470::ds {

inline constexpr int kAdjustTasks = 8;

struct TaskAdjustTable {
    int32_t brightness[kAdjustTasks][4];    // -127 to 127, 0 neutral
    int32_t contrast[kAdjustTasks][4];      // -127 to 127, 0 neutral
    float gamma[kAdjustTasks][4];           // 0.1 to 9.9; master 2.2, channels 1.0
    int32_t outputShadow[kAdjustTasks][4];  // 0 to 255
    int32_t outputHighlight[kAdjustTasks][4];
    int32_t inputShadow[kAdjustTasks][4];
    int32_t inputHighlight[kAdjustTasks][4];
    int32_t hue[kAdjustTasks][4];         // 0 to 360, 0 neutral
    int32_t lightness[kAdjustTasks][4];   // 0 to 255, 128 neutral
    int32_t saturation[kAdjustTasks][4];  // 0 to 255, 0 neutral
    int32_t threshold[kAdjustTasks];      // 0 to 255

    TaskAdjustTable() {
        for (int t = 0; t < kAdjustTasks; ++t) ResetTask(t);
    }

    // The defaults of one task; with positive film in film mode the master gamma is 1.0, not 2.2.
    void ResetTask(int t, bool positiveFilm = false) {
        if (t < 0 || t >= kAdjustTasks) t = 0;
        for (int c = 0; c < 4; ++c) {
            brightness[t][c] = 0;
            contrast[t][c] = 0;
            gamma[t][c] = (c == 0 && !positiveFilm) ? 2.2f : 1.0f;
            outputShadow[t][c] = 0;
            outputHighlight[t][c] = 255;
            inputShadow[t][c] = 0;
            inputHighlight[t][c] = 255;
            hue[t][c] = 0;
            lightness[t][c] = 128;
            saturation[t][c] = 0;
        }
        threshold[t] = 128;
    }
};

}  // namespace k470::ds
