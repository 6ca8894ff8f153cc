/*
 * Turns the user's settings and preview selection into scan jobs, and refuses scans that are too
 * small, too large or short of disk room. BuildScanJobs picks the multi-area, simple or advanced
 * build. These share one path: the selection is unzoomed, scaled to inches, stored in the job with
 * its mode, depth and resolution, and then checked. The job is filled before the checks run, so
 * after a result of 0 it holds the values of the refused scan. Each build sets basicDepth_ first
 * because the size estimate depends on it.
 */
#include "twain_source/engine/ScanJobBuilder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace k470::ds {

namespace {

constexpr int kMsgTooLarge = 83, kMsgDiskLow = 84, kMsgWidth32 = 85, kMsgWidth24 = 86, kMsgHeight24 = 87;

const char* messageText(int id) {
    switch (id) {
        case kMsgTooLarge:
            return "Image too large, please try again with a lower resolution or select a smaller scan size.";
        case kMsgDiskLow: return "Disk space is too low, can not scan!";
        case kMsgWidth32: return "Scan width is too small, please select at least 32 pixels.";
        case kMsgWidth24: return "Scan width is too small, please select at least 24 pixels.";
        case kMsgHeight24: return "Scan height is too small, please select at least 24 pixel!";
        default: return "";
    }
}

// A basic-depth host gets 24 bits where others get 16 (mode 2) or 48 (mode 4). A mode outside 0 to
// 4 falls back to 1 bit for multi-area tasks and to 24 otherwise.
int bitsOf(int mode, bool basic, bool multiArea) {
    switch (mode) {
        case 0: return 1;
        case 1: return 8;
        case 2: return basic ? 24 : 16;
        case 3: return 24;
        case 4: return basic ? 24 : 48;
        default: return multiArea ? 1 : 24;
    }
}

// Bytes per pixel for the size estimate. For modes 0 to 4 this is the depth from bitsOf divided by
// eight, so the two must change together.
double factorOf(int mode, bool basic) {
    switch (mode) {
        case 0: return 1.0 / 8.0;
        case 1: return 1.0;
        case 2: return basic ? 3.0 : 2.0;
        case 4: return basic ? 3.0 : 6.0;
        default: return 3.0;
    }
}

// The preview area of a document size when the window gives none: the size in hundredths of an inch.
PreviewRect areaFor(const JobBuildInputs& in, int sizeIndex, float w, float h) {
    if (in.sourceArea) return in.sourceArea(sizeIndex);
    return {0, 0, static_cast<int>(std::lround(w * 100.0f)), static_cast<int>(std::lround(h * 100.0f))};
}

// A zoom of zero, below zero or NaN leaves the rectangle as it is. Otherwise edges are cut towards
// zero: 101 at zoom 2 becomes 50.
PreviewRect unzoomed(const PreviewRect& r, float zoom) {
    if (!(zoom > 0.0f)) return r;
    const auto z = [zoom](int v) { return static_cast<int>(static_cast<float>(v) / zoom); };
    return {z(r.left), z(r.top), z(r.right), z(r.bottom)};
}

struct Frame {
    float left = 0, top = 0, width = 0, height = 0;
};

// Scales by proportion: in an area 850 wide that stands for 8.5 inches, a selection at 85 with
// width 425 gives left 0.85 and width 4.25. The selection must count from the area's own corner,
// as the area's left and top are not subtracted. An empty area is taken as 1 wide or high to avoid
// dividing by zero.
Frame frameOf(const PreviewRect& sel, const PreviewRect& area, float wIn, float hIn, float divisor) {
    Frame f;
    const float aw = static_cast<float>(std::max(area.Width(), 1)), ah = static_cast<float>(std::max(area.Height(), 1));
    f.left = static_cast<float>(sel.left) * wIn / aw / divisor;
    f.width = static_cast<float>(sel.Width()) * wIn / aw / divisor;
    f.top = static_cast<float>(sel.top) * hIn / ah / divisor;
    f.height = static_cast<float>(sel.Height()) * hIn / ah / divisor;
    return f;
}

// Table indexes are clamped to the entries before the custom one; a custom value is returned
// unchecked, so the callers have to limit it.
int resolutionOf(int index, int custom, bool* isCustom) {
    *isCustom = index == kCustomResolutionIndex;
    if (*isCustom) return custom;
    return kResolutionTable[std::clamp(index, 0, kCustomResolutionIndex - 1)];
}

}  // namespace

