#pragma once
// CPrescanView's state and handlers without widgets: zoom and scrolling, the frames (one single-task
// frame, or the frame list in multi-task mode) and their drag, the orientation, and what a paint
// draws. The Qt widget (qt/CPrescanView) feeds it mouse and scroll events and paints its PaintPlan.

#include <cstdint>
#include <functional>

#include "common/ui/IRect.h"
#include "twain_source/views/FrameDragMachine.h"
#include "twain_source/views/FrameList.h"
#include "twain_source/views/ITaskUi.h"
#include "twain_source/views/Orientation.h"
#include "twain_source/views/PrescanPorts.h"
#include "twain_source/views/ShellPorts.h"
#include "twain_source/views/ZoomScrollModel.h"

namespace k470::ds {

// The session values the view writes (the protocol layer and the engine read them).
struct ViewSessionRefs {
    int32_t& multiTaskFlag;
    int32_t& frameCount;
    float& previewZoomValue;
    int32_t& hostCompatibility;
};

enum class OutlineStyle { Dotted, Focus };

struct PlannedOutline {
    ui::IRect rect;  // client pixels, right and bottom exclusive
    OutlineStyle style;
};

// What one paint draws: the image part (none when there is no preview), then the outlines in order.
struct PaintPlan {
    image::CImageBuffer* image = nullptr;
    Composition composition;
    std::vector<PlannedOutline> outlines;
};

class PrescanViewCore final : public IPrescanView {
public:
    PrescanViewCore(IMainDlgQuery& dlg, IMainDlgActions& actions, ViewSessionRefs session);

    void SetSurface(IViewSurface* s) { surface_ = s; }
    void SetTaskUi(ITaskUi* ui, ITaskUiWindow* wnd) { taskUi_ = ui, taskWnd_ = wnd; }
    void SetFilmBalance(IFilmBalance* b) { balance_ = b; }
    // The width of a scroll bar (the screen's metric; the window's arithmetic assumes 16).
    void SetScrollBarWidth(int s) { scrollBar_ = s; }
    // Called with the index of each task appended by the frame tool (the per-task slots follow it).
    std::function<void(int)> copyTaskToSlot;

    void Initialize();

    // Zoom and scrolling.
    void SetZoom(int index) override;
    void ZoomIn() override { SetZoom(zoom_.zoomIndex() + 1); }
    void ZoomOut() override { SetZoom(zoom_.zoomIndex() - 1); }
    float GetZoomFactor() const override { return zoom_.zoomFactor(); }
    void SetZoomFactor(float f) override;
    static float GetZoomStep(int index) { return ZoomScrollModel::ZoomStep(index); }
    int GetZoomIndex() const { return zoom_.zoomIndex(); }
    void UpdateScrollSizes() override;
    float GetFilmZoomX() const { return ZoomScrollModel::FilmZoomX(zoom_.zoomFactor(), orient_.turns); }
    float GetFilmZoomY() const { return ZoomScrollModel::FilmZoomY(zoom_.zoomFactor(), orient_.turns); }
    void RescaleFrames(float oldFactor, float newFactor);
    // A scroll bar's step (axis 0 horizontal, 1 vertical): the new position.
    int OnScroll(int axis, int code, int pos, int thumb);
    const ZoomScrollModel& zoom() const { return zoom_; }
    // The view's own window size (set when the window moves it).
    void SetWindowSize(int w, int h) { winW_ = w, winH_ = h; }

    // Frames.
    ui::IRect FrameArea() const;
    NormFrame RectToNormFrame(const ui::IRect& r) const;
    ui::IRect NormFrameToRect(const NormFrame& n) const;
    void SetFrameRect(const ui::IRect& r) override;
    ui::IRect GetFrameRect() const { return tracker_; }
    ui::IRect GetSelectionRect() const override { return selection_; }
    void SetSelectionRect(int l, int t, int r, int b);
    void UpdateSingleFrame();
    void NormalizeFrames() override;
    void DenormalizeFrames() override;
    bool GetFramePixelRect(int i, ui::IRect& out) const override;
    ui::IRect GetSingleFramePixelRect() const override;
    const NormFrame& singleNorm() const { return singleNorm_; }
    void AddFrameBalance(const ui::IRect& r) override;
    void RemoveAllFrames() override;
    void SetMultiTask(int on) override;
    int IsMultiTask() const override { return frames_.IsMultiTask(); }
    int GetFrameCount() override { return frames_.GetFrameCount(); }
    bool GetTask(ScanTaskParams& out, int i) const override { return frames_.GetTask(out, i); }
    ScanTaskParams GetTask(int i) const override { return frames_.GetTask(i); }
    void ClearTemporaryTaskList(int ignored) override { frames_.ClearTemporaryTaskList(ignored); }
    void ClearTemporaryTaskList() override { frames_.ClearTemporaryTaskList(); }
    FrameList& frames() { return frames_; }
    const FrameList& frames() const { return frames_; }
    const FrameDragMachine& drag() const { return drag_; }
    bool newFrameFlag() const { return newFrame_; }
    bool frameDragFlag() const { return frameDrag_; }
    // Multi-task idle moves: the frame under a preview point becomes current, or none.
    void SelectTaskAt(ui::IPoint p);
    ScanTaskParams& BuildTaskFromUI(ScanTaskParams& t);
    void ApplyTaskToUI(int index, int redraw);

