/*
 * Keeps the batch job list in step with the owner's task list: slot n stands for task n, with its
 * thumbnail box, selection and hover state. Mouse moves record which button lies under the
 * pointer, and a press acts on that record before it considers selecting a thumbnail. Deleting a
 * job closes the gap here first, then removes the owner's task and loads the one now selected. The
 * dialog model adds frames up to a limit and tears the batch down.
 */
#include "twain_source/views/JobListModel.h"

#include <algorithm>
#include <cstdio>

#include "twain_source/res/DsStrings.h"

namespace k470::ds {

namespace {

constexpr int kBox = 86;
// Resolution list in dots per inch; index 10 is the task's custom resolution.
constexpr int kDpi[] = {50, 100, 150, 200, 300, 400, 600, 1200, 2400, 4800};

}  // namespace

// A selection past the new end is dropped, and an unchanged count returns without a change notice.
void JobListModel::SetJobCount(int n) {
    if (n < 0 || n > kJobSlots || n == count_) return;
    count_ = n;
    if (selected_ >= count_) selected_ = -1;
    changed();
}

void JobListModel::SelectJob(int slot) {
    if (slot < -1 || slot >= kJobSlots) return;
    selected_ = slot;
    changed();
}

// The longer side fills the box and the shorter is centred: 300 x 400 gives width 64, left 11 + 9
// = 20 and right 83. Both sizes must be positive, which SetJobThumbnail checks, since the scale is
// a divisor.
ui::IRect JobListModel::ThumbnailFit(int w, int h) {
    if (w < h) {
        const double scale = double(h) / kBox;
        const int w2 = int(double(w) / scale);
        const int left = (kBox - w2) / 2 + 9;
        return {left, 33, left + w2 - 1, 117};
    }
    const double scale = double(w) / kBox;
    const int h2 = int(double(h) / scale);
    const int top = (kBox - h2) / 2 + 33;
    return {9, top, 93, top + h2 - 1};
}

void JobListModel::SetJobThumbnail(const image::CImageBuffer* img, const image::ImageRect& r, int job, int select) {
    if (job < 1 || job > kJobSlots) return;
    const int slot = job - 1;
    // Keep the slot in view (25 pixels of slack either way).
    if (slot * kSlotHeight - scrollY_ < -25 || job * kSlotHeight - (scrollY_ + kJobListPage) > 25) {
        // Puts the slot's lower edge at the bottom of the page; the first slots stop at 0.
        scrollY_ = std::max(0, job * kSlotHeight - kJobListPage);
        if (canvas_) canvas_->ScrollTo(scrollY_);
    }
    if (select && slot != selected_) selected_ = slot;
    const bool drawable = img && r.Width() > 0 && r.Height() > 0;
    thumbs_[size_t(slot)] = drawable ? ThumbnailFit(r.Width(), r.Height()) : ui::IRect{};
    if (canvas_) canvas_->DrawThumbnail(slot, drawable ? img : nullptr, r, thumbs_[size_t(slot)]);
    changed();
}

void JobListModel::ClearThumbnail(int slot) {
    if (slot < 0 || slot >= kJobSlots) return;
    thumbs_[size_t(slot)] = {};
    if (canvas_) canvas_->ClearSlot(slot);
    changed();
}

void JobListModel::ClearAllJobs() {
    // Runs before count_ is zeroed, because the count says which slots to clear.
    for (int i = 0; i < count_; ++i) ClearThumbnail(i);
    count_ = 0;
    selected_ = -1;
    infoHover_ = deleteHover_ = -1;
    scrollY_ = 0;
    if (canvas_) canvas_->ScrollTo(0);
    changed();
}

void JobListModel::DeleteJob(int a) {
    if (a < 0 || a >= count_) return;
    // The current frame's record is stale while it is current: store the panels before the delete
    // makes the view load the selected task back into them.
    owner_.StoreCurrentTask();
    // Copying upward from the gap moves each box before it is overwritten.
    for (int b = a; b < count_ - 1; ++b) {
        thumbs_[size_t(b)] = thumbs_[size_t(b + 1)];
        if (canvas_) canvas_->CopyThumbnailBox(b + 1, b);
    }
    // The selection stays on its job where it can: of four jobs with 2 selected, deleting 0
    // selects 1. Deleting 2 itself keeps 2, now the following job, and deleting a selected last
    // job moves to the one before.
    if (count_ < 2)
        selected_ = -1;
    else if (a < selected_ || selected_ == count_ - 1)
        selected_ -= 1;
    ClearThumbnail(count_ - 1);
    count_ -= 1;
    changed();
    // The task must go before ApplyTaskToUI, as selected_ is already numbered for the shortened
    // list.
    owner_.DeleteTask(a);
    if (selected_ < 0)
        owner_.RepaintPreview();
    else
        owner_.ApplyTaskToUI(selected_, 1);
    owner_.UpdateStatus();
    if (count_ == 0) owner_.EndBatch();
}

void JobListModel::OnMouseMove(ui::IPoint content) {
    const int slot = content.y / kSlotHeight;
    const ui::IPoint p{content.x, content.y % kSlotHeight};
    // Division rounds toward zero, so without the y test a point just above the list would count
    // as slot 0.
    const bool counted = content.y >= 0 && slot < count_;
    const int info = counted && kInfoButtonHit.Contains(p) ? slot : -1;
    const int del = counted && kDeleteButtonHit.Contains(p) ? slot : -1;
    if (info != infoHover_ || del != deleteHover_) {
        infoHover_ = info;
        deleteHover_ = del;
        changed();
    }
}

void JobListModel::OnScrollBarHit() {
    if (infoHover_ < 0 && deleteHover_ < 0) return;
    // Presses act on the hover slots, so they are dropped here lest a later press use an old one.
    infoHover_ = deleteHover_ = -1;
    changed();
}

void JobListModel::OnLButtonDown(ui::IPoint content, ui::IPoint client) {
    if (deleteHover_ >= 0) {
        const int slot = deleteHover_;
        deleteHover_ = -1;
        DeleteJob(slot);
        OnMouseMove(content);  // the list moved under the pointer
        return;
    }
    if (infoHover_ >= 0) {
        const int slot = infoHover_;
        infoHover_ = -1;
        changed();
        // Stores the panels first, so the text shows the current task's latest values.
        owner_.StoreCurrentTask();
        owner_.ShowJobInfo(JobInfoText(owner_.GetTask(slot), slot), client);
        return;
    }
    if (content.y < 0) return;
    const int slot = content.y / kSlotHeight;
    const ui::IPoint p{content.x, content.y % kSlotHeight};
    if (slot >= count_ || !kThumbnailHit.Contains(p) || slot == selected_) return;
    // The list shows the selection only once the view has made the task current: a job without a
    // frame behind it stays unselected.
    if (owner_.SelectTask(slot)) SelectJob(slot);
}

std::string JobListModel::JobInfoText(const ScanTaskParams& t, int index) {
    // Index 4 gives 300 dpi; anything above the custom index is read as custom, and a negative one
    // as 50 dpi. The horizontal setting is printed for both axes.
    const int res = std::clamp(t.xResIndex, 0, kCustomResolutionIndex);
    const int dpi = res == kCustomResolutionIndex ? t.customDpi : kDpi[res];
    char n[16], d[16];
    std::snprintf(n, sizeof n, "%d", index + 1);
    std::snprintf(d, sizeof d, "%d", dpi);
    return LoadDsString(IDS_PRODUCT_NAME) + "\r\n" + LoadDsString(IDS_JOB) + n + "\r\n" + LoadDsString(IDS_XDPI) + d +
           "dpi\r\n" + LoadDsString(IDS_YDPI) + d + "dpi\r\n" + LoadDsString(IDS_DESCREEN_LABEL) +
           LoadDsString(t.descreenIndex != 0 ? IDS_ON : IDS_OFF);
}

void BatchDialogModel::OnAdd() {
    const bool film = owner_.IsFilmMode();
    const int limit = film ? 6 : kJobSlots;
    if (owner_.GetFrameCount() < limit) {
        owner_.AddDefaultFrame();
        return;
    }
    // The windows stay disabled while the message is up, so no further add can start behind it.
    owner_.EnableWindows(false);
    sink_.show(LoadDsString(film ? IDS_SIX_TASKS : IDS_EIGHT_TASKS), LoadDsString(IDS_CAPTION),
               platform::MsgButtons::Ok, platform::MsgIcon::Warning);
    owner_.EnableWindows(true);
}

void BatchDialogModel::Show() {
    visible_ = true;
    owner_.SetDialogVisible(true);
}

void BatchDialogModel::EndBatch() {
    // Jobs and frames are emptied before multi-task mode ends, and the preview is repainted after
    // both.
    jobs_.ClearAllJobs();
    owner_.ClearFrameLists();
    owner_.SwitchMultiTask(0);
    owner_.RepaintPreview();
    visible_ = false;
    owner_.SetDialogVisible(false);
    owner_.RepaintStatus();
    owner_.ReleaseBatchButton();
}

}  // namespace k470::ds
