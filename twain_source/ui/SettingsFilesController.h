#pragma once
// The main window's settings files and its reset, without widgets: SaveSessionState (the four window
// settings files), LoadFilmState (FilmSettings.dat), SaveScanSettings / LoadScanSettings (.QPR with
// header, Param.dat without), the load, save and reset buttons (10017, 10018, 10019).
//
// A file is parsed and checked whole before anything of it reaches the window, so a damaged file
// changes nothing; the window is reached through ISettingsWindow in the order the loads need, and
// the message boxes come in that order too.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ui/MessageSink.h"
#include "twain_source/ui/TaskAdjustTable.h"
#include "twain_source/ui/WindowSettings.h"
#include "twain_source/ui/settings/FilmSettingsFile.h"
#include "twain_source/ui/settings/QprFile.h"

namespace k470::ds {

// The system's file dialogs: a path, or nothing when the user cancelled.
class IFileChooser {
public:
    virtual ~IFileChooser() = default;
    virtual std::optional<std::filesystem::path> Open(const std::string& filter, const std::string& defaultSuffix) = 0;
    virtual std::optional<std::filesystem::path> Save(const std::string& filter, const std::string& defaultSuffix) = 0;
};

// What the settings files read from and write into the window.
class ISettingsWindow {
public:
    virtual ~ISettingsWindow() = default;

    // ---- state -----------------------------------------------------------------------------------
    virtual bool UiHidden() = 0;
    virtual int HostFlag() = 0;
    virtual bool HasPreview() = 0;  // the preview-done flag or a stored preview
    virtual bool IsFilmMode() = 0;
    virtual bool IsAutoCrop() = 0;  // the window's auto-crop flag
    virtual bool IsSimpleMode() = 0;
    virtual bool IsPositiveFilm() = 0;
    virtual int GeneralSource() = 0;  // the general panel's stored source index
    virtual int DocSizeIndex() = 0;
    virtual bool IsMultiTask() = 0;
    virtual int FrameCount() = 0;
    virtual int CurrentTaskIndex() = 0;  // -1 without a current frame

    // ---- saving ------------------------------------------------------------------------------------
    virtual void PullControls() = 0;        // the controls' values into the window's data
    virtual void RefreshSingleFrame() = 0;  // the single frame from the preview view
    virtual MainSettings CollectMainSettings() = 0;
    virtual SimpleSettings CollectSimpleSettings() = 0;
    virtual int FilmCellCount() = 0;
    virtual int CurrentFilmCell() = 0;
    virtual bool CurrentFilmCellVisible() = 0;
    virtual void CaptureCurrentFilmCell() = 0;  // the panels into the current cell's record
    virtual settings::FilmCellRecord FilmCell(int i) = 0;
    virtual void SaveFilmImage(int i, const std::filesystem::path& file) = 0;
    virtual void StoreCurrentTask() = 0;
    virtual settings::QprFrame Frame(int i) = 0;  // pixel rectangle and task record
    virtual ui::IRect SingleFrame() = 0;
    virtual void PreviewOrientation(int32_t& turns, int32_t& mirror, int32_t& flip) = 0;
    // The general page's choices and the adjustment panels' values of every channel into `t`; the
    // channel combo, the four panel flags and the right-hand page into `v`.
    virtual void CollectPages(TaskSettings& t, settings::PanelView& v) = 0;