// A failed query counts as no room, so a folder that cannot be examined stops the scan instead of
// throwing.
bool FileSystemDiskSpace::HasDiskSpace(const std::filesystem::path& folder, uint64_t needed) {
    std::error_code ec;
    const std::filesystem::space_info s = std::filesystem::space(folder, ec);
    return !ec && s.available >= needed;
}

void ScanJobBuilder::message(int id) { prompt_.ShowMessage(id, messageText(id)); }

// Works on the rounded size but leaves the job alone. In mode 0 a width of 50 pixels counts as 32
// and passes, while 31 counts as 0 and fails. With an odd number of quarter turns the user sees
// the axes swapped, which is why turned selects the other message.
bool ScanJobBuilder::checkPixels(int mode, float xRes, float yRes, float w, float h, bool roundHeight, int turns,
                                 bool filmAuto) {
    const bool turned = turns == 1 || turns == 3;
    const int round = mode == 0 ? 32 : 4;
    int wp = static_cast<int>(xRes * w), hp = static_cast<int>(yRes * h);
    wp -= wp % round;
    if (roundHeight) hp -= hp % round;
    const int widthMin = mode == 0 ? 32 : 24;
    if (wp < widthMin) {
        const int widthMsg = mode == 0 ? kMsgWidth32 : kMsgWidth24;
        if (filmAuto)
            message(turned ? widthMsg : kMsgHeight24);
        else
            message(turned ? kMsgHeight24 : widthMsg);
        return false;
    }
    if (hp < 24) {
        message(turned ? kMsgWidth24 : kMsgHeight24);
        return false;
    }
    return true;
}

// Runs from the resolution limit to disk room, then the user's consent above 100 MB, then the
// fixed limit of 1.7 GB.
bool ScanJobBuilder::checkSize(const JobBuildInputs& in, int mode, float xRes, float yRes, float w, float h,
                               bool* confirmed) {
    // No resolution above the capability's maximum: the line buffers downstream are sized for it.
    if (xRes > kMaxJobResolution || yRes > kMaxJobResolution) {
        message(kMsgTooLarge);
        return false;
    }
    // Computed in double, so large scans cannot overflow an integer. For 8.5 x 11.69 inches at
    // 1200 dpi and 3 bytes a pixel it is 10200 * 3 * 14028, about 429 million bytes or 409 MB.
    const double estimate = double(xRes) * w * factorOf(mode, basicDepth_) * double(yRes) * h;
    // Converting a negative double to an unsigned integer is undefined, hence the test.
    uint64_t needed = estimate > 0 ? static_cast<uint64_t>(estimate) : 0;
    if (estimate > 100) needed += 50;
    // The scan is written where the transfer writes, so that is the volume that must have room.
    std::error_code ec;
    const std::filesystem::path folder =
        in.outputFolder.empty() ? std::filesystem::temp_directory_path(ec) : in.outputFolder;
    if (!disk_.HasDiskSpace(folder, needed)) {
        message(kMsgDiskLow);
        return false;
    }
    const double mb = estimate / 1024.0 / 1024.0;
    if (mb > 100.0 && !*confirmed && prompt_.ConfirmationWanted()) {
        if (!prompt_.ConfirmLargeScan(mb)) return false;
        *confirmed = true;
    }
    if (mb / 1024.0 > 1.7) {
        message(kMsgTooLarge);
        return false;
    }
    return true;
}