    // Orientation.
    // Turns the frames with the preview; their pixel rectangles are stale until DenormalizeFrames.
    void Rotate(int direction) override;
    void Mirror() override;
    int GetRotation() const override { return orient_.turns; }
    int GetMirror() const override { return orient_.mirror; }
    int GetFlip() const override { return orient_.flip; }
    void SetQuarterTurns(int t) override { orient_.turns = t & 3; }
    void SetOrientation(int turns, int mirror, int flip) override { orient_ = {turns & 3, mirror, flip}; }
    void ResetOrientation() override { orient_ = {}; }
    NormFrame UndoOrientation(const NormFrame& n) const { return ds::UndoOrientation(n, orient_); }
    void UndoOrientationOfFrames() override;
    ui::IRect GetScanRect() const override;
    bool GetTaskScanRect(ui::IRect& out, int i) const override;
    bool pixelRectsStale() const { return stale_; }

    // Mouse (client coordinates). The frame-limit box is shown through the platform's message sink.
    void OnLButtonDown(ui::IPoint p);
    void OnLButtonUp(ui::IPoint p);
    void OnRButtonDown(ui::IPoint p);
    void OnRButtonUp(ui::IPoint p);
    void OnMouseMove(ui::IPoint p, bool leftDown);
    bool panning() const { return panning_; }
    int CurrentTool() { return dlg_.GetToolMode(); }
    // The hand or zoom tool's cursor for the current state (0: the arrow).
    int ToolCursor(ui::IPoint p) const;

    // What the next paint draws; also refreshes the current job's thumbnail in multi-task mode.
    PaintPlan PlanPaint();
    // The preview image changed: the next paint sends the thumbnail again.
    void InvalidateThumbnailCache() { thumbValid_ = false; }

private:
    bool mouseActive();
    void frameDown(ui::IPoint p);
    void frameMove(ui::IPoint p);
    void frameUp();
    void refreshThumbnail(const ui::IRect& previewRect, int job);
    ui::IRect thumbnailRectFor(const ui::IRect& r, const image::CImageBuffer& img) const;
    ui::IPoint scroll() const;
    int clientW() const;
    int clientH() const;
    void invalidate();
    TaskUiContext taskContext();

    IMainDlgQuery& dlg_;
    IMainDlgActions& act_;
    ViewSessionRefs session_;
    IViewSurface* surface_ = nullptr;
    ITaskUi* taskUi_ = nullptr;
    ITaskUiWindow* taskWnd_ = nullptr;
    IFilmBalance* balance_ = nullptr;
    int scrollBar_ = 16;
    int winW_ = 266, winH_ = 364;

    ZoomScrollModel zoom_;
    Orientation orient_;
    FrameList frames_;
    FrameDragMachine drag_;
    ui::IRect tracker_;    // the single-task frame
    NormFrame singleNorm_;
    ui::IRect selection_;  // what the status panel reports
    ui::IRect dragRect_;   // multi-task: the frame as last released
    FrameGains singleGains_;
    BalanceCurves singleBalance_;
    bool newFrame_ = false;
    bool frameDrag_ = false;
    bool panning_ = false;
    bool stale_ = false;

    // The last thumbnail sent from a paint: the same frame of the same image is not sent again.
    bool thumbValid_ = false;
    bool inThumbnail_ = false;
    const image::CImageBuffer* thumbImage_ = nullptr;
    ui::IRect thumbRect_;
    int thumbJob_ = 0;
};

}  // namespace k470::ds
