#pragma once
// A task record and the window's task value: the preview's frames and the film frame cells keep
// their tasks as fixed-layout records. A frame's record is filled from the value when the frame
// stops being current and assigned back to the value when it becomes current; in between the pages
// edit the value.

#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/engine/TaskSettings.h"
#include "twain_source/views/ITaskPages.h"

namespace k470::ds {

// Fills t from the task value (the orientation, gains and index words after the adjustments are
// left as they are). Reading the record refreshes the value's basic and levels adjusted flags, in
// that order, stopping at the first that is set. Returns t.
ScanTaskParams& ToTaskRecord(TaskSettings& task, const TaskContext& ctx, ScanTaskParams& t);
// Assigns record t to the task value by the rules of its form and says how the pages show it.
TaskShowState FromTaskRecord(const ScanTaskParams& t, const TaskContext& ctx, TaskSettings& task);

// The basic panel's gamma slider position for a gamma: x 10 truncated, rounded above 9.8.
int GammaSliderPos(float gamma);

}  // namespace k470::ds
