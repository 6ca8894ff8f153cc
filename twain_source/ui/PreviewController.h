#pragma once
// The preview and Scan commands of the main scan window without widgets. A preview scans the whole
// document size at 50 dpi through the data source's callback, copies each line into the unadjusted
// and the shown preview, draws the shown one every 20 lines, then renders it with the panels,
// places the automatic crop, writes Preview.bmp and gives the window back. Scan turns the window's
// state into jobs with the scan-job builder and hands them to the data source.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/ui/IRect.h"
#include "platform/clock/Clock.h"
#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/ui/DsCallback.h"
#include "twain_source/ui/ScanJobInputs.h"

namespace k470::image {
class CImageBuffer;
}

namespace k470::ds {

class IScannerPresence;

// The module-wide values the commands write or read.
struct PreviewSessionRefs {
    int32_t& transferCounter;   // set to 0 before a hand-over
    int32_t& driverErrorShown;  // the engine showed a driver error
    int32_t& previewLineWidth;  // the running preview's pixel width
    float& previewZoomValue;    // 1.0 at the start of a preview
};

// The basic panel's controls a colour mode offers: each value on, off, or left as it is (none).
struct AdjustControlStates {
    std::optional<bool> brightness, contrast, gamma, threshold;
    bool operator==(const AdjustControlStates&) const = default;
};

// What the commands do to the window around them. The window implements it; tests record it.
class IPreviewWindow {
public:
    virtual ~IPreviewWindow() = default;
    // State.
    virtual bool IsSimpleMode() = 0;
    virtual bool IsFilmMode() = 0;
    virtual bool IsAutoCropOn() = 0;  // the general page's automatic crop
    virtual int GetDocSizeIndex() = 0;
    virtual int GetColorModeIndex() = 0;
    virtual bool IsBasicDepthHost() = 0;
    virtual int GetThreshold() = 0;
    virtual bool HasPreview() = 0;  // a stored or a scanned preview
    // The unadjusted and the shown preview of a document size.
    virtual image::CImageBuffer* GetWorkingPreview(int size) = 0;
    virtual image::CImageBuffer* GetOriginalPreview(int size) = 0;
    // The preview buttons (10016 in simple mode; 10014 and Scan 10015 in advanced mode).
    virtual void EnablePreviewButtons(bool on) = 0;
    // The dialog and a visible batch dialog.
    virtual void DisableForScan() = 0;
    virtual void EnableWindow() = 0;
    // Before the scan: the view at zoom 1 in the scanner's orientation, the current task stored, the
    // scroll at the origin and the frame emptied.
    virtual void PrepareView() = 0;
    virtual void DeletePreview() = 0;
    virtual void SetPreviewDone(bool on) = 0;
    virtual void SetPreviewAvailable() = 0;  // the store's flag
    // The scan did not start: no preview, the contrast controls off, frames removed, multi-task off.
    virtual void PreviewFailed() = 0;
    virtual void ShowRulers() = 0;
    // The lines [top, bottom) of the shown preview arrived.
    virtual void DrawPreviewProgress(const image::CImageBuffer& display, int top, int bottom) = 0;
    // The shown preview made from the unadjusted one with the panels, and shown.
    virtual void RenderPreview() = 0;
    virtual void EnableAfterPreview() = 0;
    // The view's frame rectangle (preview pixels; the selection is applied again).
    virtual void SetFrameRect(const ui::IRect& r) = 0;
    virtual ui::IRect GetPreviewAreaRect() = 0;
    // Multi-task: the first frame made, or the batch thumbnails refreshed.
    virtual void AfterPreviewFrames() = 0;
    // Film mode before the scan: the cells hidden and the film buttons off while the holder is read.
    virtual void FilmPreviewStarting() {}
    // Film mode after the data source's film preview filled the strip or the cells: the film side's
    // steps; the preview's result.
    virtual int FilmPreviewStarted() = 0;
    // The live selection of the general page's colour-mode list.
    virtual int GetColorModeSelection() { return GetColorModeIndex(); }
    // The basic panel's sliders and edits by the states given.
    virtual void SetBasicControls(const AdjustControlStates&) {}
    // The profile folder's style (1 vivid, 0 common) taken; the preview is rendered again.
    virtual void ApplyColorStyle(int) {}