// Rereads the presets from the settings file on each call, so saved changes take effect at the
// next scan. A preset number outside 0 to 4 is clamped.
int ScanJobBuilder::BuildScanJobSimple(const JobBuildInputs& in, CScanJob& job, int preset) {
    basicDepth_ = in.basicDepthHost;
    presets_ = ReadTaskPresets(in.settingsFile, in.basicDepthHost);
    const TaskPreset& p = presets_.presets[static_cast<size_t>(std::clamp(preset, 0, 4))];
    // A preset has no custom resolution of its own: the custom entry scans at the preset default.
    const int index = p.resolutionIndex == kCustomResolutionIndex ? 4 : p.resolutionIndex;
    const int res = kResolutionTable[index];
    job.SetXResolution(static_cast<uint16_t>(res));
    job.SetYResolution(static_cast<uint16_t>(res));
    job.SetMode(static_cast<uint8_t>(p.mode));
    job.SetBitsPerPixel(static_cast<uint8_t>(bitsOf(p.mode, in.basicDepthHost, false)));
    // Line art and 1200 dpi and above are never descreened (the preset dialog clears those too).
    job.SetDescreen(p.mode == 0 || index >= 7 ? 0 : p.descreen);
    job.SetSharpen(0);
    float wIn = 8.5f, hIn = 11.69f;
    DocumentSizeInches(p.size, &wIn, &hIn);
    const PreviewRect sel = unzoomed(in.selection, in.zoom);
    Frame f = frameOf(sel, areaFor(in, p.size, wIn, hIn), wIn, hIn, 1.0f);
    // Each direction is handled alone: a selection with no width takes the full document width but
    // keeps its own top and height.
    if (sel.Width() == 0) f.left = 0, f.width = wIn;
    if (sel.Height() == 0) f.top = 0, f.height = hIn;
    job.SetLeft(f.left);
    job.SetTop(f.top);
    job.SetRight(f.left + f.width);
    job.SetBottom(f.top + f.height);
    const auto r = static_cast<float>(res);
    if (!checkPixels(p.mode, r, r, f.width, f.height, false, in.previewQuarterTurns, false)) return 0;
    bool confirmed = false;
    return checkSize(in, p.mode, r, r, f.width, f.height, &confirmed) ? 1 : 0;
}

int ScanJobBuilder::BuildScanJobAdvanced(const JobBuildInputs& in, CScanJob& job) {
    basicDepth_ = in.basicDepthHost;
    float wIn = 8.5f, hIn = 11.69f;
    const TaskSettings& t = in.task;
    DocumentSizeInches(t.sizeIndex, &wIn, &hIn);
    const PreviewRect area = areaFor(in, t.sizeIndex, wIn, hIn);
    // Without a preview the selection means nothing, so the whole document area is scanned.
    const PreviewRect sel = in.hasPreview ? unzoomed(in.selection, in.zoom) : area;
    Frame f = frameOf(sel, area, wIn, hIn, 1.0f);
    if (sel.IsZero()) f = {0, 0, wIn, hIn};
    job.SetLeft(f.left);
    job.SetTop(f.top);
    job.SetRight(f.left + f.width);
    job.SetBottom(f.top + f.height);
    job.SetMode(static_cast<uint8_t>(t.colourIndex));
    job.SetBitsPerPixel(static_cast<uint8_t>(bitsOf(t.colourIndex, in.basicDepthHost, false)));
    const int res = t.dpi;
    job.SetDescreen(t.customResolution ? 0 : t.descreen);
    job.SetSharpen(t.sharpness);
    job.SetXResolution(static_cast<uint16_t>(std::clamp(res, 0, 65535)));
    job.SetYResolution(static_cast<uint16_t>(std::clamp(res, 0, 65535)));
    // The checks get the unclamped value, so a zero or negative dpi is refused for its pixel
    // count.
    const auto r = static_cast<float>(res);
    if (!checkPixels(t.colourIndex, r, r, f.width, f.height, true, in.previewQuarterTurns, false)) return 0;
    bool confirmed = false;
    return checkSize(in, t.colourIndex, r, r, f.width, f.height, &confirmed) ? 1 : 0;
}

