/*
 * Moves the scan window's state to and from its settings files and the per-task adjustment table.
 * Saving gathers a record from the window and serialises it; loading parses a file into a record
 * first and only then hands it to apply, so a file that fails to parse changes nothing in the
 * window. The same record format serves the user's chosen files, written with a header, and the
 * session's Param.dat, written without one. The header flag also decides whether a load may show
 * message boxes. Film cells with automatic crop take their own path through FilmSettings.dat.
 */
#include "twain_source/ui/SettingsFilesController.h"

#include <algorithm>

#include "common/archive/CArchive.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {

using namespace settings;

namespace {

constexpr int kBatchButton = 10006;
constexpr int kSettingsButton = 10007;

void logFailure(const std::filesystem::path& file, const std::string& why) {
    DsLog("settings file " + file.filename().string() + ": " + why);
}

}  // namespace

SettingsFilesController::SettingsFilesController(ISettingsWindow& window, TaskAdjustTable& table, IFileChooser& chooser,
                                                 platform::IMessageSink& sink, std::filesystem::path modelDir)
    : win_(window), table_(table), chooser_(chooser), sink_(sink), dir_(std::move(modelDir)) {}

void SettingsFilesController::box(uint32_t textId, platform::MsgIcon icon) {
    sink_.show(LoadDsString(textId), LoadDsString(IDS_CAPTION), platform::MsgButtons::Ok, icon);
}

// ---- saving ----------------------------------------------------------------------------------------

void SettingsFilesController::SaveSessionState() {
    // A host that hid the window keeps the files of the last run that showed it.
    if (win_.UiHidden()) return;
    win_.PullControls();
    win_.RefreshSingleFrame();
    // An empty string means success. A failure is only logged, so one unwritable file does not
    // stop the others from being saved.
    auto write = [](const std::filesystem::path& file, const std::string& why) {
        if (!why.empty()) logFailure(file, why);
        return why.empty();
    };
    write(MainSettingsFile(dir_), WriteMainSettings(MainSettingsFile(dir_), win_.CollectMainSettings()));
    write(SimpleSettingsFile(dir_), WriteSimpleSettings(SimpleSettingsFile(dir_), win_.CollectSimpleSettings()));

    // At most one of FilmSettings.dat and Param.dat describes the frames. The one wanted is replaced
    // by its new content before the other goes; when its write fails both old files stay.
    const int cells = win_.FilmCellCount();
    // Both flags can be false: film mode with automatic crop and 0 cells wants neither file, and
    // both are then removed below.
    const bool wantFilm = cells > 0 && win_.GeneralSource() > 0 && win_.CurrentFilmCellVisible() && win_.IsAutoCrop();
    const bool wantParam = !(win_.IsFilmMode() && win_.IsAutoCrop());
    bool filmWritten = false, paramWritten = false;
    if (wantFilm) {
        win_.CaptureCurrentFilmCell();
        FilmSettingsRecord r;
        r.hostFlag = win_.HostFlag();
        r.current = win_.CurrentFilmCell();
        for (int i = 0; i < std::min(cells, kFilmCells); ++i) r.cells.push_back(win_.FilmCell(i));
        const auto file = FilmSettingsFile(dir_);
        filmWritten = write(file, archive::WriteArchiveFile(file, SerialiseFilmSettings(r)));
        for (int i = 0; i < int(r.cells.size()); ++i) win_.SaveFilmImage(i, FilmImageFile(dir_, i));
    }
    // No header here, so whoever reads Param.dat back must pass false to LoadScanSettings as well.
    if (wantParam) paramWritten = write(ParamFile(dir_), SaveScanSettings(ParamFile(dir_), false));
    std::error_code ignored;
    // Example: platen mode wants only Param.dat. If its write fails, paramWritten stays false and
    // an older FilmSettings.dat is kept.
    if (!wantFilm && (!wantParam || paramWritten)) std::filesystem::remove(FilmSettingsFile(dir_), ignored);
    if (!wantParam && (!wantFilm || filmWritten)) std::filesystem::remove(ParamFile(dir_), ignored);
}

