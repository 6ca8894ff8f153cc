// The view's per-frame tasks: which frame is current, storing the panels into its task and loading
// another task into them, adding, deleting and resetting frames with their tasks, the per-task slots
// and what the film strip prepares before a scan.

#include "twain_source/views/PrescanViewCore.h"

#include <algorithm>
#include <iterator>

namespace k470::ds {

using ui::IRect;

namespace {
// Valid slots are 0 to 7. Both slot methods below refuse anything higher, even when a frame exists
// at that index.
constexpr int kTaskSlots = 8;
}  // namespace

// A null answer from frames_.at, as when no frame is current, makes this a no-op, so SelectTask
// and StoreCurrentTask pass the current index unchecked.
void PrescanViewCore::storeInto(int index) {
    FrameEntry* e = frames_.at(index);
    if (!e) return;
    // Copied out, filled and stored back: the words the panels do not hold keep their values.
    ScanTaskParams t = e->task;
    FillTaskRecord(t);
    e->task = t;
}

TaskAdjustRecord PrescanViewCore::GetTaskAdjust(int i) const {
    TaskAdjustRecord r;
    if (!frames_.valid(i)) return r;
    const ScanTaskParams t = frames_.GetTask(i);
    r.autoLevel = t.autoLevel;
    // The record sets how many curves are copied and the task sets how long each one is, so a
    // record curve must be at least as long as the task's.
    for (size_t c = 0; c < r.curves.size(); ++c)
        std::copy(std::begin(t.curves[c]), std::end(t.curves[c]), r.curves[c].begin());
    r.values = t.adjust;
    return r;
}

bool PrescanViewCore::SelectTask(int index) {
    if (!frames_.valid(index)) return false;
    // This must come before LoadTask, which overwrites the panels. Going from frame 0 to frame 2
    // writes the panels into task 0 first, and only then is task 2 shown.
    storeInto(frames_.current());
    frames_.SetCurrent(index);
    drag_.SetWorking(frames_.at(index)->rect);
    dragRect_ = frames_.at(index)->rect;
    LoadTask(index, 1);
    invalidate();
    return true;
}

void PrescanViewCore::SwitchMultiTask(int on) {
    frames_.SetMultiTask(on);
    drag_.SetWorking(on ? IRect{} : tracker_);
}

void PrescanViewCore::sendThumbnail(const NormFrame& n, int job) {
    IJobView* jobs = dlg_.GetJobView();
    const image::CImageBuffer* img = dlg_.GetOriginalPreview(dlg_.GetDocSizeIndex());
    if (!jobs || !img) return;
    const double w = img->GetWidth(), h = img->GetHeight();
    // The norm edges are fractions of the image, truncated to whole pixels: left 0.25 of a 1000
    // pixel wide preview gives 250. Job numbers start at 1, so callers pass the frame index plus
    // one.
    jobs->SetJobThumbnail(img,
                          {static_cast<int>(w * n.left), static_cast<int>(h * n.top), static_cast<int>(w * n.right),
                           static_cast<int>(h * n.bottom)},
                          job, 1);
}

bool PrescanViewCore::AddDefaultFrame() {
    if (!mouseActive()) return false;
    const int limit = dlg_.IsFilmMode() ? FrameList::kMaxFilmFrames : FrameList::kMaxFrames;
    if (frames_.size() >= limit) return false;
    const ui::IPoint s = scroll();
    FrameEntry e;
    e.rect = {s.x, s.y, s.x + 50, s.y + 50};
    e.norm = RectToNormFrame(e.rect);
    // Outside the film strip view the new frame gets no curves here, and balanceCurves() then
    // answers null for it.
    if (dlg_.IsFilmStripView()) {
        e.balance = std::make_unique<BalanceCurves>();
        if (balance_) e.gains = balance_->ComputeFrameBalance(e.norm, *e.balance);
    }
    FillTaskRecord(e.task);
    // The old current frame's record is made anew from the panels: both frames start alike.
    if (FrameEntry* old = frames_.at(frames_.current())) {
        // Starting from a fresh record drops what the panels do not hold, whereas storeInto keeps
        // those words.
        ScanTaskParams fresh;
        old->task = FillTaskRecord(fresh);
    }
    // Copied before the move below, because e must not be read once Append has taken it.
    const NormFrame n = e.norm;
    if (!frames_.Append(std::move(e))) return false;
    if (IJobView* jobs = dlg_.GetJobView()) jobs->SetJobCount(frames_.size());
    // After the append the size is also the new frame's job number: a third frame is sent as job
    // 3.
    sendThumbnail(n, frames_.size());
    act_.UpdateRulers();
    invalidate();
    return true;
}

bool PrescanViewCore::CreateFirstFrame() {
    if (!mouseActive()) return false;
    // The frame is normalized for the test, so one dragged up or to the left is not taken for
    // empty. Zero width or zero height alone is enough to replace it.
    if (tracker_.normalized().Width() <= 0 || tracker_.normalized().Height() <= 0)
        tracker_ = dlg_.IsFilmMode() ? IRect{0, 0, 50, 50} : IRect{0, 0, clientW(), clientH()};
    singleNorm_ = RectToNormFrame(tracker_);
    FrameEntry e;
    e.rect = tracker_;
    e.norm = singleNorm_;
    FillTaskRecord(e.task);
    e.gains = singleGains_;
    // Every frame carries its balance, so the lists can never fall out of step.
    e.balance = std::make_unique<BalanceCurves>(singleBalance_);
    if (!frames_.Append(std::move(e))) return false;
    // The count of 1, job 1 and current index 0 all presume that the list was empty before the
    // append.
    if (IJobView* jobs = dlg_.GetJobView()) jobs->SetJobCount(1);
    sendThumbnail(singleNorm_, 1);
    frames_.SetCurrent(0);
    return true;
}

void PrescanViewCore::DeleteTask(int index) {
    if (!frames_.valid(index)) return;
    const int n = frames_.size();
    // Keeps the same frame current where possible. With four frames and frame 2 current, deleting
    // 0 gives 1 (the same frame), deleting 2 leaves 2 (its successor), and deleting 3 changes
    // nothing. If the last frame is current, any deletion lowers the index by one. Without a
    // current frame, -1 stays -1.
    int cur = frames_.current();
    if (n < 2)
        cur = -1;
    else if (index < cur || cur == n - 1)
        --cur;
    frames_.Remove(index);
    frames_.SetCurrent(cur);
    drag_.SetWorking({});
    // Job numbers shift after a removal, so the next paint must not rely on the remembered
    // thumbnail.
    thumbValid_ = false;
}

void PrescanViewCore::ClearFrameLists() {
    frames_.RemoveAll();
    thumbValid_ = false;
}

int PrescanViewCore::GetCurrentTaskIndex() const {
    if (dlg_.IsFilmMode() && dlg_.IsAutoCrop() && currentFilmCell) return currentFilmCell();
    const int c = frames_.current();
    return c < 0 ? 0 : c;
}

IRect PrescanViewCore::GetFrameRect(int i) const {
    const FrameEntry* e = frames_.at(i);
    return e ? e->rect : IRect{};
}

void PrescanViewCore::StoreCurrentTask() { storeInto(frames_.current()); }

bool PrescanViewCore::ResetCurrentTask() {
    const int s = frames_.current();
    FrameEntry* e = frames_.at(s);
    // Refused before the slot or the task is touched, so the two are reset together or not at all.
    // The frame's rectangle, gains and balance survive a reset.
    if (!e || s >= kTaskSlots) return false;
    const bool host = session_.hostCompatibility != 0;
    if (slots_) slots_->ResetSlot(s, host);
    ScanTaskParams t;
    t.ResetTaskDefaults(host);
    e->task = t;
    sendThumbnail(e->norm, s + 1);
    return true;
}

bool PrescanViewCore::CopyTaskToSlot(const ScanTaskParams& t, int slot) {
    if (slot < 0 || slot >= kTaskSlots) return false;
    if (slots_) slots_->CopyTaskToSlot(t, slot);
    // True means that the slot number is valid, also when no slots object is connected and nothing
    // was copied.
    return true;
}

void PrescanViewCore::RefreshJobThumbnails() {
    if (frames_.size() == 0) return;
    // The panels are overwritten without being stored, so edits worth keeping need
    // StoreCurrentTask first. Making frame 0 current here matches the final load of task 0.
    frames_.SetCurrent(0);
    for (int i = 0; i < frames_.size(); ++i) {
        LoadTask(i, 0);
        sendThumbnail(frames_.at(i)->norm, i + 1);
    }
    LoadTask(0, 0);
}

void PrescanViewCore::PrepareTasksForScan() {
    if (!dlg_.IsFilmStripView()) return;
    const uint8_t negative = isNegativeFilm && isNegativeFilm() ? 1 : 0;
    const auto stamp = [&](FrameEntry& e, int i) {
        e.task.negativeFilm = negative;
        e.task.mirror = orient_.mirror;
        e.task.flip = orient_.flip;
        e.task.quarterTurns = orient_.turns;
        e.task.taskIndex = i;
        e.task.frameGains[0] = e.gains.red, e.task.frameGains[1] = e.gains.green, e.task.frameGains[2] = e.gains.blue;
    };
    // Asks the list itself, because IsMultiTask() answers 0 while the window is hidden. Existing
    // tasks are only stamped, so panel edits must already be stored.
    if (frames_.IsMultiTask()) {
        for (int i = 0; i < frames_.size(); ++i) stamp(*frames_.at(i), i);
        return;
    }
    frames_.SetMultiTask(1);
    frames_.SetTemporaryTaskList(1);
    FrameEntry e;
    FillTaskRecord(e.task);
    e.rect = tracker_;
    e.norm = singleNorm_;
    e.gains = singleGains_;
    e.balance = std::make_unique<BalanceCurves>(singleBalance_);
    stamp(e, 0);
    frames_.Append(std::move(e));
    frames_.SetCurrent(0);
}

const BalanceCurves* PrescanViewCore::balanceCurves() const {
    if (frames_.IsMultiTask()) {
        const FrameEntry* e = frames_.at(frames_.current());
        return e ? e->balance.get() : nullptr;
    }
    return &singleBalance_;
}

}  // namespace k470::ds
