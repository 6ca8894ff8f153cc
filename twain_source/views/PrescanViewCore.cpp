/*
 * Drives the preview view without its widget: zoom, scrolling, the scan frames, their orientation,
 * the mouse tools and the list of what to paint. Each frame is held twice, as pixels of the
 * current zoom and as fractions, and the fractions are what survives a zoom change or a turn. A
 * mouse move picks the frame under the pointer, a press starts the drag, further moves preview it
 * in the job list, and the release writes the frame back or appends a new one. After a turn the
 * pixels are stale until DenormalizeFrames.
 */
#include "twain_source/views/PrescanViewCore.h"

#include <cmath>

#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/views/TaskRecord.h"

namespace k470::ds {

using ui::IPoint;
using ui::IRect;

PrescanViewCore::PrescanViewCore(IMainDlgQuery& dlg, IMainDlgActions& actions, ViewSessionRefs session)
    : dlg_(dlg), act_(actions), session_(session), frames_(session.multiTaskFlag, session.frameCount) {}

// Film mode picks the starting extent, so the window must have settled it before this is called.
void PrescanViewCore::Initialize() {
    zoom_ = ZoomScrollModel();
    orient_ = {};
    frames_.RemoveAll();
    frames_.SetMultiTask(0);
    frames_.ClearTemporaryTaskList();
    drag_ = FrameDragMachine();
    tracker_ = selection_ = dragRect_ = {};
    singleNorm_ = {};
    newFrame_ = frameDrag_ = panning_ = stale_ = false;
    thumbValid_ = false;
    if (dlg_.IsFilmMode())
        zoom_.SetExtent(90, 360);
    else
        zoom_.SetExtent(266, 364);
}

// ---- zoom and scrolling ----------------------------------------------------------------------------

IPoint PrescanViewCore::scroll() const { return surface_ ? surface_->ScrollPosition() : zoom_.stored(); }
// Without a surface the size last given to MoveView stands in for the client area, and scroll()
// falls back to the model's stored position, so the core also works with no widget attached.
int PrescanViewCore::clientW() const { return surface_ ? surface_->ClientWidth() : winW_; }
int PrescanViewCore::clientH() const { return surface_ ? surface_->ClientHeight() : winH_; }
void PrescanViewCore::invalidate() {
    if (surface_) surface_->Invalidate();
}

// An index the model refuses changes nothing. The zoom tool's button handlers count on that: they
// pass the index plus or minus one without checking the ends.
void PrescanViewCore::SetZoom(int index) {
    const float old = zoom_.zoomFactor();
    if (!zoom_.SetZoom(index)) return;
    const float f = zoom_.zoomFactor();
    // The end of a scan enables the hand tool by this value; it follows the view's zoom.
    session_.previewZoomValue = f;
    act_.EnableHandButton(zoom_.zoomIndex() != 0);
    const IRect place =
        dlg_.IsFilmMode() ? dlg_.GetZoomedAreaRect(f, zoom_.extentW(), zoom_.extentH()) : dlg_.GetPreviewAreaRect();
    act_.MoveView(place);
    winW_ = place.Width(), winH_ = place.Height();
    UpdateScrollSizes();
    // The model already has the new factor here, so FrameArea answers for the new zoom and the
    // fractions come back as its pixels.
    const IRect single = NormFrameToRect(singleNorm_);
    SetSelectionRect(single.left, single.top, single.right, single.bottom);
    tracker_ = single;
    if (frames_.IsMultiTask()) RescaleFrames(old, f);
    // PlanPaint places the resting outlines by the stored position, so it is read from the surface
    // again once the new scroll sizes are applied.
    zoom_.SetStored(scroll());
    invalidate();
    act_.UpdateRulers();
}

// Sets the factor alone: unlike SetZoom it neither moves the view nor remakes scroll sizes and
// frame rectangles.
void PrescanViewCore::SetZoomFactor(float f) {
    zoom_.SetZoomFactor(f);
    session_.previewZoomValue = f;
}

// Works from winW_ and winH_, so a caller that moves the view assigns them first, as SetZoom and
// PlaceOnPreviewArea do.
void PrescanViewCore::UpdateScrollSizes() {
    const PreviewLayout layout = !dlg_.IsFilmMode()  ? PreviewLayout::Page
                                 : dlg_.IsAutoCrop() ? PreviewLayout::FilmFrameCells
                                                     : PreviewLayout::FilmStrip;
    zoom_.UpdateScrollSizes(winW_, winH_, scrollBar_, layout, orient_.turns);
    if (surface_) surface_->ApplyScrollSizes();
}

void PrescanViewCore::PlaceOnPreviewArea() {
    const IRect place = dlg_.GetPreviewAreaRect();
    act_.MoveView(place);
    winW_ = place.Width(), winH_ = place.Height();
    UpdateScrollSizes();
}

void PrescanViewCore::RescaleFrames(float /*oldFactor*/, float newFactor) {
    // The pixels are made from the fractions and not by scaling the old pixels, so truncation does
    // not add up over several zoom steps.
    for (int i = 0; i < frames_.size(); ++i) frames_.at(i)->rect = NormFrameToRect(frames_.at(i)->norm);
    if (newFactor == 1.0f) zoom_.SetStored({0, 0});
}

int PrescanViewCore::OnScroll(int axis, int code, int pos, int thumb) {
    const int p = zoom_.Scroll(axis, code, pos, thumb, axis == 0 ? clientW() : clientH());
    invalidate();
    act_.SyncRulerToScroll(axis + 1);
    return p;
}

// ---- frames ----------------------------------------------------------------------------------------

IRect PrescanViewCore::FrameArea() const {
    if (zoom_.zoomFactor() > 1.0f) return {0, 0, zoom_.extentW(), zoom_.extentH()};
    const IRect a = dlg_.GetPreviewAreaRect();
    return {0, 0, a.Width(), a.Height()};
}

NormFrame PrescanViewCore::RectToNormFrame(const IRect& r) const {
    const IRect a = FrameArea();
    return ds::RectToNormFrame(r, a.right, a.bottom);
}

IRect PrescanViewCore::NormFrameToRect(const NormFrame& n) const {
    const IRect a = FrameArea();
    return ds::NormFrameToRect(n, a.right, a.bottom);
}

void PrescanViewCore::SetFrameRect(const IRect& r) {
    tracker_ = r;
    singleNorm_ = RectToNormFrame(r);
}

void PrescanViewCore::SetSelectionRect(int l, int t, int r, int b) {
    selection_ = {l, t, r, b};
    if (!frames_.IsMultiTask()) drag_.SetWorking(selection_);
}

void PrescanViewCore::UpdateSingleFrame() {
    singleNorm_ = RectToNormFrame(tracker_);
    drag_.SetWorking(tracker_);
    if (balance_) singleGains_ = balance_->ComputeFrameBalance(singleNorm_, singleBalance_);
}

// Call this only while the pixel rectangles are current. With stale_ set after a turn they still
// describe the preview before it, and would overwrite the turned fractions.
void PrescanViewCore::NormalizeFrames() {
    singleNorm_ = RectToNormFrame(tracker_);
    drag_.SetWorking(tracker_);
    for (int i = 0; i < frames_.size(); ++i) frames_.at(i)->norm = RectToNormFrame(frames_.at(i)->rect);
}

void PrescanViewCore::DenormalizeFrames() {
    tracker_ = NormFrameToRect(singleNorm_);
    drag_.SetWorking(tracker_);
    for (int i = 0; i < frames_.size(); ++i) frames_.at(i)->rect = NormFrameToRect(frames_.at(i)->norm);
    stale_ = false;
}

bool PrescanViewCore::GetFramePixelRect(int i, IRect& out) const {
    const FrameEntry* e = frames_.at(i);
    if (!e) return false;
    // Takes the preview area whatever the zoom is, unlike the member NormFrameToRect, so the
    // result is in pixels of zoom 1.
    const IRect a = dlg_.GetPreviewAreaRect();
    out = ds::NormFrameToRect(e->norm, a.Width(), a.Height());
    return true;
}

IRect PrescanViewCore::GetSingleFramePixelRect() const {
    const IRect a = dlg_.GetPreviewAreaRect();
    return ds::NormFrameToRect(singleNorm_, a.Width(), a.Height());
}

void PrescanViewCore::AddFrameBalance(const IRect& r) {
    // The settings loader gives the frames' balances one by one after their rectangles: each call
    // fills the next frame without one (a frame of its own when there is none), so frames and
    // balances stay one entry each.
    int i = 0;
    while (i < frames_.size() && frames_.at(i)->balance) ++i;
    if (i == frames_.size()) {
        FrameEntry e;
        e.rect = r;
        e.norm = RectToNormFrame(r);
        e.task.ResetTaskDefaults(session_.hostCompatibility != 0);
        if (!frames_.Append(std::move(e))) return;
    }
    FrameEntry* e = frames_.at(i);
    e->balance = std::make_unique<BalanceCurves>();
    // The balance is measured under r; a frame that was already listed keeps its own rectangle and
    // fractions.
    const NormFrame n = RectToNormFrame(r);
    if (balance_) e->gains = balance_->ComputeFrameBalance(n, *e->balance);
    frames_.SetCurrent(i);
}

void PrescanViewCore::RemoveAllFrames() {
    const int was = frames_.RemoveAll();
    if (IJobView* jobs = dlg_.GetJobView()) {
        if (was >= 0) jobs->SelectJob(was);
        jobs->SelectJob(-1);
    }
    // Makes the next paint draw its thumbnail even if image, rectangle and job number equal those
    // of the last one.
    thumbValid_ = false;
}

void PrescanViewCore::SetMultiTask(int on) { frames_.SetMultiTask(on); }

// Takes p in content coordinates, scroll position included. Of several frames under the point the
// narrowest wins, so a frame 40 wide inside one 200 wide can still be picked; of equal widths the
// first in the list stays.
void PrescanViewCore::SelectTaskAt(IPoint p) {
    int hit = -1;
    for (int i = 0; i < frames_.size(); ++i) {
        const IRect r = frames_.at(i)->rect;
        if (HitTestHandles(r, p) >= kHitOutside) continue;
        if (hit < 0 || r.normalized().Width() < frames_.at(hit)->rect.normalized().Width()) hit = i;
    }
    // Nothing under the pointer: the next drag will draw a new frame. The current frame stays
    // selected until frameDown sees the press.
    if (hit < 0) {
        drag_.SetWorking({});
        newFrame_ = true;
        return;
    }
    newFrame_ = false;
    // This runs on each idle move in multi-task mode, so a frame that is already current only
    // hands its rectangle to the drag and is not selected again.
    if (frames_.current() == hit) {
        drag_.SetWorking(frames_.at(hit)->rect);
        dragRect_ = frames_.at(hit)->rect;
        return;
    }
    SelectTask(hit);
    if (IJobView* jobs = dlg_.GetJobView()) jobs->SelectJob(hit);
}

TaskContext PrescanViewCore::taskContext() {
    return {dlg_.IsFilmMode(), dlg_.IsAutoCrop(), dlg_.IsAutoLevel(), session_.hostCompatibility != 0};
}

// Takes the settings from the panels' task, or the reset values when no task is attached.
ScanTaskParams& PrescanViewCore::FillTaskRecord(ScanTaskParams& t) {
    if (task_) return ToTaskRecord(*task_, taskContext(), t);
    t.ResetTaskDefaults(session_.hostCompatibility != 0);
    return t;
}

// The way back from FillTaskRecord: the record is converted into *task_ and shown on the pages. An
// index without a task, or a missing task_ or pages_, leaves the panels as they are.
void PrescanViewCore::LoadTask(int index, int redraw) {
    ScanTaskParams t;
    if (!frames_.GetTask(t, index) || !task_ || !pages_) return;
    pages_->ShowTask(FromTaskRecord(t, taskContext(), *task_));
    if (redraw) invalidate();
}

// ---- orientation -----------------------------------------------------------------------------------

void PrescanViewCore::Rotate(int direction) {
    RotateOrientation(orient_, direction);
    // RotateOrientation also takes 0 as left and anything else as right. The two tests must agree,
    // or the recorded turns would no longer match the fractions.
    const auto turn = direction == 0 ? TurnFrameLeft : TurnFrameRight;
    turn(singleNorm_);
    for (int i = 0; i < frames_.size(); ++i) turn(frames_.at(i)->norm);
    zoom_.SetStored({0, 0});
    // The window turns its images and places the view for the turned area before the pixel
    // rectangles mean anything again; it then calls DenormalizeFrames.
    stale_ = true;
}

// A mirror keeps the size of the area, so the pixel rectangles are remade at once and stale_ is
// not needed as it is in Rotate.
void PrescanViewCore::Mirror() {
    MirrorOrientation(orient_);
    MirrorFrame(singleNorm_);
    tracker_ = NormFrameToRect(singleNorm_);
    for (int i = 0; i < frames_.size(); ++i) {
        FrameEntry* e = frames_.at(i);
        MirrorFrame(e->norm);
        e->rect = NormFrameToRect(e->norm);
    }
    if (!frames_.IsMultiTask())
        drag_.SetWorking(tracker_);
    else if (const FrameEntry* cur = frames_.at(frames_.current()))
        drag_.SetWorking(cur->rect);
    invalidate();
}

// Only the fractions change here; the pixel rectangles keep their old values until
// DenormalizeFrames remakes them.
void PrescanViewCore::UndoOrientationOfFrames() {
    singleNorm_ = UndoOrientation(singleNorm_);
    for (int i = 0; i < frames_.size(); ++i) frames_.at(i)->norm = UndoOrientation(frames_.at(i)->norm);
}

IRect PrescanViewCore::GetScanRect() const {
    const IRect a = dlg_.GetSourceAreaRect();
    // The result grows with the zoom: on a source area 266 wide at factor 2, a left edge of 0.25
    // lies at 133.
    return ScanRectOf(singleNorm_, orient_, a.Width(), a.Height(), zoom_.zoomFactor());
}

bool PrescanViewCore::GetTaskScanRect(IRect& out, int i) const {
    const FrameEntry* e = frames_.at(i);
    if (!e) return false;
    // With automatic crop in film mode the frame's rectangle is handed out as it is, with neither
    // the orientation undone nor the zoom applied.
    if (dlg_.IsFilmMode() && dlg_.IsAutoCrop()) {
        out = e->rect;
        return true;
    }
    const IRect a = dlg_.GetSourceAreaRect();
    out = ScanRectOf(e->norm, orient_, a.Width(), a.Height(), zoom_.zoomFactor());
    return true;
}

// ---- mouse -----------------------------------------------------------------------------------------

bool PrescanViewCore::mouseActive() { return dlg_.HasStoredPreview() || dlg_.HasPreview(); }

namespace {
// The margin is taken off the right and bottom only: with w 266 and less 8, x may run from 0 to
// 257.
bool insideLess(IPoint p, int w, int h, int less) { return p.x >= 0 && p.y >= 0 && p.x < w - less && p.y < h - less; }
}  // namespace

void PrescanViewCore::OnLButtonDown(IPoint p) {
    if (!mouseActive()) return;
    switch (dlg_.GetToolMode()) {
        case kToolFrame: frameDown(p); break;
        case kToolHand:
            if (insideLess(p, clientW(), clientH(), 0)) {
                act_.SetToolCursor(kCursorHand, kToolHand);
                zoom_.BeginPan(p);
                panning_ = true;
            }
            break;
        case kToolZoom:
            if (insideLess(p, clientW(), clientH(), 0)) SetZoom(zoom_.zoomIndex() + 1);
            break;
        default: break;
    }
}

void PrescanViewCore::OnRButtonDown(IPoint p) {
    if (!mouseActive() || dlg_.GetToolMode() != kToolZoom) return;
    if (insideLess(p, clientW(), clientH(), 0)) SetZoom(zoom_.zoomIndex() - 1);
}

void PrescanViewCore::OnRButtonUp(IPoint p) {
    if (!mouseActive() || dlg_.GetToolMode() != kToolZoom || !insideLess(p, clientW(), clientH(), 0)) return;
    // Asks about the top left corner, not about p, so the margin at the right and bottom edge
    // cannot give 0 and the cursor follows the new zoom.
    act_.SetToolCursor(ToolCursor({0, 0}), kToolZoom);
    act_.EnableHandButton(zoom_.zoomIndex() != 0);
}

void PrescanViewCore::OnLButtonUp(IPoint p) {
    (void)p;
    if (!mouseActive()) return;
    if (dlg_.GetToolMode() == kToolFrame) frameUp();
    // Cleared whatever the tool is now, so a pan also ends when the tool changed while the button
    // was down.
    panning_ = false;
}

void PrescanViewCore::OnMouseMove(IPoint p, bool leftDown) {
    (void)leftDown;
    // Comes before the preview test, so the ruler markers follow the pointer even with no preview
    // to work on.
    act_.MoveRulerMarker(p.x, p.y);
    if (!mouseActive()) return;
    const int tool = dlg_.GetToolMode();
    if (tool == kToolFrame) {
        frameMove(p);
    } else if (tool == kToolHand && panning_ && zoom_.zoomFactor() != 1.0f && insideLess(p, clientW(), clientH(), 8)) {
        const IPoint to = zoom_.Pan(p, scroll(), clientW(), clientH());
        if (surface_) surface_->ScrollTo(to);
        invalidate();
        act_.SyncRulerToScroll(1);
        act_.SyncRulerToScroll(2);
    }
}

int PrescanViewCore::ToolCursor(IPoint p) const {
    switch (const_cast<IMainDlgQuery&>(dlg_).GetToolMode()) {
        case kToolHand: return zoom_.zoomFactor() != 1.0f && insideLess(p, clientW(), clientH(), 8) ? kCursorHand : 0;
        case kToolZoom:
            if (!insideLess(p, clientW(), clientH(), 10)) return 0;
            // Index 0 can only zoom in and index 4 only out; between them both buttons work.
            return zoom_.zoomIndex() == 0 ? kCursorZoomIn : zoom_.zoomIndex() == 4 ? kCursorZoomOut : kCursorZoomInOut;
        default: return 0;
    }
}

void PrescanViewCore::frameDown(IPoint p) {
    if (stale_) DenormalizeFrames();
    const bool film = dlg_.IsFilmMode();
    const bool multi = frames_.IsMultiTask() != 0;
    // A press normally follows a move that already chose the frame under the pointer; choose it here
    // too so a press without one acts on what is under it.
    if (multi && drag_.hitCode() == kHitIdle) {
        const IPoint s = scroll();
        // The pointer comes in client coordinates while the frames lie in content coordinates,
        // hence the scroll position is added.
        SelectTaskAt({p.x + s.x, p.y + s.y});
    }
    // The limit is one below the maximum because the test asks whether one more frame fits: with a
    // film maximum of 6 it is 5, so a list of 5 passes and a list of 6 does not.
    const int limit = film ? FrameList::kMaxFilmFrames - 1 : FrameList::kMaxFrames - 1;
    const DragPressResult r = drag_.Press(p, scroll(), frames_.size() <= limit);
    if (r.refused) {
        act_.EnableWindows(false);
        platform::messageBox(LoadDsString(film ? IDS_SIX_TASKS : IDS_EIGHT_TASKS), LoadDsString(IDS_CAPTION),
                             platform::MsgButtons::Ok, platform::MsgIcon::Warning);
        act_.EnableWindows(true);
        return;
    }
    // In single mode a press anywhere starts a frame drag; in multi-task mode only one on a frame
    // does, as a press outside begins a new frame instead.
    if (r.code < kHitOutside || !multi) {
        frameDrag_ = true;
        invalidate();
    }
    if (r.code == kHitOutside && multi) {
        // The frame that was current is remembered, because frameUp either stores the panels into
        // its record or, if no frame was drawn, selects it again.
        frames_.SetPrevious(frames_.current());
        frames_.SetCurrent(-1);
        invalidate();
    }
}

// Brings a rectangle at the current zoom to pixels of the image. For an image 532 wide on a
// preview area 266 wide at factor 2, a left edge of 100 is 50 at zoom 1 and 100 in the image.
IRect PrescanViewCore::thumbnailRectFor(const IRect& r, const image::CImageBuffer& img) const {
    const IRect pa = dlg_.GetPreviewAreaRect();
    const float f = zoom_.zoomFactor();
    const float w = static_cast<float>(img.GetWidth()), h = static_cast<float>(img.GetHeight());
    const float pw = static_cast<float>(pa.Width()), ph = static_cast<float>(pa.Height());
    if (pw <= 0 || ph <= 0) return {};
    const int left = static_cast<int>(w * static_cast<float>(r.left / f) / pw);
    const int top = static_cast<int>(h * static_cast<float>(r.top / f) / ph);
    // The size is truncated by itself and added to the corner, so a frame that is only moved keeps
    // the size of its thumbnail.
    const int right = left + static_cast<int>(double(w) * r.Width() / f / pw);
    const int bottom = top + static_cast<int>(double(h) * r.Height() / f / ph);
    return {left, top, right, bottom};
}

void PrescanViewCore::frameMove(IPoint p) {
    if (stale_) DenormalizeFrames();
    const bool multi = frames_.IsMultiTask() != 0;
    const IPoint s = scroll();
    // The frame is chosen only while idle; during a drag the choice must hold, even when the
    // pointer crosses another frame.
    if (drag_.hitCode() == kHitIdle && multi) SelectTaskAt({p.x + s.x, p.y + s.y});
    const bool atOne = zoom_.zoomFactor() == 1.0f;
    // At factor 1 the client area bounds the drag. At other factors the whole extent does, since a
    // frame may reach beyond the visible part.
    const int w = atOne ? clientW() : zoom_.extentW(), h = atOne ? clientH() : zoom_.extentH();
    const DragMoveResult r = drag_.Move(p, s, w, h, newFrame_);
    if (surface_) surface_->SetDragCursor(drag_.cursor());
    if (!r.dragging) return;
    invalidate();
    if (!multi || r.emptyNewFrame) return;
    IJobView* jobs = dlg_.GetJobView();
    const image::CImageBuffer* img = dlg_.GetOriginalPreview(dlg_.GetDocSizeIndex());
    if (!jobs || !img) return;
    // Job numbers start at 1, so the current frame's job is its index plus one. A frame still
    // being drawn is not in the list and takes the number after the last.
    int job = frames_.current() + 1;
    if (newFrame_) {
        job = frames_.size() + 1;
        jobs->SetJobCount(job);
    }
    const IRect t = thumbnailRectFor(drag_.working(), *img);
    jobs->SetJobThumbnail(img, {t.left, t.top, t.right, t.bottom}, job, 1);
    // This picture was drawn without refreshThumbnail's record of the last one; left valid, that
    // record could match and keep the drag's picture in the slot.
    thumbValid_ = false;
}

void PrescanViewCore::frameUp() {
    if (!drag_.tracking()) return;
    const IRect w = drag_.Release();
    const bool filmStrip = dlg_.IsFilmStripView();
    if (!frames_.IsMultiTask()) {
        selection_ = tracker_ = w;
        singleNorm_ = RectToNormFrame(w);
        if (filmStrip) {
            if (balance_) singleGains_ = balance_->ComputeFrameBalance(singleNorm_, singleBalance_);
            act_.RenderPreview();
        }
    } else if (!newFrame_) {
        dragRect_ = w;
        if (FrameEntry* e = frames_.at(frames_.current())) {
            e->rect = w;
            e->norm = RectToNormFrame(w);
            if (filmStrip) {
                // All 65,536 entries of each curve are replaced, never a part.
                auto fresh = std::make_unique<BalanceCurves>();
                if (balance_) e->gains = balance_->ComputeFrameBalance(e->norm, *fresh);
                // A table that exists is overwritten in place and keeps its address; a frame
                // without one takes over the new table.
                if (e->balance)
                    *e->balance = *fresh;
                else
                    e->balance = std::move(fresh);
                act_.RenderPreview();
            }
        }
    } else {
        dragRect_ = w;
        const int prev = frames_.previous();
        // A press released without drawing at least one pixel each way makes no frame and goes to
        // the branch that restores the old selection.
        if (w.Width() >= 1 && w.Height() >= 1) {
            FrameEntry e;
            e.rect = w;
            e.norm = RectToNormFrame(w);
            FillTaskRecord(e.task);
            if (filmStrip) {
                e.balance = std::make_unique<BalanceCurves>();
                if (balance_) e.gains = balance_->ComputeFrameBalance(e.norm, *e.balance);
            }
            // Copied before the entry is moved into the list, because the slot is filled only
            // after Append has accepted it and the index is known.
            const ScanTaskParams task = e.task;
            if (frames_.Append(std::move(e))) {
                CopyTaskToSlot(task, frames_.size() - 1);
                if (copyTaskToSlot) copyTaskToSlot(frames_.size() - 1);
                // The panels still show the previous frame's settings: its record takes them now.
                if (FrameEntry* pe = frames_.at(prev)) FillTaskRecord(pe->task);
                frames_.SetCurrent(frames_.size() - 1);
                if (filmStrip) act_.RenderPreview();
            }
        } else {
            frames_.SetCurrent(prev);
            // The drag showed one job more while the frame was drawn; no frame came of it.
            if (IJobView* jobs = dlg_.GetJobView()) {
                jobs->SetJobCount(frames_.size());
                // Slots count from 0, so size() is the slot just past the last real frame: with
                // two frames the drag had shown job 3, which is slot 2.
                jobs->ClearThumbnail(frames_.size());
                jobs->SelectJob(frames_.current());
            }
        }
        frames_.SetPrevious(-1);
        // An empty working rectangle keeps PlanPaint from outlining the finished drag once more.
        drag_.SetWorking({});
    }
    frameDrag_ = false;
    invalidate();
}

// ---- painting --------------------------------------------------------------------------------------

void PrescanViewCore::refreshThumbnail(const IRect& previewRect, int job) {
    IJobView* jobs = dlg_.GetJobView();
    const image::CImageBuffer* img = dlg_.GetOriginalPreview(dlg_.GetDocSizeIndex());
    // The flag stops a second entry, should drawing the thumbnail cause a paint that leads back
    // here.
    if (!jobs || !img || inThumbnail_) return;
    const NormFrame n = RectToNormFrame(previewRect);
    const double w = img->GetWidth(), h = img->GetHeight();
    const IRect r{static_cast<int>(w * n.left), static_cast<int>(h * n.top), static_cast<int>(w * n.right),
                  static_cast<int>(h * n.bottom)};
    // The image is compared by address and not by content, so code that changes its pixels in
    // place must clear thumbValid_ to get a new picture.
    if (thumbValid_ && thumbImage_ == img && thumbRect_ == r && thumbJob_ == job) return;
    inThumbnail_ = true;
    jobs->SetJobThumbnail(img, {r.left, r.top, r.right, r.bottom}, job, 1);
    inThumbnail_ = false;
    thumbValid_ = true, thumbImage_ = img, thumbRect_ = r, thumbJob_ = job;
}

// An empty plan, with no image, comes back for film with automatic crop and whenever there is no
// preview to show.
PaintPlan PrescanViewCore::PlanPaint() {
    PaintPlan plan;
    if (dlg_.IsFilmMode() && dlg_.IsAutoCrop()) return plan;
    if (!dlg_.HasStoredPreview() && !dlg_.HasPreview()) return plan;
    image::CImageBuffer* img = dlg_.GetOriginalPreview(dlg_.GetDocSizeIndex());
    if (!img) return plan;
    if (stale_) DenormalizeFrames();
    const IPoint s = scroll();
    const int cw = clientW(), ch = clientH();
    const bool film = dlg_.IsFilmMode();
    const float fx = film ? GetFilmZoomX() : zoom_.zoomFactor();
    const float fy = film ? GetFilmZoomY() : zoom_.zoomFactor();
    plan.image = img;
    plan.composition = zoom_.Compose(img->GetWidth(), img->GetHeight(), s.x, s.y, cw, ch, fx, fy);
    const IPoint stored = zoom_.stored();
    // Resting frames are shifted by the stored position less the composition's offset: stored 100
    // and rx 20 put a left edge of 150 at 70. The dragged rectangle moves by the live scroll
    // position alone.
    const int ox = stored.x - plan.composition.rx, oy = stored.y - plan.composition.ry;
    const auto shifted = [&](IRect r) {
        r.offset(-ox, -oy);
        return r;
    };
    const auto band = [&](IRect r) {
        r.offset(-s.x, -s.y);
        return r;
    };
    const bool dragging = drag_.hitCode() < kHitIdle;
    if (!frames_.IsMultiTask()) {
        if (frameDrag_ && dragging)
            plan.outlines.push_back({band(drag_.working()), OutlineStyle::Dotted});
        else
            plan.outlines.push_back({shifted(tracker_), OutlineStyle::Dotted});
        return plan;
    }
    const int cur = frames_.current();
    for (int i = 0; i < frames_.size(); ++i) {
        const IRect r = frames_.at(i)->rect;
        if (i == cur) {
            // During a drag the current frame's resting outline is left out, so that only the
            // moving one added after the loop is seen.
            if (!frameDrag_) plan.outlines.push_back({shifted(r), OutlineStyle::Focus});
            refreshThumbnail(r, i + 1);
        } else {
            plan.outlines.push_back({shifted(r), OutlineStyle::Dotted});
        }
    }
    const IRect w = drag_.working();
    // Covers a frame still being drawn too, which is not in the list and so gets no outline from
    // the loop.
    if (dragging && w.Width() >= 1 && w.Height() >= 1) plan.outlines.push_back({band(w), OutlineStyle::Focus});
    return plan;
}

}  // namespace k470::ds