    // Scan.
    virtual void StoreCurrentTask() = 0;
    virtual void CommitAreaSettings() = 0;
    // Film with automatic crop: each selected cell adds its task; false when none is selected (the
    // user was told and multi-task is off again).
    virtual bool AddFilmCellTasks() { return true; }
    // The film strip: the frames' tasks stamped for the scan.
    virtual void PrepareTasksForScan() {}
    // The models the jobs are built from, as they stand now.
    virtual ScanWindowModels ScanModels() = 0;
    virtual IJobTables* JobTables() { return nullptr; }
    // The builder gave up on a multi-area build that wants the frames gone.
    virtual void DiscardFrames() {}
};

class PreviewController {
public:
    // Document sizes the preview may scan, in inches, by document-size index.
    static constexpr int kPreviewDpi = 50;
    static constexpr int kBlockLines = 20;
    static constexpr int kCropWidth = 266, kCropHeight = 364;
    static constexpr uint64_t kScanGuardMs = 1000;

    PreviewController(IPreviewWindow& window, CDsDialogBase& dialog, IScannerPresence& scanner, ScanJobBuilder& builder,
                      PreviewSessionRefs session, platform::IClock* clock = nullptr);

    // Where Preview.bmp is written (none: not written).
    void SetPreviewFile(std::filesystem::path p) { previewFile_ = std::move(p); }
    // The automatic crop of the colour library (the project's own RGB_Crop unless a test sets another).
    std::function<int(const uint8_t*, int, int, int, ui::IRect*)> autoCrop;

    // Button 10016 (simple) and 10014 (advanced); both run DoPreview.
    int OnPreview() { return DoPreview(); }
    int OnPreview2() { return DoPreview(); }
    int DoPreview();
    void OnScan();
    // The builder's input from the window's models (the Scan button's and the task buttons').
    JobBuildInputs GatherJobInputs() { return ds::GatherJobInputs(wnd_.ScanModels()); }

    // The basic panel's controls for the live colour-mode selection (plus 1 in film mode): black and
    // white only the threshold; grey and colour brightness and gamma, contrast once a preview exists;
    // anything else brightness and contrast by the flag.
    static AdjustControlStates AdjustControlsFor(int index, bool basicDepthHost, bool withContrast);
    void UpdateAdjustControls(int withContrast);
    // The adjustment controls with contrast, then the window's tool buttons.
    void EnableAfterPreview();

    // The colour style (1 vivid, 0 common) of the colour matching; nothing in simple mode. The
    // pictures toggle it, the buttons set it; each applies it only when it changed.
    int ColorStyle() const { return colorStyle_; }
    void OnColorStyleToggle() { setColorStyle(colorStyle_ ? 0 : 1); }
    void OnColorStyleToggle2() { setColorStyle(colorStyle_ ? 0 : 1); }
    void OnColorStyleCommon() { setColorStyle(0); }
    void OnColorStyleVivid() { setColorStyle(1); }

    // The preview's size in 1/1200 inch for a document size: float inches, promoted to double before
    // the x 1200 (A4 10200 x 14027), truncated to 16 bits.
    static bool PreviewSize1200(int sizeIndex, int32_t* width, int32_t* height);

    // The scan jobs of the last hand-over.
    CScanJob* Jobs() { return jobs_; }
    CScanJob* CurveJobs() { return curveJobs_; }

private:
    int readPreview(int32_t width, int32_t height);
    void finishAutoCrop(image::CImageBuffer& display);
    void writePreviewFile(const image::CImageBuffer& source);
    void greyStep(image::CImageBuffer& display);
    void setColorStyle(int style);

    IPreviewWindow& wnd_;
    CDsDialogBase& dlg_;
    IScannerPresence& scanner_;
    ScanJobBuilder& builder_;
    PreviewSessionRefs session_;
    platform::IClock* clock_;
    std::filesystem::path previewFile_;
    std::optional<uint64_t> lastScan_;
    int colorStyle_ = 1;
    CScanJob jobs_[kMaxTasks];
    CScanJob curveJobs_[kMaxTasks];
};

}  // namespace k470::ds