ScanSettingsRecord SettingsFilesController::CollectScanSettings() {
    ScanSettingsRecord r;
    r.hostFlag = win_.HostFlag();
    // Film with automatic crop is recorded as a single task even when multi-task is on, matching
    // apply, which refuses a multi-task record in that mode.
    r.multiTask = win_.IsMultiTask() && !(win_.IsFilmMode() && win_.IsAutoCrop());
    TaskSettings& t = r.task;
    t.filmMode = win_.IsFilmMode();
    win_.PreviewOrientation(t.quarterTurns, t.mirror, t.flip);
    if (r.multiTask) {
        win_.StoreCurrentTask();
        const int n = std::clamp(win_.FrameCount(), 0, kMaxFrames);
        for (int i = 0; i < n; ++i) r.frames.push_back(win_.Frame(i));
        // With frames present the record ends here, without the general page's values. Multi-task
        // with 0 frames goes on to collect the pages, and apply reads such a record the same way.
        if (n >= 1) return r;
    } else {
        win_.RefreshSingleFrame();
        t.frame = win_.SingleFrame();
    }
    win_.CollectPages(t, r.view);
    return r;
}

// Returns the reason for a failure, or an empty string on success.
std::string SettingsFilesController::SaveScanSettings(const std::filesystem::path& path, bool header) {
    if (path.empty()) return "no file chosen";
    return archive::WriteArchiveFile(path, SerialiseQpr(CollectScanSettings(), header));
}

void SettingsFilesController::OnSaveSettings() {
    if (!win_.HasPreview()) {
        box(IDS_PREVIEW_BEFORE_SAVE, platform::MsgIcon::Information);
        return;
    }
    const auto path = chooser_.Save(kQprFilter, kQprSuffix);
    // A cancelled chooser ends the command silently.
    if (!path) return;
    const std::string why = SaveScanSettings(*path, true);
    if (!why.empty()) {
        logFailure(*path, why);
        box(IDS_SETTINGS_NOT_WRITTEN, platform::MsgIcon::Warning);
    }
}

// ---- loading ---------------------------------------------------------------------------------------

void SettingsFilesController::OnLoadSettings() {
    const auto path = chooser_.Open(kQprFilter, kQprSuffix);
    if (!path) return;
    LoadScanSettings(*path, true);
}

// True means the file was read and parsed, not that all of it was applied: apply can still refuse
// a multi-task set-up or a colour mode and return early.
bool SettingsFilesController::LoadScanSettings(const std::filesystem::path& path, bool header) {
    if (path.empty()) return false;
    const archive::ArchiveFile f = archive::ReadArchiveFile(path, 1u << 20);
    if (f.status != archive::ArchiveFile::Status::Ok) {
        // Only a real read failure is logged; any other status, such as no file to read, just
        // returns false.
        if (f.status == archive::ArchiveFile::Status::Failed) logFailure(path, f.error);
        return false;
    }
    const QprParse p = ParseQpr(f.bytes, {header, win_.HostFlag()});
    if (!p.ok()) {
        logFailure(path, p.error);
        if (header) box(IDS_FILE_NOT_COMPATIBLE);
        return false;
    }
    apply(*p.record, header);
    return true;
}

// The row of the adjustment table a load writes to: the current film cell with automatic crop,
// held within the table, otherwise row 0. A cell of -1 also gives 0.
int SettingsFilesController::adjustSlot() {
    return win_.IsFilmMode() && win_.IsAutoCrop() ? std::clamp(win_.CurrentFilmCell(), 0, kAdjustTasks - 1) : 0;
}

