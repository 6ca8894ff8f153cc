#pragma once
// The task buttons dialog's model: five one-touch task presets (colour mode, resolution, descreen,
// document size) and the current task, kept in Settings.dat. The user picks a task and edits its
// preset; OK writes the file, Cancel brings the presets back to what they were at opening (the
// current task stays as picked).

#include <filesystem>
#include <string>

#include "twain_source/engine/TaskPresetsFile.h"

namespace k470::ds {

class TaskPresetModel {
public:
    TaskPresetModel(std::filesystem::path file, bool basicDepthHost);

    // The dialog opens: the current task shown with A4 (the size list off), the presets backed up.
    void Open();
    void SelectTask(int task);
    void SetMode(int index);
    void SetResolution(int index);
    void SetDescreen(int index);
    void SetSize(int index);
    // Stores the shown values into the current task and writes Settings.dat; a file that cannot be
    // written leaves the presets in memory (the answer is still OK) and says why in `error`.
    void Ok(std::string* error = nullptr);
    void Cancel();

    const TaskPresets& Presets() const { return presets_; }
    int CurrentTask() const { return presets_.currentTask; }
    // The combos' selections.
    const TaskPreset& Shown() const { return shown_; }
    bool DescreenEnabled() const { return descreenEnabled_; }
    bool SizeEnabled() const { return sizeEnabled_; }
    bool TaskButtonEnabled(int task) const { return task != presets_.currentTask; }
    const std::filesystem::path& File() const { return file_; }

private:
    void show(int task);
    void applyDescreenRule();

    std::filesystem::path file_;
    bool basic_;
    TaskPresets presets_, backup_;
    TaskPreset shown_;
    bool descreenEnabled_ = true;
    bool sizeEnabled_ = true;
};

}  // namespace k470::ds
