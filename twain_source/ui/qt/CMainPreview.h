#pragma once
// The main scan window's preview: the preview view in the window's preview area, the preview images,
// the rendering and colour matching, and the Preview and Scan commands. It answers the view's and
// the commands' questions about the window from the window's state, so CMainScanDlg only places it,
// forwards its buttons and hands the data source its frames.

#include <QObject>

#include <memory>

#include "common/ui/qt/QtScreenMetrics.h"
#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/ui/PreviewColorMatcher.h"
#include "twain_source/ui/PreviewController.h"
#include "twain_source/ui/PreviewRenderer.h"
#include "twain_source/views/PrescanViewCore.h"
#include "twain_source/views/PreviewStore.h"

namespace k470::ds {

class CMainScanDlg;
class CPrescanView;
class IScannerPresence;

// The module-wide values the preview writes and reads (the data source binds them to its session).
struct MainPreviewSession {
    int32_t* transferCounter;
    int32_t* driverErrorShown;
    int32_t* previewLineWidth;
    float* previewZoomValue;
    int32_t* multiTaskFlag;
    int32_t* frameCount;
    int32_t* basicDepthHost;
};

class CMainPreview final : public QObject,
                           public IMainDlgQuery,
                           public IMainDlgActions,
                           public IPreviewWindow,
                           public IUserPrompt,
                           public ITaskUiWindow {
    Q_OBJECT
public:
    CMainPreview(CMainScanDlg& window, IScannerPresence& scanner, const MainPreviewSession& session);
    ~CMainPreview() override;

    PrescanViewCore& Core() { return *core_; }
    CPrescanView& View() { return *view_; }
    PreviewController& Commands() { return *commands_; }
    PreviewColorMatcher& Matcher() { return matcher_; }
    PreviewRenderer& Renderer() { return renderer_; }
    // The shown preview drawn again (after a pass changed it).
    void ShowImage() { showImage(); }
    // The panels the tasks are read from and loaded into (the adjustment and general pages).
    void SetTaskUi(ITaskUi* ui);
    // The batch button: multi-task on with the single frame as the first frame.
    void OnBatch();

    // ---- IMainDlgQuery ----
    bool IsFilmMode() override;
    bool IsAutoCrop() override;
    bool IsFilmStripView() override { return IsFilmMode() && !IsAutoCrop(); }
    bool IsAutoLevel() override;
    bool HasPreview() override { return done_ || store_.IsPreviewAvailable(); }
    bool HasStoredPreview() override { return store_.IsPreviewAvailable() != 0; }
    int GetDocSizeIndex() override;
    image::CImageBuffer* GetOriginalPreview(int docSize) override;
    ui::IRect GetPreviewAreaRect() override;
    ui::IRect GetZoomedAreaRect(float, int, int) override { return GetPreviewAreaRect(); }
    ui::IRect GetSourceAreaRect() override { return {0, 0, 266, 364}; }
    int GetToolMode() override;
    IJobView* GetJobView() override { return nullptr; }

    // ---- IMainDlgActions ----
    void SetToolCursor(int, int) override {}
    void UpdateRulers() override {}
    void SyncRulerToScroll(int) override {}
    void RenderPreview() override;
    void EnableHandButton(bool on) override;
    void MoveView(const ui::IRect& r) override;
    void EnableWindows(bool on) override;

    // ---- IPreviewWindow ----
    bool IsSimpleMode() override;
    bool IsAutoCropOn() override { return IsAutoCrop(); }
    int GetColorModeIndex() override;
    bool IsBasicDepthHost() override { return *session_.basicDepthHost != 0; }
    int GetThreshold() override;
    image::CImageBuffer* GetWorkingPreview(int size) override;
    void EnablePreviewButtons(bool on) override;
    void DisableForScan() override { EnableWindows(false); }
    void EnableWindow() override { EnableWindows(true); }
    void PrepareView() override;
    void DeletePreview() override;
    void SetPreviewDone(bool on) override { done_ = on; }
    void SetPreviewAvailable() override { store_.SetPreviewAvailable(1); }
    void PreviewFailed() override;
    void ShowRulers() override {}
    void DrawPreviewProgress(const image::CImageBuffer& display, int top, int bottom) override;
    void EnableAfterPreview() override;
    void SetFrameRect(const ui::IRect& r) override;
    void AfterPreviewFrames() override;
    void StoreCurrentTask() override { core_->StoreCurrentTask(); }
    void CommitAreaSettings() override;
    JobBuildInputs GatherJobInputs() override;
    void DiscardFrames() override;

    // ---- IUserPrompt ----
    void ShowMessage(int id, const std::string& text) override;
    bool ConfirmationWanted() override;
    bool ConfirmLargeScan(double megabytes) override;

    // ---- ITaskUiWindow ----
    void EnableColorStyleButtons(int) override {}
    void UpdateAdjustControls(int) override {}

    // The snapshot of the panels a render reads.
    RenderInputs Inputs();

private:
    void showImage();

    CMainScanDlg& w_;
    MainPreviewSession session_;
    ui::QtScreenMetrics metrics_;
    PreviewStore store_;
    PreviewColorMatcher matcher_;
    PreviewRenderer renderer_{matcher_};
    FileSystemDiskSpace disk_;
    ScanJobBuilder builder_{*this, disk_};
    std::unique_ptr<PrescanViewCore> core_;
    CPrescanView* view_ = nullptr;
    std::unique_ptr<PreviewController> commands_;
    ITaskUi* taskUi_ = nullptr;
    bool done_ = false;
};

}  // namespace k470::ds
