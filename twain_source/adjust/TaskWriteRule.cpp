/*
 * Turns the kind of write and the preview's state into a half-open range of rows, which the write
 * functions then fill. They check the channel but not the rows, so the range should come from
 * RowsForWrite or the TaskRows default.
 */
#include "twain_source/adjust/TaskWriteRule.h"

namespace k470::ds {

TaskRows RowsForWrite(AdjustWriter writer, bool multiTask, bool filmMode, int currentTask) {
    const bool filmLocal = writer == AdjustWriter::BasicValidation || writer == AdjustWriter::HslDrag;
    // Film mode alone does not narrow a Levels write, which still gets every row, while HslDrag on
    // task 3 gets {3, 4}.
    if (!multiTask && !(filmMode && filmLocal)) return {};
    // A stale or missing current index must never reach past the table.
    const int t = (currentTask >= 0 && currentTask < kAdjustTasks) ? currentTask : 0;
    return {t, t + 1};
}

namespace {
template <typename T>
void writeRows(T (&array)[kAdjustTasks][4], TaskRows rows, int firstChannel, int endChannel, T value) {
    for (int t = rows.first; t < rows.end; ++t)
        for (int c = firstChannel; c < endChannel; ++c) array[t][c] = value;
}
bool validChannel(int c) { return c >= 0 && c < 4; }
}  // namespace

void WriteChannel(int32_t (&array)[kAdjustTasks][4], TaskRows rows, int channel, int32_t value) {
    // A bad channel drops the write, unlike a bad task index, which falls back to row 0.
    if (validChannel(channel)) writeRows(array, rows, channel, channel + 1, value);
}

void WriteChannel(float (&array)[kAdjustTasks][4], TaskRows rows, int channel, float value) {
    if (validChannel(channel)) writeRows(array, rows, channel, channel + 1, value);
}

void WriteAllChannels(int32_t (&array)[kAdjustTasks][4], TaskRows rows, int32_t value) {
    writeRows(array, rows, 0, 4, value);
}

void WriteThreshold(TaskAdjustTable& table, TaskRows rows, int32_t value) {
    for (int t = rows.first; t < rows.end; ++t) table.threshold[t] = value;
}

}  // namespace k470::ds
