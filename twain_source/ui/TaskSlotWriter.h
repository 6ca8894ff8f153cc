#pragma once
// The module-wide per-task slots a frame's task is copied into: the scan settings the transfer reads
// per task (descreen, sharpness, colour bits) and the adjustment table (per channel brightness,
// contrast, gamma, levels, hue, lightness, saturation; one threshold). The curves and the levels
// gamma stay in the task list, where the table builders read them.

#include <cstdint>
#include <functional>

#include "twain_source/engine/TaskScanSettings.h"
#include "twain_source/ui/TaskAdjustTable.h"
#include "twain_source/views/PrescanPorts.h"

namespace k470::ds {

struct TaskSlotArrays {
    TaskScanSettings* scan;  // kTaskScanSlots of them
    TaskAdjustTable* adjust;
};

class TaskSlotWriter final : public ITaskSlots {
public:
    explicit TaskSlotWriter(TaskSlotArrays a) : a_(a) {}
    void CopyTaskToSlot(const ScanTaskParams& t, int slot) override;
    void ResetSlot(int slot, bool basicDepthHost) override;
    // The general page's preset of the slot: the task's mode and descreen (low bytes) and its
    // resolution index.
    std::function<void(int slot, int colourMode, int resolution, int descreen)> generalSlot;

private:
    TaskSlotArrays a_;
};

}  // namespace k470::ds