// The order matters: orientation, then frames, then source, since the source the window ends up
// with decides how the colour index is read. Adjustments come last, before the refresh. Each early
// return leaves the steps before it in force.
void SettingsFilesController::apply(const ScanSettingsRecord& r, bool header) {
    const bool preview = win_.HasPreview();
    const bool filmAutoCrop = win_.IsFilmMode() && win_.IsAutoCrop();
    const int sizeBefore = win_.DocSizeIndex();
    const TaskSettings& t = r.task;

    // The preview's orientation first: a multi-task file refused below still turns it.
    if (header && !preview) {
        // Without a preview the file's quarter turns are dropped and only mirror and flip are
        // taken.
        win_.SetQuarterTurnsZero();
        win_.SetPreviewOrientation(0, t.mirror, t.flip);
    } else if (!r.multiTask || (!filmAutoCrop && int(win_.IsFilmMode()) == t.filmMode)) {
        win_.SetPreviewOrientation(t.quarterTurns, t.mirror, t.flip);
    } else if (header) {
        win_.SetPreviewOrientation(0, t.mirror, t.flip);
    }
    if (!header) win_.SingleFrameToView();

    if (r.multiTask) {
        if (header && !preview) {
            box(IDS_PREVIEW_BEFORE_LOAD);
            return;
        }
        // Frames are taken only when the window and the file agree on film mode. A file without a
        // header is turned down without a message.
        if (filmAutoCrop || int(win_.IsFilmMode()) != t.filmMode) {
            if (header) box(IDS_FILE_NOT_COMPATIBLE);
            return;
        }
        win_.BeginBatchLoad();
        // No frames means the record carries the pages instead, so control falls through to the
        // general part; with frames, the loop below finishes the load.
        if (r.frames.empty()) {
            win_.ShowBatchDialog();
        } else {
            const int size = win_.DocSizeIndex();
            for (int i = 0; i < int(r.frames.size()); ++i) {
                QprFrame f = r.frames[size_t(i)];
                // The window's document size replaces the one stored with each frame.
                f.task.sizeIndex = size;
                win_.AddLoadedFrame(i, f);
            }
            win_.EndBatchLoad();
            return;
        }
    } else {
        win_.EndBatchIfVisible();
        win_.SetSingleFrame(t.frame);
    }

    // The general part.
    if (t.source != win_.GeneralSource()) win_.SelectSource(t.source);
    // The index is a position in the list of the file's source; film lists lack black and white.
    // A platen black-and-white set-up on a window that stayed on film has no mode there: the
    // general part is not applied (checked before the resolution and size change anything).
    int colour = t.colourIndex;
    // Read again because SelectSource may not have switched. A film file's colour index 0 on a
    // window still at the platen becomes 1; a platen file's index 2 on film becomes 1, and its
    // index 0 becomes -1 and is refused.
    const int stored = win_.GeneralSource();
    if (t.source > 0 && stored == 0) ++colour;
    if (t.source == 0 && stored > 0 && --colour < 0) {
        DsLog("settings file: a black-and-white set-up of the platen does not fit the film source");
        return;
    }
    const int resIndex = ResolutionIndexOf(t);
    win_.SetResolutionIndex(resIndex);
    win_.SetSizeIndex(t.sizeIndex);
    if (t.sizeIndex != sizeBefore && win_.HasPreview()) win_.ConfirmSizeChange(t.sizeIndex);
    win_.SetColourIndex(colour);
    win_.SetDescreen(t.descreen);
    win_.SetAutoCrop(t.autoCrop);
    // Film mode turns automatic level on whatever the file says.
    win_.SetAutoLevel(win_.IsFilmMode() ? 1 : t.autoLevel);
    if (resIndex == kCustomResIndex) win_.SetCustomDpi(t.customDpi);
    // Film lists start one mode later, so 1 is added to get a position that counts black and
    // white: film index 0 is passed as 1.
    win_.ApplyGeneralTail(r.view, colour + (win_.IsFilmMode() ? 1 : 0));

    // The adjustment part into the panels and the per-task table.
    const AdjustFamily family = r.Family();
    // Without an adjustment family the panels and the table keep their values.
    if (family != AdjustFamily::None) {
        win_.ApplyAdjust(t, family);
        const int slot = adjustSlot();
        if (family == AdjustFamily::BlackWhite) {
            // A single-task file sets the threshold of every row, not just the slot; a multi-task
            // one leaves the table's thresholds alone.
            if (!r.multiTask)
                for (int s = 0; s < kAdjustTasks; ++s) table_.threshold[s] = t.threshold;
        } else {
            // Grey fills channel 0 only and leaves the other three channels of the row untouched.
            const int channels = family == AdjustFamily::Grey ? 1 : 4;
            for (int c = 0; c < channels; ++c) {
                const ChannelAdjust& ch = t.channel[size_t(c)];
                table_.brightness[slot][c] = ch.brightness;
                table_.contrast[slot][c] = ch.contrast;
                table_.gamma[slot][c] = ch.gamma;
                table_.outputShadow[slot][c] = ch.outputShadow;
                table_.outputHighlight[slot][c] = ch.outputHighlight;
                table_.inputShadow[slot][c] = ch.inputShadow;
                table_.inputHighlight[slot][c] = ch.inputHighlight;
                table_.hue[slot][c] = ch.hue;
                table_.saturation[slot][c] = ch.saturation;
                table_.lightness[slot][c] = ch.lightness;
            }
        }
    }
    win_.RefreshAfterLoad();
    if (!win_.IsSimpleMode() && family != AdjustFamily::None) win_.ReopenPage(r.view.page);
    if (win_.IsFilmMode()) win_.FilmDescreenNone();
    win_.PullControls();
}

