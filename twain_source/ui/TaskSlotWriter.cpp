/*
 * Copies one task's values into a numbered slot of the shared scan and adjustment arrays, or puts
 * that slot back to defaults. A slot outside the range is ignored without notice.
 */
#include "twain_source/ui/TaskSlotWriter.h"

namespace k470::ds {

namespace {
bool inRange(int slot) { return slot >= 0 && slot < kAdjustTasks; }
}  // namespace

void TaskSlotWriter::CopyTaskToSlot(const ScanTaskParams& t, int s) {
    if (!inRange(s)) return;
    if (generalSlot) generalSlot(s, t.modeIndex & 0xFF, t.xResIndex, t.descreenIndex & 0xFF);
    TaskScanSettings& scan = a_.scan[s];
    scan.descreen = t.descreenIndex & 0xFF;
    scan.sharpen = t.sharpness;
    // Only the low 16 bits are kept. The slot's pixelType and greyDepth are left as they were.
    scan.colourDepth = static_cast<int16_t>(t.bitsPerPixel & 0xFFFF);
    TaskAdjustTable& j = *a_.adjust;
    const AdjustValues& v = t.adjust;
    j.threshold[s] = v.threshold;
    for (int c = 0; c < 4; ++c) {
        j.brightness[s][c] = v.brightness[c];
        j.contrast[s][c] = v.contrast[c];
        j.gamma[s][c] = v.gamma[c];
        j.outputShadow[s][c] = v.outputShadow[c];
        j.outputHighlight[s][c] = v.outputHighlight[c];
        j.inputShadow[s][c] = v.inputShadow[c];
        j.inputHighlight[s][c] = v.inputHighlight[c];
        j.hue[s][c] = v.hue[c];
        j.lightness[s][c] = v.lightness[c];
        j.saturation[s][c] = v.saturation[c];
    }
}

void TaskSlotWriter::ResetSlot(int s, bool) {
    // The check has to come first, because ResetTask turns a bad index into task 0 and would wipe
    // that one.
    if (!inRange(s)) return;
    TaskScanSettings& scan = a_.scan[s];
    scan.pixelType = 2;  // colour
    scan.greyDepth = 8;
    scan.colourDepth = 24;
    scan.descreen = 0;
    scan.sharpen = 0;
    // Called without the positive film flag, so the master gamma becomes 2.2.
    a_.adjust->ResetTask(s);
}

}  // namespace k470::ds
