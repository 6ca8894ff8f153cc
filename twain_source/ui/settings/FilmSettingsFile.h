#pragma once
// FilmSettings.dat: the film frame cells of a film strip cut into frames, beside the data source.
//   int host flag at writing, int cell count n (0..5), int current cell, then n cell records of
//   4,456 bytes: 4 float crop fractions, the scan rectangle, flip, mirror, quarter turns, the valid
//   flag and the cell's task words (TaskWords.h, film cell form).
// A window settings file: parse() refuses a short file or a count outside 0..5 as a whole (the caller
// goes on with no cells), and a field out of range takes its default.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/ui/IRect.h"
#include "twain_source/engine/ScanTaskParams.h"

namespace k470::ds::settings {

inline constexpr int kFilmCells = 5;
inline constexpr size_t kFilmSettingsHeadBytes = 12;
inline constexpr size_t kFilmCellBytes = 4456;

struct FilmCellRecord {
    float crop[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // left, top, right, bottom: fractions of the cell's image
    ui::IRect scanRect;
    int32_t flip = 0, mirror = 0, quarterTurns = 0;
    int32_t valid = 0;
    ScanTaskParams task;
};

struct FilmSettingsRecord {
    int32_t hostFlag = 0;
    // The count is cells.size(). Read clamped down to count - 1 as the window clamps it; a negative
    // index stays as read (the window selects cell 0 for it).
    int32_t current = -1;
    std::vector<FilmCellRecord> cells;
};

struct FilmSettingsContext {
    int32_t hostFlag = 0;      // the data source's host-compatibility flag now
    bool negativeFilm = true;  // which film defaults a field out of range takes
};

struct FilmSettingsParse {
    enum class Status { Ok, HostMismatch, Malformed };
    Status status = Status::Malformed;
    FilmSettingsRecord record;  // Ok only
    int defaulted = 0;          // fields out of range that took their default
    std::string error;          // why, for the log
};

FilmSettingsParse ParseFilmSettings(std::span<const uint8_t> bytes, const FilmSettingsContext& ctx);
std::vector<uint8_t> SerialiseFilmSettings(const FilmSettingsRecord& r);

// The film defaults of a cell's task record.
ScanTaskParams FilmCellDefaults(bool negative, bool basicDepthHost);

}  // namespace k470::ds::settings