int ScanJobBuilder::BuildScanJobsMultiArea(const JobBuildInputs& in, CScanJob* jobs) {
    basicDepth_ = in.basicDepthHost;
    const int n = std::clamp(in.frameCount, 0, kMaxTasks);
    float wIn = 8.5f, hIn = 11.69f;
    DocumentSizeInches(in.task.sizeIndex, &wIn, &hIn);
    PreviewRect area = areaFor(in, in.task.sizeIndex, wIn, hIn);
    // Film without auto-crop is measured on a fixed strip of 90 x 360 units for 1.5 x 6 inches, so
    // 60 units make one inch.
    if (in.filmSource && !in.autoCrop) {
        wIn = 1.5f, hIn = 6.0f;
        area = {0, 0, 90, 360};
    }
    const bool filmAuto = in.filmSource && in.autoCrop;
    // Auto-cropped film rectangles are a thousand times finer: with 850 units for 8.5 inches, a
    // width of 100000 gives 1 inch.
    const float divisor = filmAuto ? 1000.0f : 1.0f;
    struct Task {
        Frame f;
        int mode = 0;
        float res = 0;
    };
    std::array<Task, kMaxTasks> t{};
    for (int i = 0; i < n; ++i) {
        CScanJob& job = jobs[i];
        const Frame f = frameOf(unzoomed(in.frameRects[i], in.zoom), area, wIn, hIn, divisor);
        job.SetTaskGeometry(i, f.width, f.height, f.left, f.left + f.width, f.top, f.top + f.height);
        const ScanTaskParams& rec = in.tasks[i];
        const bool simpleFilm = in.simpleMode && in.filmSource;
        // Both choices come out at 24 bits in bitsOf; the mode number differs by host.
        const int mode = simpleFilm ? (in.basicDepthHost ? 2 : 3) : rec.modeIndex;
        job.SetTaskMode(i, static_cast<uint8_t>(mode));
        job.SetTaskBitsPerPixel(i, static_cast<uint8_t>(bitsOf(mode, in.basicDepthHost, true)));
        job.SetTaskValue2(i, simpleFilm ? 0 : rec.sharpness);
        bool custom = false;
        const int res = resolutionOf(rec.xResIndex, rec.customDpi, &custom);
        job.SetTaskValue(i, custom ? 0 : rec.descreenIndex);
        job.SetTaskXResolution(i, static_cast<uint16_t>(std::clamp(res, 0, 65535)));
        job.SetTaskYResolution(i, static_cast<uint16_t>(std::clamp(res, 0, 65535)));
        t[i] = {f, mode, static_cast<float>(res)};
    }
    // With the batch dialog open the frames are kept after a failure; otherwise discardFrames_
    // marks them for removal.
    const auto fail = [&] {
        discardFrames_ = !in.batchDialogVisible;
        return 0;
    };
    // The pixel checks cover all frames before the first size check, so the user is not asked to
    // confirm a large scan that a later, too small frame would refuse.
    for (int i = 0; i < n; ++i) {
        const int turns = filmAuto ? in.tasks[i].quarterTurns : in.previewQuarterTurns;
        if (!checkPixels(t[i].mode, t[i].res, t[i].res, t[i].f.width, t[i].f.height, false, turns, filmAuto))
            return fail();
    }
    // Shared by the frames, so one consent covers the whole batch.
    bool confirmed = false;
    for (int i = 0; i < n; ++i)
        if (!checkSize(in, t[i].mode, t[i].res, t[i].res, t[i].f.width, t[i].f.height, &confirmed)) return fail();
    return 1;
}

// Multi-area takes precedence over simple mode, but needs at least one frame; with none, the
// single-job builds apply. discardFrames_ is cleared first so that it reflects this call alone.
int ScanJobBuilder::BuildScanJobs(const JobBuildInputs& in, CScanJob* jobs, int preset, CScanJob* curveJobs,
                                  IJobTables* tables) {
    discardFrames_ = false;
    basicDepth_ = in.basicDepthHost;
    if (in.multiTask && in.frameCount > 0) {
        if (!BuildScanJobsMultiArea(in, jobs)) return 0;
    } else if (in.simpleMode) {
        if (!BuildScanJobSimple(in, jobs[0], preset)) return 0;
    } else if (!BuildScanJobAdvanced(in, jobs[0])) {
        return 0;
    }
    // Reached only when the jobs passed their checks. A null tables pointer skips this stage.
    if (tables) {
        tables->BuildScanTables(jobs);
        tables->EmptyTableStep(jobs, curveJobs);
        tables->BuildCurveTables(jobs, curveJobs);
    }
    return 1;
}

}  // namespace k470::ds