    // ---- loading a scan settings record ------------------------------------------------------------
    virtual void SetQuarterTurnsZero() = 0;  // the view's recorded turns, before a header file's orientation
    virtual void SetPreviewOrientation(int turns, int mirror, int flip) = 0;
    virtual void SingleFrameToView() = 0;  // the window's single frame as the view's selection and frame
    // Batch mode for loaded frames: button 10006 pressed, multi-task, thumbnails and frames cleared,
    // zoom 1, scroll 0, rulers.
    virtual void BeginBatchLoad() = 0;
    // Frame i: rectangle and task added, task slot i, job count i + 1, the film balance in the film
    // strip, the task applied to the panels.
    virtual void AddLoadedFrame(int i, const settings::QprFrame& f) = 0;
    // Frames normalised, thumbnails redrawn with a preview, batch dialog shown, descreen in film.
    virtual void EndBatchLoad() = 0;
    virtual void ShowBatchDialog() = 0;
    virtual void EndBatchIfVisible() = 0;
    virtual void SetSingleFrame(const ui::IRect& r) = 0;  // the window's and the view's
    virtual void SelectSource(int source) = 0;            // with its notice (string 139)
    virtual void SetResolutionIndex(int index) = 0;
    virtual void SetSizeIndex(int index) = 0;
    // A loaded size other than the one the window had, with a preview: string 23 and the preview
    // deleted, rulers and units button hidden.
    virtual void ConfirmSizeChange(int index) = 0;
    virtual void SetColourIndex(int index) = 0;
    virtual void SetDescreen(int index) = 0;
    virtual void SetAutoCrop(int on) = 0;
    virtual void SetAutoLevel(int on) = 0;
    virtual void SetCustomDpi(int dpi) = 0;
    // Descreen availability, channel combo, the panel flags, curve panel by m, task preset 0, the
    // colour-style buttons.
    virtual void ApplyGeneralTail(const settings::PanelView& v, int m) = 0;
    // The adjustment part of the family into the panels (grey: channel 0 and not the threshold) and
    // the panels set for the family.
    virtual void ApplyAdjust(const TaskSettings& t, settings::AdjustFamily family) = 0;
    // The panels for the selected channel, sliders, controls; the status; the preview rendered.
    virtual void RefreshAfterLoad() = 0;
    virtual void ReopenPage(int page) = 0;
    virtual void FilmDescreenNone() = 0;

    // ---- FilmSettings.dat --------------------------------------------------------------------------
    virtual void SetFilmType(bool negative) = 0;  // negative flag, combo 10086, Scan Film enabled
    // No cells: count 0, current -1, Scan Film enabled, cells hidden; with `hostMismatch` the settings
    // and batch buttons disabled too.
    virtual void NoFilmCells(bool hostMismatch) = 0;
    // The cells rebuilt from the record (settings, orientation, task slots, images, layout, fit),
    // shown, cell `select` selected and applied to the panels.
    virtual void RestoreFilmCells(const settings::FilmSettingsRecord& r, int select) = 0;
    virtual void SetButtonEnabled(int id, bool on) = 0;

    // ---- reset -------------------------------------------------------------------------------------
    // The general panel (may discard the preview after its message), the adjustment page, the four panels.
    virtual void ResetPanels() = 0;
    virtual void ShowGeneralPage() = 0;
    virtual void InvalidatePreview() = 0;
    virtual void RerenderFromStoredPreview() = 0;
    virtual void ResetCurrentTask() = 0;
};

class SettingsFilesController {
public:
    static constexpr const char* kQprFilter = "QPR Files (*.QPR *.qpr)";
    static constexpr const char* kQprSuffix = "QPR";

    SettingsFilesController(ISettingsWindow& window, TaskAdjustTable& table, IFileChooser& chooser,
                            platform::IMessageSink& sink, std::filesystem::path modelDir);

    static std::filesystem::path MainSettingsFile(const std::filesystem::path& dir) { return dir / "MainSettings.dat"; }
    static std::filesystem::path SimpleSettingsFile(const std::filesystem::path& dir) {
        return dir / "SimpleSettings.dat";
    }
    static std::filesystem::path FilmSettingsFile(const std::filesystem::path& dir) { return dir / "FilmSettings.dat"; }
    static std::filesystem::path ParamFile(const std::filesystem::path& dir) { return dir / "Param.dat"; }
    static std::filesystem::path FilmImageFile(const std::filesystem::path& dir, int i) {
        return dir / ("FilmImage" + std::to_string(i) + ".tif");
    }

    void SaveSessionState();
    void LoadFilmState();
    // Param.dat at the window's start (no header, silent).
    bool LoadParam() { return LoadScanSettings(ParamFile(dir_), false); }

    // Empty on success, else what went wrong (the old file is kept).
    std::string SaveScanSettings(const std::filesystem::path& path, bool header);
    // True when the record was applied; a refused file changes nothing (with header: string 101).
    bool LoadScanSettings(const std::filesystem::path& path, bool header);
    // The record of the window's state as SaveScanSettings writes it.
    settings::ScanSettingsRecord CollectScanSettings();

    void OnLoadSettings();
    void OnSaveSettings();
    void OnResetSettings();

private:
    void box(uint32_t textId, platform::MsgIcon icon = platform::MsgIcon::None);
    void apply(const settings::ScanSettingsRecord& r, bool header);
    int adjustSlot();

    ISettingsWindow& win_;
    TaskAdjustTable& table_;
    IFileChooser& chooser_;
    platform::IMessageSink& sink_;
    std::filesystem::path dir_;
};

}  // namespace k470::ds
