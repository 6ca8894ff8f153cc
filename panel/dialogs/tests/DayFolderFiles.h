#pragma once
// Where a scan's numbered file lands: in the folder of the day it was written. A run that crosses
// midnight writes into the next day's folder, so a test takes the day from the scan's own start and,
// when the file is not there, from today.

#include <filesystem>
#include <string>

#include "panel/dialogs/COutputNamer.h"

namespace k470::panel::test {

// `name` in the folder of the day `started` (a day folder's name, taken before the scan), or in
// today's when the scan wrote it after midnight.
inline std::filesystem::path DayFile(const std::filesystem::path& base, const std::string& started,
                                     const std::string& name) {
    const std::filesystem::path onStart = base / started / name;
    return std::filesystem::exists(onStart) ? onStart : base / DayFolderName(LocalToday()) / name;
}

// The file a later scan of the type of `first` writes: `second` (the day's next number) on the day of
// `first`, the day's first number on any later day.
inline std::filesystem::path NextDayFile(const std::filesystem::path& base, const std::string& started,
                                         const std::filesystem::path& first, const std::string& second) {
    const std::string name = first.parent_path().filename() == started ? second : first.filename().string();
    const std::filesystem::path onStart = base / started / name;
    return std::filesystem::exists(onStart) ? onStart : base / DayFolderName(LocalToday()) / first.filename();
}

}  // namespace k470::panel::test
