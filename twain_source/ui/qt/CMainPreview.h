#pragma once
// The main scan window's Preview and Scan commands and its preview rendering: the colour matcher, the
// renderer and PreviewController over the window's preview view and images. It answers the commands'
// questions about the window from the window's state, so CMainScanDlg only forwards its buttons.

#include <QObject>

#include <functional>

#include <memory>

#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/ui/PreviewColorMatcher.h"
#include "twain_source/ui/PreviewController.h"
#include "twain_source/views/AdjustSources.h"
#include "twain_source/views/PreviewRenderer.h"

namespace k470::ds {

class IMainWindowParts;
class IScannerPresence;
class PrescanViewCore;
class PreviewStore;

// The module-wide values the commands write and read (the data source binds them to its session).
struct MainPreviewSession {
    int32_t* transferCounter;
    int32_t* driverErrorShown;
    int32_t* previewLineWidth;
    float* previewZoomValue;
};

class CMainPreview final : public QObject, public IPreviewWindow, public IUserPrompt, public IPreviewPasses {
    Q_OBJECT
public:
    CMainPreview(IMainWindowParts& window, IScannerPresence& scanner, const MainPreviewSession& session);
    ~CMainPreview() override;

    PreviewController& Commands() { return *commands_; }
    PreviewColorMatcher& Matcher() { return matcher_; }
    PreviewRenderer& Renderer() { return renderer_; }
    // The adjustment panels' table builders, run on every scan's jobs (none: the scan is untouched).
    void SetJobTables(IJobTables* tables) { jobTables_ = tables; }
    // The batch button: multi-task on with the single frame as the first frame.
    void OnBatch();
    // The snapshot of the panels a render reads (in the window's mode, or in simple or advanced mode).
    RenderInputs Inputs() { return InputsFor(IsSimpleMode()); }
    RenderInputs InputsFor(bool simpleMode);
    // The preview rendered for the mode the window is switching to.
    void RenderForMode(bool simpleMode);
    // The shown preview drawn again (after a pass changed it).
    void ShowImage();
    // The preview's own part of deleting it: the unadjusted image white, the frame and selection
    // emptied, no preview done, the contrast controls and the tool buttons off. The window's
    // DeletePreview runs it first, whoever deletes.
    void ClearPreview();
    // The basic panel's sliders and edits by the states the commands choose (the window binds it to
    // its adjustment page).
    std::function<void(const AdjustControlStates&)> basicControls;
    void SetBasicControls(const AdjustControlStates& s) override {
        if (basicControls) basicControls(s);
    }
    // The film side's scan step: the selected cells' tasks into the view (false: none selected).
    std::function<bool()> addFilmCellTasks;
    bool AddFilmCellTasks() override { return addFilmCellTasks ? addFilmCellTasks() : true; }
    // The film side's steps around the data source's film preview (the window binds them to its film
    // side): before the holder is read, and once the strip or the cells are filled.
    std::function<void()> filmPreviewStarting, filmPreviewDone;
    void FilmPreviewStarting() override;
    int FilmPreviewStarted() override;

    // ---- IPreviewWindow ----
    bool IsSimpleMode() override;
    bool IsFilmMode() override;
    bool IsAutoCropOn() override;
    int GetDocSizeIndex() override;
    int GetColorModeIndex() override;
    bool IsBasicDepthHost() override;
    int GetThreshold() override;
    bool HasPreview() override;
    image::CImageBuffer* GetWorkingPreview(int size) override;
    image::CImageBuffer* GetOriginalPreview(int size) override;
    void EnablePreviewButtons(bool on) override;
    void DisableForScan() override;
    void EnableWindow() override;
    void PrepareView() override;
    void DeletePreview() override;
    void SetPreviewDone(bool on) override { done_ = on; }
    void SetPreviewAvailable() override;
    void PreviewFailed() override;
    void ShowRulers() override;
    void DrawPreviewProgress(const image::CImageBuffer& display, int top, int bottom) override;
    void RenderPreview() override;
    void EnableAfterPreview() override;
    void SetFrameRect(const ui::IRect& r) override;
    ui::IRect GetPreviewAreaRect() override;
    void AfterPreviewFrames() override;
    void StoreCurrentTask() override;
    void CommitAreaSettings() override;
    ScanWindowModels ScanModels() override;
    IJobTables* JobTables() override { return jobTables_; }
    void DiscardFrames() override;
    void ApplyColorStyle(int style) override;

    // ---- IPreviewPasses: the adjustment page's re-render through this window's passes ----
    bool HasStoredPreview() override;
    void ApplyFilmBalance(image::CImageBuffer* image) override;
    void ApplyColorMatchAndAdjustments(image::CImageBuffer* image) override;
    void ApplyImageAdjustments(image::CImageBuffer* image) override;
    void ApplyColorModeToImage(image::CImageBuffer* image) override;
    void ShowImage(image::CImageBuffer*) override { ShowImage(); }
    int IsNegativeFilm() override;
    int IsAutoLevel() override;
    int GeneralModeSelection() override;

    // ---- IUserPrompt ----
    void ShowMessage(int id, const std::string& text) override;
    bool ConfirmationWanted() override;
    bool ConfirmLargeScan(double megabytes) override;

    // ---- what a loaded task's mode asks of the window ----
    // The style buttons and pictures for a task's colour mode: usable only in advanced mode outside
    // film, each button showing its enabled or disabled picture in every state.
    void EnableColorStyleButtons(int on);
    void UpdateAdjustControls(int withContrast) { commands_->UpdateAdjustControls(withContrast); }

private:
    PrescanViewCore& core();
    PreviewStore& store();
    void repaintView();

    IMainWindowParts& w_;
    PreviewColorMatcher matcher_;
    PreviewRenderer renderer_{matcher_};
    FileSystemDiskSpace disk_;
    ScanJobBuilder builder_{*this, disk_};
    std::unique_ptr<PreviewController> commands_;
    IJobTables* jobTables_ = nullptr;
    bool done_ = false;
};

}  // namespace k470::ds
