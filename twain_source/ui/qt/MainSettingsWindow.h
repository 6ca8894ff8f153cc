#pragma once
// The main window as the settings files see it (ISettingsWindow): the general page's model, the
// preview view's frames and orientation, the batch dialog, the adjustment panels (once attached) and
// the per-task table. The film cells belong to the film side; they are reached through the hooks
// below and read as "no cells" until the film side sets them.

#include <functional>

#include "platform/ui/MessageSink.h"
#include "twain_source/ui/SettingsFilesController.h"

namespace k470::ds {

class IMainWindowParts;
class IAdjustPages;

class MainSettingsWindow final : public ISettingsWindow {
public:
    MainSettingsWindow(IMainWindowParts& window, platform::IMessageSink& sink) : w_(window), sink_(sink) {}

    // The adjustment panels, which show the adjustment part of the window's task value (none: only
    // the general part is shown).
    void SetPanels(IAdjustPages* panels) { panels_ = panels; }

    // ---- hooks of the film side ------------------------------------------------------------------
    struct FilmHooks {
        std::function<int()> cellCount;
        std::function<int()> currentCell;
        std::function<bool()> currentCellVisible;
        std::function<void()> captureCurrentCell;
        std::function<settings::FilmCellRecord(int)> cell;
        std::function<void(int, const std::filesystem::path&)> saveImage;
        std::function<bool()> positiveFilm;
        std::function<void(bool negative)> setFilmType;
        std::function<void(bool hostMismatch)> noCells;
        std::function<void(const settings::FilmSettingsRecord&, int select)> restoreCells;
        // The source switch with its notice; without it the general page switches alone.
        std::function<void(int source)> selectSource;
    } film;
    std::function<void()> resetPanels;  // the four adjustment panels to their defaults
    // What a settings file holds of the adjustment page beyond the task value: the selected panel
    // (0 basic, 1 tone curve, 2 levels, 3 hue/saturation/lightness). Unset: the basic panel is
    // written as selected, and nothing is read back.
    struct PanelHooks {
        std::function<int()> selectedPanel;
        std::function<void(int panel)> selectPanel;
        // The panels take the form of the scan mode a file set.
        std::function<void()> modeChanged;
    } panelHooks;

    // ---- ISettingsWindow ----
    bool UiHidden() override;
    int HostFlag() override;
    bool HasPreview() override;
    bool IsFilmMode() override;
    bool IsAutoCrop() override;
    bool IsSimpleMode() override;
    bool IsPositiveFilm() override;
    int GeneralSource() override;
    int DocSizeIndex() override;
    bool IsMultiTask() override;
    int FrameCount() override;
    int CurrentTaskIndex() override;

    void PullControls() override {}  // the general page writes into its model as the user picks
    void RefreshSingleFrame() override;
    MainSettings CollectMainSettings() override;
    SimpleSettings CollectSimpleSettings() override;
    int FilmCellCount() override { return film.cellCount ? film.cellCount() : 0; }
    int CurrentFilmCell() override { return film.currentCell ? film.currentCell() : -1; }
    bool CurrentFilmCellVisible() override { return film.currentCellVisible && film.currentCellVisible(); }
    void CaptureCurrentFilmCell() override {
        if (film.captureCurrentCell) film.captureCurrentCell();
    }
    settings::FilmCellRecord FilmCell(int i) override { return film.cell ? film.cell(i) : settings::FilmCellRecord{}; }
    void SaveFilmImage(int i, const std::filesystem::path& file) override {
        if (film.saveImage) film.saveImage(i, file);
    }
    void StoreCurrentTask() override;
    settings::QprFrame Frame(int i) override;
    ui::IRect SingleFrame() override;
    void PreviewOrientation(int32_t& turns, int32_t& mirror, int32_t& flip) override;
    void CollectPages(TaskSettings& t, settings::PanelView& v) override;

    void SetQuarterTurnsZero() override;
    void SetPreviewOrientation(int turns, int mirror, int flip) override;
    void SingleFrameToView() override;
    void BeginBatchLoad() override;
    void AddLoadedFrame(int i, const settings::QprFrame& f) override;
    void EndBatchLoad() override;
    void ShowBatchDialog() override;
    void EndBatchIfVisible() override;
    void SetSingleFrame(const ui::IRect& r) override;
    void SelectSource(int source) override;
    void SetResolutionIndex(int index) override;
    void SetSizeIndex(int index) override;
    void ConfirmSizeChange(int index) override;
    void SetColourIndex(int index) override;
    void SetDescreen(int index) override;
    void SetAutoCrop(int on) override;
    void SetAutoLevel(int on) override;
    void SetCustomDpi(int dpi) override;
    void ApplyGeneralTail(const settings::PanelView& v, int m) override;
    void ApplyAdjust(const TaskSettings& t, settings::AdjustFamily family) override;
    void RefreshAfterLoad() override;
    void ReopenPage(int page) override;
    void FilmDescreenNone() override;

    void SetFilmType(bool negative) override {
        if (film.setFilmType) film.setFilmType(negative);
    }
    void NoFilmCells(bool hostMismatch) override;
    void RestoreFilmCells(const settings::FilmSettingsRecord& r, int select) override {
        if (film.restoreCells) film.restoreCells(r, select);
    }
    void SetButtonEnabled(int id, bool on) override;

    void ResetPanels() override;
    void ShowGeneralPage() override;
    void InvalidatePreview() override;
    void RerenderFromStoredPreview() override;
    void ResetCurrentTask() override;

private:
    IMainWindowParts& w_;
    platform::IMessageSink& sink_;
    IAdjustPages* panels_ = nullptr;
};

}  // namespace k470::ds
