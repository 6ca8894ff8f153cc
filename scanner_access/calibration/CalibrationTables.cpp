/*
 * Holds the fixed calibration data as compile-time tables and hands out rows of it through small
 * accessors. A caller gives a row number, and for some tables also a table choice, timing mode or
 * channel; the accessor folds these into an index and reads through row(), which answers row 0 for
 * a row out of range. Most accessors return references into constant data that lives as long as
 * the program. Nothing is computed from device state, so calls may come in any order.
 */
#include "scanner_access/calibration/CalibrationTables.h"

#include <cstddef>

namespace k470::velkaro::caltables {

namespace {

// An index past the end gives row 0 and no error. In many tables row 0 is all zeros, but in
// others, such as the converter types and the throughputs, it holds ordinary values, so a wrong
// index can look like a valid result.
template <typename T, std::size_t N>
const T& row(const std::array<T, N>& table, uint32_t r) {
    return table[r < N ? r : 0];
}

constexpr std::array<LampRow, 12> kReflectiveLamp = {{
    {0xFF, 0xFF, 1.5f, 0.0f},
    {0x40, 0xFF, 3.2f, 5.0f},
    {0xA0, 0xD0, 2.2f, 10.0f},
    {0xFF, 0xFF, 9.0f, 4.0f},
    {0xFF, 0xFF, 5.8f, 4.5f},
    {0xFF, 0xFF, 5.8f, 6.0f},
    {0xFF, 0xFF, 4.0f, 6.0f},
    {0xFF, 0xFF, 5.8f, 12.8f},
    {0xFF, 0xFF, 5.8f, 12.8f},
    {0xFF, 0xFF, 5.8f, 12.8f},
    {0xFF, 0xFF, 17.0f, 16.0f},
    {0xFF, 0xFF, 17.0f, 16.0f},
}};
// Rows 10 and 11 are all zero and rows 0, 8 and 9 have zeros in the last two columns. These are in
// range, so a caller receives the zeros themselves and not the row 0 fallback.
constexpr std::array<LampRow, 12> kTransparencyLamp = {{
    {0xFF, 0xFF, 0.0f, 0.0f},
    {0x80, 0xFF, 14.0f, 18.0f},
    {0x80, 0xFF, 2.2f, 10.0f},
    {0xA0, 0xD0, 6.5f, 10.0f},
    {0x80, 0xB0, 4.8f, 10.0f},
    {0xFF, 0xFF, 14.0f, 14.0f},
    {0xFF, 0xFF, 16.0f, 12.8f},
    {0xFF, 0xFF, 12.0f, 12.8f},
    {0xFF, 0xFF, 0.0f, 0.0f},
    {0xFF, 0xFF, 0.0f, 0.0f},
    {0x00, 0x00, 0.0f, 0.0f},
    {0x00, 0x00, 0.0f, 0.0f},
}};

// Second targets of row 8 are the project's own: 0, so the digital boost is 1.
constexpr std::array<std::array<float, 6>, 12> kReflectiveWhite = {{
    {121, 132, 126, 0, 0, 0},
    {250, 248, 245, 0, 0, 0},
    {250, 248, 245, 0, 0, 0},
    {250, 248, 245, 0, 0, 0},
    {243, 241, 233, 0, 0, 0},
    {243, 241, 233, 0, 0, 0},
    {0, 0, 0, 0, 0, 0},
    {250, 248, 240, 0, 0, 0},
    {273, 271, 266, 0, 0, 0},
    {250, 248, 246, 0, 0, 0},
    {250, 248, 246, 0, 0, 0},
    {250, 248, 246, 0, 0, 0},
}};
// [table][timing mode x 10 + unit row]; values not given are the project's own (240 as rows 2, 6, 7).
constexpr std::array<std::array<std::array<float, 6>, 20>, 2> kTransparencyWhite = {{
    {{{0, 0, 0, 0, 0, 0},       {84, 84, 74, 0, 0, 0},    {240, 240, 240, 0, 0, 0}, {94, 95, 86, 0, 0, 0},
      {102, 103, 93, 0, 0, 0},  {82, 83, 72, 0, 0, 0},    {240, 240, 240, 0, 0, 0}, {240, 240, 240, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0},       {84, 84, 74, 0, 0, 0},
      {240, 240, 240, 0, 0, 0}, {94, 95, 86, 0, 0, 0},    {102, 103, 93, 0, 0, 0},  {82, 83, 72, 0, 0, 0},
      {240, 240, 240, 0, 0, 0}, {240, 240, 240, 0, 0, 0}, {0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0}}},
    {{{0, 0, 0, 0, 0, 0},       {76, 94, 97, 0, 0, 0},    {240, 240, 240, 0, 0, 0}, {199, 210, 211, 0, 0, 0},
      {106, 135, 94, 0, 0, 0},  {77, 96, 89, 0, 0, 0},    {240, 240, 240, 0, 0, 0}, {240, 240, 240, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0},       {76, 94, 97, 0, 0, 0},
      {240, 240, 240, 0, 0, 0}, {199, 210, 211, 0, 0, 0}, {106, 135, 94, 0, 0, 0},  {77, 96, 89, 0, 0, 0},
      {240, 240, 240, 0, 0, 0}, {240, 240, 240, 0, 0, 0}, {0, 0, 0, 0, 0, 0},       {0, 0, 0, 0, 0, 0}}},
}};

// Empty braces give three zeros; only rows 0 and 6 hold values.
constexpr std::array<std::array<float, 3>, 12> kChannelExposure = {{
    {0.85f, 0.65f, 0.65f},
    {},
    {},
    {},
    {},
    {},
    {6.0f, 6.0f, 6.0f},
    {},
    {},
    {},
    {},
    {},
}};

// Rows other than 1, 6, 10 and 11 are the project's own data. The K470 (row 8): 4.0 ms for 50-300 dpi
// (merge 4), 6.0 ms for 400 and 600 dpi (merge 2), 8.0 ms from 800 dpi on (merge 1).
constexpr std::array<float, 14> kK470Exposure = {4, 4, 4, 4, 4, 4, 6, 6, 8, 8, 8, 8, 8, 8};
// Columns follow the resolution index, so in a row using kK470Exposure index 5 gives 4 ms and
// index 6 gives 6 ms. Seven rows (2 to 5 and 7 to 9) share that array, and an edit to it changes
// them all. The other filled rows have 0 at some resolutions, so a result needs checking before it
// is used as a time.
constexpr std::array<std::array<float, 14>, 12> kReflectiveExposure = {{
    {},
    {1.6f, 1.6f, 1.6f, 1.6f, 1.6f, 1.56f, 3.2f, 3.2f, 9.6f, 9.6f, 0, 11, 0, 0},
    kK470Exposure,
    kK470Exposure,
    kK470Exposure,
    kK470Exposure,
    {4, 4, 4, 4, 8, 8, 8, 16, 0, 32, 0, 0, 0, 0},
    kK470Exposure,
    kK470Exposure,
    kK470Exposure,
    {6.4f, 0, 0, 6, 6, 0, 6, 6, 7.5f, 11.25f, 15, 0, 15, 0},
    {6.4f, 0, 0, 6, 6, 0, 6, 6, 7.5f, 11.25f, 15, 0, 15, 0},
}};
// Used for unit rows 2 to 7 in both film tables, more than the name says, so a change here reaches
// twelve rows. Columns 1, 3, 10 and 12 are 0.
constexpr std::array<float, 14> kFilmRow234 = {2.12f, 0,      1.1f,   0, 2.2f,   1.06f, 2.12f,
                                               2.12f, 11.25f, 11.25f, 0, 11.25f, 0,     22.5f};
// Ordered [table][unit row][column]. Only unit row 1 differs between the two tables, for example
// 1.38 against 1.6 in column 0; rows 0, 8 and 9 are all zero.
constexpr std::array<std::array<std::array<float, 14>, 10>, 2> kTransparencyExposure = {{
    {{{},
      {1.38f, 2.75f, 2.75f, 2.75f, 2.75f, 2.75f, 2.75f, 2.75f, 11.52f, 11.52f, 0, 11.52f, 0, 0},
      kFilmRow234,
      kFilmRow234,
      kFilmRow234,
      kFilmRow234,
      kFilmRow234,
      kFilmRow234,
      {},
      {}}},
    {{{},
      {1.6f, 3.2f, 3.2f, 3.2f, 3.2f, 3.2f, 3.2f, 3.2f, 12.8f, 12.8f, 0, 12.8f, 0, 0},
      kFilmRow234,
      kFilmRow234,
      kFilmRow234,
      kFilmRow234,
      kFilmRow234,
      kFilmRow234,
      {},
      {}}},
}};

// The report reads its clamp, offset and gain bit counts from these rows to print the code ranges,
// so a wrong row also shows wrong limits there. An unknown type is treated as type 0.
constexpr std::array<AfeType, 7> kAfeTypes = {{
    {3000, 204, 4, 8, 6},
    {3000, 204, 4, 8, 5},
    {2400, 200, 2, 7, 4},
    {2400, 200, 2, 7, 4},
    {3000, 204, 4, 5, 5},
    {3000, 204, 4, 8, 8},
    {3000, 520, 4, 8, 8},
}};

// Row 0 is all zeros, so an unknown row yields zero presets, not a working default.
constexpr std::array<AfePreset, 12> kAfePresets = {{
    {0, 0, 0},
    {255, 15, 144},
    {255, 15, 144},
    {255, 15, 154},
    {255, 2, 2},
    {255, 2, 8},
    {1, 15, 2},
    {255, 2, 2},
    {255, 2, 160},
    {255, 2, 160},
    {255, 15, 80},
    {255, 15, 80},
}};

// Offsets can be negative. Rows 0 and 6 are all zero, and row 3 fills only its second and third
// columns.
constexpr std::array<ReferenceMarkRow, 12> kReferenceMarks = {{
    {0, 0, 0, 0, 0},
    {-4.5f, 6.0f, 6.1f, 2.0f, 6.2f},
    {-4.0f, 8.0f, 6.1f, 2.0f, 7.5f},
    {0, 10.0f, 6.1f, 0, 0},
    {-3.0f, 5.5f, 6.1f, 0.9f, 10.0f},
    {-3.0f, 5.5f, 6.1f, 1.0f, 9.3f},
    {0, 0, 0, 0, 0},
    {-3.0f, 6.5f, 6.1f, 1.8f, 8.0f},
    {-5.0f, 9.0f, 6.1f, 1.6f, 6.9f},
    {-5.0f, 9.0f, 6.1f, 2.1f, 7.1f},
    {-3.0f, 8.0f, 6.1f, 1.8f, 9.0f},
    {-3.0f, 8.0f, 6.1f, 1.8f, 9.0f},
}};

// Ten rows, numbered like the other unit row tables; rows 0, 8 and 9 are all zero.
constexpr std::array<LightBoxRow, 10> kLightBoxes = {{
    {0, 0, 0, 0, 0, 0},
    {44, 47, -10.0f, 15, 3.0f, 26.0f},
    {200, 13, -6.1f, 10, 3.0f, 14.0f},
    {42, 25, -6.1f, 9, 3.2f, 10.0f},
    {200, 12, -6.1f, 10, 3.0f, 15.0f},
    {44, 62, -10.0f, 15, 3.0f, 26.0f},
    {44, 33, -10.0f, 15, 2.9f, 11.5f},
    {70, 21, -7.6f, 10, 2.6f, 10.0f},
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0},
}};
// Runs parallel to kLightBoxes, with zeros in the same rows 0, 8 and 9; keep the two in step when
// adding a row.
constexpr std::array<float, 10> kLightBoxStrip = {0, 6.1f, 4.1f, 4.1f, 4.1f, 6.1f, 6.1f, 5.1f, 0, 0};

// [unit row][timing mode][channel]
constexpr std::array<std::array<std::array<int16_t, 3>, 2>, 10> kDarkTargets = {{
    {{{0, 0, 0}, {0, 0, 0}}},
    {{{-4, 9, 5}, {-6, 10, 7}}},
    {{{-4, 9, 5}, {-6, 10, 7}}},
    {{{-16, 4, 4}, {-12, 4, 6}}},
    {{{-4, 9, 5}, {-6, 10, 7}}},
    {{{-8, 10, 9}, {0, 0, 0}}},
    {{{-11, 1, 1}, {0, 0, 0}}},
    {{{-11, 1, 1}, {0, 0, 0}}},
    {{{0, 0, 0}, {0, 0, 0}}},
    {{{0, 0, 0}, {0, 0, 0}}},
}};

// The first column is 0 in rows 0, 6 and 9, yet row 9 still has 16 in the second, so one column
// being filled says nothing about the other.
constexpr std::array<LineTimeRow, 12> kLineTimes = {{
    {0, 0},
    {30000000, 15},
    {48000000, 18},
    {48000000, 18},
    {30000000, 15},
    {30000000, 15},
    {0, 0},
    {30000000, 15},
    {40000000, 16},
    {0, 16},
    {48000000, 18},
    {48000000, 18},
}};

// Ordered [unit row][timing mode][channel]. Rows with no factors of their own hold 1 and not 0,
// which leaves a multiplied time unchanged; this covers row 0, the fallback. Rows 5 to 7 have
// their own factors only in mode 0.
constexpr std::array<std::array<std::array<float, 3>, 2>, 10> kFilmShutter = {{
    {{{1, 1, 1}, {1, 1, 1}}},
    {{{2, 3, 5}, {2, 3, 5}}},
    {{{1, 1.4f, 3}, {1, 1.4f, 3}}},
    {{{1, 1.8f, 2.3f}, {1, 1.7f, 3}}},
    {{{1, 1.4f, 3}, {1, 1.4f, 3}}},
    {{{2, 3, 5}, {1, 1, 1}}},
    {{{1, 2.1f, 4}, {1, 1, 1}}},
    {{{1, 1, 2}, {1, 1, 1}}},
    {{{1, 1, 1}, {1, 1, 1}}},
    {{{1, 1, 1}, {1, 1, 1}}},
}};

// The values never rise along the index, from 1.5 down to 0.2. An index past 13 falls back to
// entry 0 and so gets the widest delta, not the narrowest.
constexpr std::array<float, 14> kStableDelta = {1.5f, 1.5f, 1.2f, 1.0f, 0.8f, 0.6f, 0.5f,
                                                0.4f, 0.3f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
// An index past 13 gets entry 0, the smallest count, here 12 and in kBrightLines 24. At each index
// the bright count is at least one and a half times the dark one.
constexpr std::array<uint8_t, 14> kDarkLines = {12, 12, 16, 16, 16, 20, 20, 24, 24, 32, 32, 32, 32, 32};
constexpr std::array<uint8_t, 14> kBrightLines = {24, 24, 36, 36, 36, 48, 48, 48, 48, 48, 48, 48, 48, 48};

}  // namespace

const LampRow& reflectiveLamp(uint32_t r) { return row(kReflectiveLamp, r); }
const LampRow& transparencyLamp(uint32_t r) { return row(kTransparencyLamp, r); }
// The first three values are the channel targets, the last three the second targets. Row 8 goes
// above 255 (273, 271, 266), so these must not be stored in 8 bits.
const std::array<float, 6>& reflectiveTargetWhite(uint32_t r) { return row(kReflectiveWhite, r); }
const std::array<float, 6>& transparencyTargetWhite(bool second, uint32_t mode, uint32_t unit) {
    // Each timing mode has a block of ten rows: mode 1 with unit 3 reads row 13. The unit is
    // limited before the 10 is added; otherwise unit 12 in mode 0 would land on unit 2 of the
    // other mode. Any mode other than 0 counts as 1.
    return row(kTransparencyWhite[second ? 1 : 0], (mode ? 10 : 0) + (unit < 10 ? unit : 0));
}
const std::array<float, 3>& channelExposureRow(uint32_t r) { return row(kChannelExposure, r); }
const std::array<float, 14>& reflectiveExposure(uint32_t r) { return row(kReflectiveExposure, r); }
const std::array<float, 14>& transparencyExposure(bool second, uint32_t unit) {
    return row(kTransparencyExposure[second ? 1 : 0], unit);
}
const AfeType& afeType(uint32_t t) { return row(kAfeTypes, t); }
const AfePreset& afePreset(uint32_t r) { return row(kAfePresets, r); }
const ReferenceMarkRow& referenceMark(uint32_t r) { return row(kReferenceMarks, r); }
const LightBoxRow& lightBox(uint32_t r) { return row(kLightBoxes, r); }
float lightBoxStripLength(uint32_t r) { return row(kLightBoxStrip, r); }
// The unit falls back to row 0, but c is not checked and must be 0 to 2. Targets are signed: unit
// 3, mode 1, channel 0 gives -12.
int16_t darkTarget(uint32_t unit, uint32_t mode, int c) { return row(kDarkTargets, unit)[mode ? 1 : 0][c]; }
LineTimeRow lineTime(uint32_t r) { return row(kLineTimes, r); }
// Index 1, which the report prints as USB-1.X, has by far the lowest value. An unknown index gets
// entry 0, the highest.
uint32_t interfaceThroughput(uint32_t i) {
    constexpr std::array<uint32_t, 3> kThroughput = {9216000, 716800, 7372800};
    // The table is local, so the reference from row() must not leave the function; returning by
    // value copies the number in time.
    return row(kThroughput, i);
}
// The reference covers all three channels of one mode; a nonzero mode selects the second set.
const std::array<float, 3>& filmShutterFactors(uint32_t unit, uint32_t mode) {
    return row(kFilmShutter, unit)[mode ? 1 : 0];
}
float warmUpStableDelta(uint32_t i) { return row(kStableDelta, i); }
uint32_t darkProfileLines(uint32_t i) { return row(kDarkLines, i); }
uint32_t brightProfileLines(uint32_t i) { return row(kBrightLines, i); }

}  // namespace k470::velkaro::caltables
