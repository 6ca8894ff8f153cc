#pragma once
// The scan settings record: a user's .QPR file (with two header strings) and the window's Param.dat
// (without). Sections in order:
//   header      "Velkaro K470", "Ver2.0" (.QPR only, 20 bytes);
//   common      host flag, multi-task, film mode, quarter turns, mirror, flip;
//   frames      multi-task: n (0..8) and n frame records of 4,404 bytes (rectangle top, bottom, left,
//               right, then the task words in frame form); with n >= 1 the file ends there;
//   single      otherwise the single frame (left, top, right, bottom);
//   general     13 ints: source, resolution, size, colour mode, descreen, auto crop, auto level,
//               custom dpi, adjustment channel, four selected-panel flags;
//   adjustment  by m = colour mode + film mode: black and white 8 bytes, grey 1,108, colour 4,360;
//               any other m: nothing.
// parse() reads the whole record and checks every value against its table before the caller
// applies anything, so a damaged or crafted file is refused as a whole.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/ui/IRect.h"
#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/engine/TaskSettings.h"

namespace k470::ds::settings {

inline constexpr char kQprTitle[] = "Velkaro K470";
inline constexpr char kQprVersion[] = "Ver2.0";
inline constexpr int kMaxFrames = 8;
inline constexpr size_t kQprMinBytes = 50;
inline constexpr size_t kQprFrameBytes = 4404;
// Header strings are compared with the two above; a longer one is refused before it is allocated.
inline constexpr size_t kQprHeaderStringMax = 64;

enum class AdjustFamily { None, BlackWhite, Grey, Colour };

// What the record keeps of the window beside the task: the channel combo, which of the four panels
// is selected (basic, tone curve, levels, hue/saturation/lightness) and the right-hand page.
struct PanelView {
    int32_t channel = 0;
    int32_t selected[4] = {1, 0, 0, 0};
    int32_t page = 0;  // 0 general, 1 image adjustment, 2 about
};

struct QprFrame {
    ui::IRect rect;       // preview pixels
    ScanTaskParams task;  // sizeIndex is not stored
};

struct ScanSettingsRecord {
    int32_t hostFlag = 0, multiTask = 0;
    std::vector<QprFrame> frames;  // multi-task only
    // The task: its film mode and orientation always; its single frame without multi-task; its
    // general choices and the adjustment part of its family when the record has them.
    TaskSettings task;
    PanelView view;
    // A multi-task record with frames ends after them; the others carry the general part and an
    // adjustment part of the family m names.
    bool HasGeneral() const { return !multiTask || frames.empty(); }
    AdjustFamily Family() const;
};

// The adjustment family of m = colour mode index (+1 in film mode).
AdjustFamily FamilyOf(int m, bool hostFlag);
// Asked while a record is read, before its fields are checked: an index from a damaged file may be any
// number, and one outside every mode is -1 (no family).
inline int ModeOf(const ScanSettingsRecord& r) {
    const int64_t m = int64_t(r.task.colourIndex) + (r.task.filmMode ? 1 : 0);
    return m < 0 || m > 255 ? -1 : int(m);
}

struct QprContext {
    bool header = true;      // .QPR: header strings and size check; Param.dat: none
    int32_t hostFlag = 0;    // the data source's host-compatibility flag now
    int previewWidth = 266;  // frames lie in the preview area at zoom 1
    int previewHeight = 364;
};

struct QprParse {
    enum class Status { Ok, TooShort, BadHeader, HostMismatch, BadCount, Truncated, OutOfRange };
    Status status = Status::Truncated;
    std::optional<ScanSettingsRecord> record;
    std::string error;  // which field, for the log
    bool ok() const { return status == Status::Ok; }
};

QprParse ParseQpr(std::span<const uint8_t> bytes, const QprContext& ctx);
// The first field of the record that breaks its rule, or empty (parse runs it; writers may too).
std::string FirstBadQprField(const ScanSettingsRecord& r, const QprContext& ctx);
std::vector<uint8_t> SerialiseQpr(const ScanSettingsRecord& r, bool header);

}  // namespace k470::ds::settings
