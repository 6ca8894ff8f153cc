#pragma once
// Which rows of the per-task adjustment table a panel's write lands in. A write is local to the
// current task while the preview holds several tasks; the basic panel's accepted values and the
// hue/saturation/lightness drag are also local in film mode, where each film cell carries its own.
// Every other write goes to all eight tasks, so a single-task scan reads the same values whichever
// row it takes.

#include "twain_source/ui/TaskAdjustTable.h"

namespace k470::ds {

enum class AdjustWriter {
    BasicValidation,  // brightness, contrast, gamma, threshold accepted by the basic panel
    Levels,           // levels handle drag or typed value
    HslDrag,          // drag in the hue/saturation wheel or the lightness strip
    HslTyped,         // typed hue, saturation or lightness
};

struct TaskRows {
    int first = 0;
    int end = kAdjustTasks;  // one past the last row
};

// currentTask: the preview's current task index, -1 when none; anything outside 0..7 counts as 0.
TaskRows RowsForWrite(AdjustWriter writer, bool multiTask, bool filmMode, int currentTask);

// One channel's value in the chosen rows.
void WriteChannel(int32_t (&array)[kAdjustTasks][4], TaskRows rows, int channel, int32_t value);
void WriteChannel(float (&array)[kAdjustTasks][4], TaskRows rows, int channel, float value);
// Hue, saturation and lightness go into all four channels of the chosen rows.
void WriteAllChannels(int32_t (&array)[kAdjustTasks][4], TaskRows rows, int32_t value);
void WriteThreshold(TaskAdjustTable& table, TaskRows rows, int32_t value);

}  // namespace k470::ds
