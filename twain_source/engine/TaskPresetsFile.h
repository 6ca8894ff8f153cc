#pragma once
// Settings.dat beside the data source: the five one-touch task presets and the current task, as the
// task buttons dialog writes them and the simple job builder reads them at every one-touch scan.
// 70 bytes: the current task's mode, descreen, size and resolution (int32 each), the current task
// index (int32), then per task a byte mode, a byte descreen, an int32 size and an int32 resolution.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace k470::ds {

struct TaskPreset {
    int mode = 3;
    int descreen = 0;
    int size = 0;
    int resolutionIndex = 4;
    friend bool operator==(const TaskPreset&, const TaskPreset&) = default;
};

struct TaskPresets {
    int defaultMode = 3;
    std::array<int32_t, 3> defaultExtras{0, 0, 6};  // descreen, size, resolution of the current task
    int currentTask = 0;
    std::array<TaskPreset, 5> presets{};
    friend bool operator==(const TaskPresets&, const TaskPresets&) = default;
};

inline constexpr size_t kTaskPresetsFileBytes = 70;

// The presets of a first start; colour is index 2 for hosts that take only three modes.
TaskPresets DefaultTaskPresets(bool basicDepthHost);
// The presets of `file`, or the defaults when it is missing, short or holds an index out of range.
TaskPresets ReadTaskPresets(const std::filesystem::path& file, bool basicDepthHost);
// Writes the file through a temporary renamed over it; empty on success, else what went wrong.
std::string WriteTaskPresets(const std::filesystem::path& file, const TaskPresets& presets);

}  // namespace k470::ds
