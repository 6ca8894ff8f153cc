#pragma once
// CPrescanView's state and handlers without widgets: zoom and scrolling, the frames (one single-task
// frame, or the frame list in multi-task mode) and their drag, the orientation, and what a paint
// draws. The Qt widget (qt/CPrescanView) feeds it mouse and scroll events and paints its PaintPlan.

#include <cstdint>
#include <functional>

#include "common/ui/IRect.h"
#include "twain_source/views/AdjustSources.h"
#include "twain_source/views/FrameDragMachine.h"
#include "twain_source/views/FrameList.h"
#include "twain_source/views/IPrescanTasks.h"
#include "twain_source/engine/TaskSettings.h"
#include "twain_source/views/ITaskPages.h"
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

class PrescanViewCore final : public IPrescanView, public IPrescanTasks, public IFrameAdjustSource {
public:
    PrescanViewCore(IMainDlgQuery& dlg, IMainDlgActions& actions, ViewSessionRefs session);

    void SetSurface(IViewSurface* s) { surface_ = s; }
    // The window's task value the frames' records are filled from and loaded into, and the pages that
    // show it; without them a new record takes the defaults and loading one does nothing.
    void SetTask(TaskSettings* task, ITaskPages* pages) { task_ = task, pages_ = pages; }
    void SetFilmBalance(IFilmBalance* b) { balance_ = b; }
    void SetTaskSlots(ITaskSlots* s) { slots_ = s; }
    // Film: whether the film is negative, and the current film cell (film with automatic crop).
    std::function<bool()> isNegativeFilm;
    std::function<int()> currentFilmCell;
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
    // Moves the view onto the preview area (the strip's in the film strip view) and sizes its scroll
    // range to it, as for a new layout; the zoom stays.
    void PlaceOnPreviewArea();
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
    // 0 while the host hides the window (uiHidden answers so).
    int IsMultiTask() const override { return uiHidden && uiHidden() ? 0 : frames_.IsMultiTask(); }
    std::function<bool()> uiHidden;
    int GetFrameCount() override { return frames_.GetFrameCount(); }
    // ---- IFrameAdjustSource: the frames as the adjustment page reads them ----
    int AdjustFrameCount() const override { return frames_.size(); }
    int SelectedFrameIndex() const override { return frames_.current(); }
    TaskAdjustRecord GetTaskAdjust(int i) const override;
    bool GetTask(ScanTaskParams& out, int i) const override { return frames_.GetTask(out, i); }
    ScanTaskParams GetTask(int i) const override { return frames_.GetTask(i); }
    void ClearTemporaryTaskList(int ignored) override { frames_.ClearTemporaryTaskList(ignored); }
    void ClearTemporaryTaskList() override { frames_.ClearTemporaryTaskList(); }
    bool GetTaskBalance(TaskBalanceRefs& out, int i) const override { return frames_.GetTaskBalance(out, i); }
    FrameList& frames() { return frames_; }
    const FrameList& frames() const { return frames_; }
    const FrameDragMachine& drag() const { return drag_; }
    bool newFrameFlag() const { return newFrame_; }
    bool frameDragFlag() const { return frameDrag_; }
    // Multi-task idle moves: the frame under a preview point becomes current (the narrowest when
    // frames overlap, the earlier on a tie), or none, which keeps the current task and the panels.
    void SelectTaskAt(ui::IPoint p);

    // ---- per-frame tasks ----
    // The panels go into the old frame's task and the new frame's task into the panels. Out of range:
    // nothing happens, false.
    bool SelectTask(int index);
    // On: the working frame emptied; off: the working frame is the single-task frame.
    void SwitchMultiTask(int on);
    // A 50 x 50 frame at the scroll position with the panels' task (the old current frame's task is
    // made anew from the panels too); false without a preview or when the list is full.
    bool AddDefaultFrame();
    // Frame 0 from the single-task frame (the client area, 50 x 50 in film, when it is empty).
    bool CreateFirstFrame();
    // Removes frame i. The caller must load the task of the frame that is current afterwards into the
    // panels (LoadTask(current, 1)): when the current frame is deleted its successor becomes
    // current, and the panels still hold the deleted frame's values until they are loaded.
    void DeleteTask(int index);
    void ClearFrameLists();
    // The current frame, 0 when none (callers check GetFrameCount first); film with automatic crop:
    // the current film cell.
    int GetCurrentTaskIndex() const;
    ui::IRect GetFrameRect(int i) const;
    ui::IRect GetDragRect() const { return dragRect_; }
    // The panels into the current frame's task (nothing without a current frame).
    void StoreCurrentTask();
    // The current frame's slot and task to their reset values; the caller resets the panels. False
    // (nothing done) without a current frame.
    bool ResetCurrentTask();
    // False for a slot outside 0..7.
    bool CopyTaskToSlot(const ScanTaskParams& t, int slot);
    // Each frame's task loaded into the panels (one render each) and its thumbnail sent; task 0 is
    // loaded last. Without frames current stays -1.
    void RefreshJobThumbnails();
    // Film strip: the tasks stamped with the film, the orientation, their index and gains; a single
    // frame becomes a temporary one-task list.
    void PrepareTasksForScan();
    int IsTemporaryTaskList() const override { return frames_.IsTemporaryTaskList(); }
    bool IsFilmStripView() { return dlg_.IsFilmStripView(); }
    // The current frame's balance curves in multi-task mode, else the single-task frame's.
    const image::CLookupTable* GetBalanceCurveR() const { return balanceCurves() ? &balanceCurves()->red : nullptr; }
    const image::CLookupTable* GetBalanceCurveG() const { return balanceCurves() ? &balanceCurves()->green : nullptr; }
    const image::CLookupTable* GetBalanceCurveB() const { return balanceCurves() ? &balanceCurves()->blue : nullptr; }
    // The window's task value into record t (words it does not hold are left as they are).
    ScanTaskParams& FillTaskRecord(ScanTaskParams& t);
    // Frame `index`'s record into the window's task value, which the pages then show.
    void LoadTask(int index, int redraw);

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
    const BalanceCurves* balanceCurves() const;
    void sendThumbnail(const NormFrame& n, int job);
    void storeInto(int index);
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
    TaskContext taskContext();

    IMainDlgQuery& dlg_;
    IMainDlgActions& act_;
    ViewSessionRefs session_;
    IViewSurface* surface_ = nullptr;
    TaskSettings* task_ = nullptr;
    ITaskPages* pages_ = nullptr;
    IFilmBalance* balance_ = nullptr;
    ITaskSlots* slots_ = nullptr;
    int scrollBar_ = 16;
    int winW_ = 266, winH_ = 364;

    ZoomScrollModel zoom_;
    Orientation orient_;
    FrameList frames_;
    FrameDragMachine drag_;
    ui::IRect tracker_;  // the single-task frame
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
