#pragma once
// The main scan window's two small settings files beside the data source:
//   MainSettings.dat   (40 bytes) the general settings panel: source, colour mode, resolution, descreen,
//                      size, auto level, auto crop, custom dpi, host flag at writing, confirmation flag;
//   SimpleSettings.dat (24 bytes) simple mode, the simple page's film source, the single scan frame.
// A missing, short or implausible file reads as the defaults (the window always opens); writers go
// through a temporary renamed over the file.

#include <filesystem>
#include <string>

#include "common/ui/IRect.h"
#include "twain_source/engine/TaskSettings.h"

namespace k470::ds {

struct MainSettings {
    // The general page's part of the task: source, colour mode, resolution (the file keeps its list
    // entry), descreen, size, auto level, auto crop and the custom value.
    TaskSettings task;
    int hostFlagAtWriting = -1;  // -1: no file was read
    int confirmFlag = 1;
    friend bool operator==(const MainSettings&, const MainSettings&) = default;
};

struct SimpleSettings {
    int simpleMode = 1;
    int filmSource = 0;  // 0 platen, 1 negative, 2 positive
    ui::IRect frame{0, 0, 266, 364};
    friend bool operator==(const SimpleSettings&, const SimpleSettings&) = default;
};

inline constexpr size_t kMainSettingsBytes = 40;
inline constexpr size_t kSimpleSettingsBytes = 24;

MainSettings DefaultMainSettings(bool basicDepthHost);
// The file's values, validated; the defaults when it is missing, short or holds a value out of range.
MainSettings ReadMainSettings(const std::filesystem::path& file, bool basicDepthHost);
std::string WriteMainSettings(const std::filesystem::path& file, const MainSettings& s);

SimpleSettings ReadSimpleSettings(const std::filesystem::path& file);
std::string WriteSimpleSettings(const std::filesystem::path& file, const SimpleSettings& s);

}  // namespace k470::ds
