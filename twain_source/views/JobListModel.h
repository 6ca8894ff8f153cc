#pragma once
// The batch dialog's job list and the dialog's own buttons, without widgets. The list mirrors the
// preview view's frames in multi-task mode: slot i shows task i (job i + 1) with its thumbnail, an
// info button and a delete button; the selected slot is the view's current frame. What a slot
// looks like is painted from this state (selection and hover included), so it cannot drift from it.

#include <array>
#include <string>

#include "common/image/CImageBuffer.h"
#include "common/ui/IRect.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/views/PrescanPorts.h"

namespace k470::ds {

inline constexpr int kJobSlots = 8;
inline constexpr int kSlotWidth = 205;
inline constexpr int kSlotHeight = 150;
inline constexpr int kJobListPage = 330;  // the list's visible height and its least scroll height
inline constexpr ui::IRect kInfoButtonHit{100, 35, 136, 70};
inline constexpr ui::IRect kDeleteButtonHit{100, 90, 136, 130};
inline constexpr ui::IRect kThumbnailHit{0, 0, kSlotWidth, kSlotHeight};
inline constexpr ui::IPoint kThumbnailFramePos{8, 32};  // the 86 x 86 frame picture

// What the list asks of the preview view and the window.
class IJobListOwner {
public:
    virtual ~IJobListOwner() = default;
    virtual void StoreCurrentTask() = 0;
    virtual bool SelectTask(int index) = 0;  // false out of range
    virtual void DeleteTask(int index) = 0;
    virtual void ApplyTaskToUI(int index, int redraw) = 0;
    virtual void RepaintPreview() = 0;
    virtual void UpdateStatus() = 0;  // the main window's status text and strip
    virtual ScanTaskParams GetTask(int index) = 0;
    // The job information panel, modal, at the click's position in the list.
    virtual void ShowJobInfo(const std::string& text, ui::IPoint at) = 0;
    virtual void EndBatch() = 0;
};

// What the list's widget does for it: the slot pictures and repaints.
class IJobCanvas {
public:
    virtual ~IJobCanvas() = default;
    // The frame picture into the slot and, when dest is not empty, the image's source rectangle
    // stretched into dest (slot coordinates).
    virtual void DrawThumbnail(int slot, const image::CImageBuffer* img, const image::ImageRect& src,
                               const ui::IRect& dest) = 0;
    virtual void ClearSlot(int slot) = 0;
    virtual void CopyThumbnailBox(int from, int to) = 0;
    virtual void ScrollTo(int y) = 0;
    virtual void Changed() = 0;  // the state changed: repaint (and take the scroll height)
};

class JobListModel final : public IJobView {
public:
    JobListModel(IJobListOwner& owner, IJobCanvas* canvas = nullptr) : owner_(owner), canvas_(canvas) {}
    void SetCanvas(IJobCanvas* c) { canvas_ = c; }

    // ---- IJobView --------------------------------------------------------------------------------
    // n from 0 to 8; others do nothing.
    void SetJobCount(int n) override;
    // Job n from 1 to 8 (others do nothing): scrolled into view, selected when `select`, the frame
    // picture and the thumbnail drawn.
    void SetJobThumbnail(const image::CImageBuffer* img, const image::ImageRect& r, int job, int select) override;
    // -1 for none; another slot out of range does nothing.
    void SelectJob(int slot) override;

    void ClearThumbnail(int slot);
    void ClearAllJobs();
    // Removes job a: the later thumbnails move up, the selection follows the preview view's rule, the
    // task goes from the view and the panels take the selected task. The panels are stored into the
    // current task first, so edits of a current frame that stays are not lost.
    void DeleteJob(int a);

    int count() const { return count_; }
    int selected() const { return selected_; }
    int infoHover() const { return infoHover_; }
    int deleteHover() const { return deleteHover_; }
    int scrollY() const { return scrollY_; }
    int ScrollHeight() const { return count_ > 2 ? count_ * kSlotHeight : kJobListPage; }
    // Where slot i's thumbnail was last drawn (empty: the frame picture only, or nothing).
    const ui::IRect& thumbnailRect(int slot) const { return thumbs_[size_t(slot)]; }
    void SetScrollY(int y) { scrollY_ = y; }

    // ---- mouse (content coordinates: client position plus scroll position) -----------------------
    void OnMouseMove(ui::IPoint content);
    // A press on a scroll bar: the hovered buttons go back to normal.
    void OnScrollBarHit();
    void OnLButtonDown(ui::IPoint content, ui::IPoint client);

    // The destination of a w x h source in the 86 x 86 frame (slot coordinates).
    static ui::IRect ThumbnailFit(int w, int h);
    // The job information text of task `index` (strings 118, 120 to 125 joined by CR LF).
    static std::string JobInfoText(const ScanTaskParams& t, int index);

private:
    void changed() {
        if (canvas_) canvas_->Changed();
    }

    IJobListOwner& owner_;
    IJobCanvas* canvas_;
    int count_ = 0;
    int selected_ = -1;
    int infoHover_ = -1;
    int deleteHover_ = -1;
    int scrollY_ = 0;
    std::array<ui::IRect, kJobSlots> thumbs_{};
};

// The batch dialog as the main window sees it.
class IBatchDialog {
public:
    virtual ~IBatchDialog() = default;
    virtual bool IsVisible() const = 0;
    virtual void Show() = 0;
    virtual void EndBatch() = 0;
    virtual IJobView* GetJobView() = 0;
};

// What the dialog's buttons do to the rest of the data source.
class IBatchOwner {
public:
    virtual ~IBatchOwner() = default;
    virtual bool IsFilmMode() = 0;
    virtual int GetFrameCount() = 0;
    virtual bool AddDefaultFrame() = 0;
    virtual void ClearFrameLists() = 0;
    virtual void SwitchMultiTask(int on) = 0;
    virtual void RepaintPreview() = 0;
    virtual void RepaintStatus() = 0;
    virtual void ReleaseBatchButton() = 0;    // button 10006 unchecked
    virtual void EnableWindows(bool on) = 0;  // the main and the batch dialog
    virtual void SetDialogVisible(bool on) = 0;
};

class BatchDialogModel final : public IBatchDialog {
public:
    BatchDialogModel(IBatchOwner& owner, JobListModel& jobs, platform::IMessageSink& sink)
        : owner_(owner), jobs_(jobs), sink_(sink) {}

    // Add (10076): a default frame below the limit (8 tasks, 6 in film), else the limit's message.
    void OnAdd();
    // Quit (10077) and Close (10078).
    void OnQuit() { EndBatch(); }

    bool IsVisible() const override { return visible_; }
    void Show() override;
    void EndBatch() override;
    IJobView* GetJobView() override { return &jobs_; }

private:
    IBatchOwner& owner_;
    JobListModel& jobs_;
    platform::IMessageSink& sink_;
    bool visible_ = false;
};

}  // namespace k470::ds
