#pragma once
// The main window's batch dialog: the dialog and its job list (CMultiScanDlg over BatchDialogModel and
// JobListModel), with the window answering both models (the preview view's tasks, the batch button,
// the status strip). The window owns one of these for its whole life; the preview view reaches the
// job list through it.

#include <memory>

#include "common/ui/IRect.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/views/JobListModel.h"

namespace k470::ds {

class IMainWindowParts;
class CMultiScanDlg;

// Where the batch column and the main window go: the column (200 x 476) stands left of the main
// window, tops aligned; when it would start left of the screen, it starts at the screen's left edge and
// the main window moves right by the difference. Top-left corners, screen coordinates.
struct BatchPlacement {
    ui::IPoint batch;
    ui::IPoint main;
};
BatchPlacement PlaceBatchColumn(ui::IPoint mainTopLeft, int screenLeft);

class MainBatchHost final : public IJobListOwner, public IBatchOwner {
public:
    MainBatchHost(IMainWindowParts& window, platform::IMessageSink& sink);
    ~MainBatchHost() override;

    JobListModel& Jobs() { return jobs_; }
    BatchDialogModel& Model() { return model_; }
    CMultiScanDlg& Dialog() { return *dlg_; }
    bool IsShown() const { return model_.IsVisible(); }

    // Button 10006: a preview is needed (s140); an open dialog stays as it is; otherwise the window is
    // centred, the thumbnails cleared, both windows placed, the dialog shown, multi-task on with the
    // first frame, and the button pressed.
    void OnBatchScan();
    // A loaded settings file with several tasks: hidden while the host hides the window, else shown
    // (placed as by the button) unless it already is.
    void ShowBatchDialog();
    // The eight thumbnails cleared and the view in multi-task mode (before loaded frames are added).
    void ResetBatchThumbnails();
    // The batch ends when its dialog is open (the preview went, simple mode, another source).
    void EndBatchIfShown();

    // ---- IJobListOwner ----
    void StoreCurrentTask() override;
    bool SelectTask(int index) override;
    void DeleteTask(int index) override;
    void ApplyTaskToUI(int index, int redraw) override;
    void RepaintPreview() override;
    void UpdateStatus() override;
    ScanTaskParams GetTask(int index) override;
    void ShowJobInfo(const std::string& text, ui::IPoint at) override;
    void EndBatch() override { model_.EndBatch(); }

    // ---- IBatchOwner ----
    bool IsFilmMode() override;
    int GetFrameCount() override;
    bool AddDefaultFrame() override;
    void ClearFrameLists() override;
    void SwitchMultiTask(int on) override;
    void RepaintStatus() override { UpdateStatus(); }
    void ReleaseBatchButton() override;
    void EnableWindows(bool on) override;
    void SetDialogVisible(bool on) override;

private:
    void clearThumbnails();
    void placeAndShow();

    IMainWindowParts& w_;
    platform::IMessageSink& sink_;
    JobListModel jobs_;
    BatchDialogModel model_;
    std::unique_ptr<CMultiScanDlg> dlg_;
};

}  // namespace k470::ds
