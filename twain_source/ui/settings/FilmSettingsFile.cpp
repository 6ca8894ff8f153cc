/*
 * Reads and writes the film cells through one field list, cellWords, so both directions keep the
 * same byte order. Parsing tests the host flag, then the cell count and the remaining length, and
 * only then reads cells. Each cell is repaired right after it is read, and the repairs are counted
 * for the caller. The record is handed over only once the last cell is in.
 */
#include "twain_source/ui/settings/FilmSettingsFile.h"

#include "common/archive/CArchive.h"
#include "twain_source/ui/settings/TaskWords.h"

namespace k470::ds::settings {

namespace {

template <class IO>
void cellWords(IO& io, FilmCellRecord& c) {
    for (float& f : c.crop) io.f(f);
    io.rect(c.scanRect);
    io.i(c.flip);
    io.i(c.mirror);
    io.i(c.quarterTurns);
    io.i(c.valid);
    TaskWords(io, c.task, TaskForm::FilmCell);
}

// A rectangle of the cell's film image; anything this far out is damage, not a scan window.
bool plausibleCoord(int v) { return v >= -65536 && v <= 65536; }

int defaultBadCellFields(FilmCellRecord& c, const ScanTaskParams& taskDefaults) {
    const FilmCellRecord d;
    int n = 0;
    auto fix = [&](auto& value, const auto& dflt, Rule rule) {
        if (!rule.holds(double(value))) value = dflt, ++n;
    };
    for (int k = 0; k < 4; ++k) fix(c.crop[k], d.crop[k], F(0.0f, 1.0f));
    // The four edges stand or fall together: one implausible edge resets the whole rectangle and
    // counts as one repair.
    if (!plausibleCoord(c.scanRect.left) || !plausibleCoord(c.scanRect.top) || !plausibleCoord(c.scanRect.right) ||
        !plausibleCoord(c.scanRect.bottom))
        c.scanRect = d.scanRect, ++n;
    fix(c.flip, d.flip, R(0, 1));
    fix(c.mirror, d.mirror, R(0, 1));
    fix(c.quarterTurns, d.quarterTurns, R(0, 3));
    fix(c.valid, d.valid, R(0, 1));
    return n + DefaultBadTaskWords(c.task, taskDefaults, TaskForm::FilmCell);
}

}  // namespace

ScanTaskParams FilmCellDefaults(bool negative, bool basicDepthHost) {
    ScanTaskParams t;
    t.ResetFilmDefaults(negative, basicDepthHost);
    // The depth is derived from the mode index as the reset leaves it, so it has to come after the
    // reset.
    t.bitsPerPixel = BitsOfFilmMode(t.modeIndex, basicDepthHost);
    return t;
}

FilmSettingsParse ParseFilmSettings(std::span<const uint8_t> bytes, const FilmSettingsContext& ctx) {
    FilmSettingsParse out;
    archive::CArchive ar(bytes);
    try {
        FilmSettingsRecord r;
        r.hostFlag = ar.ReadI32();
        if (r.hostFlag != ctx.hostFlag) {
            out.status = FilmSettingsParse::Status::HostMismatch;
            out.error = "written under another host-compatibility flag";
            return out;
        }
        const int32_t n = ar.ReadI32();
        // The window has five cells; the count decides how many records follow, so one outside
        // 0..5 makes the whole file untrustworthy.
        if (n < 0 || n > kFilmCells) {
            out.error = "cell count " + std::to_string(n) + " outside 0..5";
            return out;
        }
        r.current = ar.ReadI32();
        // The sum is 64-bit so that the largest int cannot overflow. With n = 3 an index of 7
        // becomes 2; with n = 0 an index of 0 becomes -1.
        if (r.current + int64_t(1) > n) r.current = n - 1;
        // Tested before the resize, so a short file costs no cell storage: five cells need 22,280
        // bytes here. Bytes beyond the last cell are ignored.
        if (ar.Remaining() < size_t(n) * kFilmCellBytes) {
            out.error = "shorter than its " + std::to_string(n) + " cells";
            return out;
        }
        const ScanTaskParams defaults = FilmCellDefaults(ctx.negativeFilm, ctx.hostFlag != 0);
        r.cells.resize(size_t(n));
        ArchiveIn in{ar};
        for (FilmCellRecord& c : r.cells) {
            cellWords(in, c);
            out.defaulted += defaultBadCellFields(c, defaults);
        }
        out.record = std::move(r);
        out.status = FilmSettingsParse::Status::Ok;
    } catch (const archive::ArchiveError& e) {
        out.error = e.what();
    }
    return out;
}

std::vector<uint8_t> SerialiseFilmSettings(const FilmSettingsRecord& r) {
    archive::CArchive ar;
    ar.WriteI32(r.hostFlag);
    ar.WriteI32(int32_t(r.cells.size()));
    ar.WriteI32(r.current);
    ArchiveOut out{ar};
    // Each cell is copied because cellWords takes a changeable reference, which reading needs.
    for (FilmCellRecord c : r.cells) cellWords(out, c);
    return ar.Data();
}

}  // namespace k470::ds::settings
