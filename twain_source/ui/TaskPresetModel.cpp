/*
 * Edits five task presets through three copies: presets_ is the working set, backup_ is what
 * Cancel returns to, and shown_ is what the combos display. Selecting a task loads shown_ from the
 * working set, the setters change both, and Ok stores shown_ back before writing the file.
 */
#include "twain_source/ui/TaskPresetModel.h"

#include <algorithm>

namespace k470::ds {

TaskPresetModel::TaskPresetModel(std::filesystem::path file, bool basic)
    : file_(std::move(file)), basic_(basic), presets_(ReadTaskPresets(file_, basic)) {
    backup_ = presets_;
    show(presets_.currentTask);
}

void TaskPresetModel::show(int task) {
    shown_ = presets_.presets[size_t(std::clamp(task, 0, 4))];
    applyDescreenRule();
}

// Only shown_ is changed here. A stored descreen of 2 shows as 0 in mode 0 and returns when the
// task is selected again, unless Ok has stored the 0.
void TaskPresetModel::applyDescreenRule() {
    // Descreening needs a grey or colour scan at 1200 dpi or less.
    descreenEnabled_ = shown_.mode != 0 && shown_.resolutionIndex < 8;
    if (!descreenEnabled_) shown_.descreen = 0;
}

void TaskPresetModel::Open() {
    if (basic_)
        for (TaskPreset& p : presets_.presets) p.mode = std::min(p.mode, 2);
    // The order matters: the mode limit above survives Cancel, while the size set to 0 below is
    // undone by it.
    backup_ = presets_;
    presets_.presets[size_t(presets_.currentTask)].size = 0;
    show(presets_.currentTask);
    sizeEnabled_ = false;
}

void TaskPresetModel::SelectTask(int task) {
    presets_.currentTask = std::clamp(task, 0, 4);
    show(presets_.currentTask);
}

void TaskPresetModel::SetMode(int index) {
    shown_.mode = index;
    presets_.presets[size_t(presets_.currentTask)].mode = index;
    applyDescreenRule();
}

void TaskPresetModel::SetResolution(int index) {
    shown_.resolutionIndex = index;
    presets_.presets[size_t(presets_.currentTask)].resolutionIndex = index;
    applyDescreenRule();
}

void TaskPresetModel::SetDescreen(int index) {
    shown_.descreen = index;
    presets_.presets[size_t(presets_.currentTask)].descreen = index;
}

void TaskPresetModel::SetSize(int index) {
    shown_.size = index;
    presets_.presets[size_t(presets_.currentTask)].size = index;
}

void TaskPresetModel::Ok(std::string* error) {
    presets_.presets[size_t(presets_.currentTask)] = shown_;
    presets_.defaultMode = shown_.mode;
    presets_.defaultExtras = {shown_.descreen, shown_.size, shown_.resolutionIndex};
    const std::string e = WriteTaskPresets(file_, presets_);
    if (error) *error = e;
    // The backup moves on even when writing failed, so a later Cancel returns to these values.
    backup_ = presets_;
}

void TaskPresetModel::Cancel() {
    const int current = presets_.currentTask;
    presets_ = backup_;
    presets_.currentTask = current;
}

}  // namespace k470::ds