// Film mode without automatic crop has no cells to restore. Sources 1 and 3 select one film type,
// 2 and 4 the other; source 0 leaves it unchanged.
void SettingsFilesController::LoadFilmState() {
    if (win_.IsFilmMode() && !win_.IsAutoCrop()) return;
    const int s = win_.GeneralSource();
    if (s == 1 || s == 3) win_.SetFilmType(true);
    if (s == 2 || s == 4) win_.SetFilmType(false);

    const auto file = FilmSettingsFile(dir_);
    const archive::ArchiveFile f = archive::ReadArchiveFile(file, 1u << 20);
    FilmSettingsParse p;
    if (f.status == archive::ArchiveFile::Status::Ok) {
        p = ParseFilmSettings(f.bytes, {win_.HostFlag(), s != 2 && s != 4});
        // A file from another host setting is not used, and this return also skips disabling the
        // two buttons below.
        if (p.status == FilmSettingsParse::Status::HostMismatch) {
            win_.NoFilmCells(true);
            return;
        }
        if (p.status != FilmSettingsParse::Status::Ok) logFailure(file, p.error);
        // Replaced values are only logged; the cells are still restored.
        if (p.defaulted > 0) logFailure(file, std::to_string(p.defaulted) + " values out of range took their defaults");
    } else if (f.status == archive::ArchiveFile::Status::Failed) {
        logFailure(file, f.error);
    }
    // A stored current cell of -1 selects cell 0.
    if (p.status == FilmSettingsParse::Status::Ok)
        win_.RestoreFilmCells(p.record, std::max(p.record.current, 0));
    else
        win_.NoFilmCells(false);
    win_.SetButtonEnabled(kSettingsButton, false);
    win_.SetButtonEnabled(kBatchButton, false);
}

// ---- reset -----------------------------------------------------------------------------------------

void SettingsFilesController::OnResetSettings() {
    win_.ResetPanels();
    // The row to reset: the current task in multi-task mode, else 0. Film with automatic crop
    // overrides both with its current cell, and an index of -1 counts as 0.
    int t = win_.IsMultiTask() ? std::max(win_.CurrentTaskIndex(), 0) : 0;
    if (win_.IsFilmMode() && win_.IsAutoCrop()) t = std::max(win_.CurrentFilmCell(), 0);
    // An index past the table's end resets no row, while the panels are reset regardless.
    if (t < kAdjustTasks) table_.ResetTask(t, win_.IsFilmMode() && win_.IsPositiveFilm());
    win_.ShowGeneralPage();
    if (!win_.HasPreview()) {
        win_.InvalidatePreview();
        return;
    }
    // The stored preview is rendered again, so a reset needs no new scan.
    win_.RerenderFromStoredPreview();
    if (win_.IsMultiTask() && win_.FrameCount() >= 1) win_.ResetCurrentTask();
}

}  // namespace k470::ds
