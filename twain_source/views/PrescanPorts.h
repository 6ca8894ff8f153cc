#pragma once
// What the preview view asks of and tells its owner, the main scan window, and of the batch dialog's
// job list. The window implements these; tests use recording fakes.

#include "common/image/CImageBuffer.h"
#include "common/ui/IRect.h"
#include "twain_source/views/FrameList.h"
#include "twain_source/views/HitTest.h"
#include "twain_source/views/NormFrame.h"

namespace k470::ds {

// The batch dialog's job list (thumbnails of the frames in multi-task mode).
class IJobView {
public:
    virtual ~IJobView() = default;
    virtual void SetJobCount(int n) = 0;
    virtual void SetJobThumbnail(const image::CImageBuffer* img, const image::ImageRect& r, int job, int redraw) = 0;
    virtual void SelectJob(int index) = 0;
    virtual void ClearThumbnail(int slot) = 0;
};

// Tools of the main window's tool buttons.
enum PreviewTool : int { kToolFrame = 0, kToolHand = 1, kToolZoom = 2 };

class IMainDlgQuery {
public:
    virtual ~IMainDlgQuery() = default;
    virtual bool IsFilmMode() = 0;
    virtual bool IsAutoCrop() = 0;
    virtual bool IsFilmStripView() = 0;  // film mode without automatic crop
    virtual bool IsAutoLevel() = 0;
    virtual bool HasPreview() = 0;
    virtual bool HasStoredPreview() = 0;
    virtual int GetDocSizeIndex() = 0;
    // The display image of a document size (the adjusted preview that is shown), or null.
    virtual image::CImageBuffer* GetOriginalPreview(int docSize) = 0;
    // The preview area in window coordinates (its size is the frame area at zoom 1).
    virtual ui::IRect GetPreviewAreaRect() = 0;
    // Film mode: the view's place for a zoom factor and preview extent.
    virtual ui::IRect GetZoomedAreaRect(float zoom, int extentW, int extentH) = 0;
    // The preview area of the document size in the unturned orientation.
    virtual ui::IRect GetSourceAreaRect() = 0;
    virtual int GetToolMode() = 0;
    // The batch dialog's job list while it exists, else null.
    virtual IJobView* GetJobView() = 0;
};

// Tool cursors of the hand and zoom tools (their picture ids).
enum ToolCursorId : int {
    kCursorHand = 10083,
    kCursorZoomIn = 10084,
    kCursorZoomOut = 10085,
    kCursorZoomInOut = 10086
};

class IMainDlgActions {
public:
    virtual ~IMainDlgActions() = default;
    virtual void SetToolCursor(int cursorId, int tool) = 0;
    virtual void UpdateRulers() = 0;
    virtual void SyncRulerToScroll(int axis) = 0;  // 1 horizontal, 2 vertical
    // The pointer moved over the preview (view client coordinates): both rulers mark where it is.
    virtual void MoveRulerMarker(int x, int y) = 0;
    virtual void RenderPreview() = 0;
    virtual void EnableHandButton(bool on) = 0;
    // Moves and sizes the view (window coordinates).
    virtual void MoveView(const ui::IRect& r) = 0;
    // Disables the main and the batch dialog while a message box is open, and enables them after.
    virtual void EnableWindows(bool on) = 0;
};

// A frame's film colour balance, computed from the preview under the frame.
class IFilmBalance {
public:
    virtual ~IFilmBalance() = default;
    virtual FrameGains ComputeFrameBalance(const NormFrame& n, BalanceCurves& out) = 0;
};

// The module-wide per-task slots a frame's task is copied into (8 slots): the general panel's
// per-task presets, the scan settings and the adjustment table the engine reads per task.
class ITaskSlots {
public:
    virtual ~ITaskSlots() = default;
    // Mode and descreen as their low bytes, the bits as their low 16 bits; not the curves nor the
    // levels gamma (the tables are built from the task list).
    virtual void CopyTaskToSlot(const ScanTaskParams& t, int slot) = 0;
    // The reset values of a slot.
    virtual void ResetSlot(int slot, bool basicDepthHost) = 0;
};

// The widget side of the view as the core drives it.
class IViewSurface {
public:
    virtual ~IViewSurface() = default;
    virtual int ClientWidth() = 0;
    virtual int ClientHeight() = 0;
    // The scroll bars' positions.
    virtual ui::IPoint ScrollPosition() = 0;
    // The scroll sizes changed: the bars take the model's totals and pages.
    virtual void ApplyScrollSizes() = 0;
    virtual void ScrollTo(ui::IPoint p) = 0;
    virtual void Invalidate() = 0;
    virtual void SetDragCursor(DragCursor c) = 0;
};

}  // namespace k470::ds
