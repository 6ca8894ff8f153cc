#pragma once
// The settings of one scan task: one frame of the preview, the single frame of an ordinary scan or
// one film frame cell. A flat record of 32-bit words copied by value; the settings files and the
// scan tables name its fields by word position, so the layout below is fixed and checked.
//
// The three film balance curves of a task are not in the record: a copied record would otherwise
// carry pointers into a frame list that may have changed since. They travel beside it
// (TaskBalanceRefs), set by the owner of the curves right before a scan reads them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "twain_source/engine/AdjustValues.h"

namespace k470::image {
class CLookupTable;
}

namespace k470::ds {

struct CurvePoint {
    int32_t x, y;
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

// Resolution list entry that stands for the custom resolution.
inline constexpr int kCustomResIndex = 10;

struct ScanTaskParams {
    int32_t source;         // 0 platen, 1 negative film, 2 positive film
    int32_t modeIndex;      // colour mode (view: system index; film cells: film list position)
    int32_t bitsPerPixel;   // 1, 8, 16, 24 or 48
    int32_t xResIndex;      // resolution list index, kCustomResIndex = customDpi
    int32_t yResIndex;      // always equal to xResIndex
    int32_t sizeIndex;      // 0 A4, 1 B5, 2 Letter
    int32_t descreenIndex;  // 0 none, 1 175 lpi, 2 135 lpi, 3 85 lpi
    int32_t sharpness;      // 0 none, 1 sharpen, 2 strong
    int32_t customDpi;      // with xResIndex == kCustomResIndex, else 0
    int32_t autoCrop;
    int32_t autoLevel;
    int32_t curves[4][256];
    CurvePoint curvePoint1[4];
    CurvePoint curvePoint2[4];
    AdjustValues adjust;
    int32_t flip;
    int32_t mirror;
    int32_t quarterTurns;
    int32_t frameRect[4];  // not used
    float frameGains[3];   // film colour balance, red, green, blue
    uint8_t negativeFilm;  // only the first byte of its word is written
    uint8_t negativeFilmPad[3];
    int32_t taskIndex;  // position in the task list (film cells: the cell's frame index)
    // The words that once held the balance curves; always 0 (see TaskBalanceRefs).
    int32_t reservedBalance[3];

    // Every word zero: a record never reaches a scan with undefined words in it.
    ScanTaskParams() { std::memset(static_cast<void*>(this), 0, sizeof(ScanTaskParams)); }

    // The values of a task reset. The host flag limits the modes to black and white, grey 8 and colour 24.
    void ResetTaskDefaults(bool basicDepthHost = false);
    // The values of a film frame reset; fields it does not name keep their values.
    void ResetFilmDefaults(bool negative, bool basicDepthHost = false);
};

// The balance curves a scan of the task uses (red, green, blue); borrowed from the frame list or the
// film cell that owns them.
struct TaskBalanceRefs {
    std::array<const image::CLookupTable*, 3> curves{};
};

static_assert(std::is_trivially_copyable_v<ScanTaskParams>);
static_assert(sizeof(ScanTaskParams) == 1120 * 4);
static_assert(offsetof(ScanTaskParams, curves) == 11 * 4);
static_assert(offsetof(ScanTaskParams, curvePoint1) == 1035 * 4);
static_assert(offsetof(ScanTaskParams, adjust) == 1051 * 4);
static_assert(offsetof(ScanTaskParams, adjust) + offsetof(AdjustValues, threshold) == 1091 * 4);
static_assert(offsetof(ScanTaskParams, adjust) + offsetof(AdjustValues, adjusted) == 1097 * 4);
static_assert(offsetof(ScanTaskParams, adjust) + offsetof(AdjustValues, fitted) == 1099 * 4);
static_assert(offsetof(ScanTaskParams, flip) == 1105 * 4);
static_assert(offsetof(ScanTaskParams, frameGains) == 1112 * 4);
static_assert(offsetof(ScanTaskParams, negativeFilm) == 1115 * 4);
static_assert(offsetof(ScanTaskParams, taskIndex) == 1116 * 4);

// Bits per pixel of a mode index: the view's system index, or a film cell's list position.
int BitsOfViewMode(int modeIndex, bool basicDepthHost);
int BitsOfFilmMode(int filmListPos, bool basicDepthHost);

}  // namespace k470::ds
