/*
 * Holds the frames in insertion order and mirrors to the session only where a setter is called:
 * SetMultiTask pushes the flag, GetFrameCount the size. Adding or clearing frames therefore leaves
 * the session's count as it was until GetFrameCount runs again.
 */
#include "twain_source/ui/PreviewModel.h"

namespace k470::ds {

// The stored flag survives hiding, so it shows again once the window does.
int PreviewModel::IsMultiTask() const { return session_.uiHidden() ? 0 : multiTask_; }

void PreviewModel::SetMultiTask(int on) {
    multiTask_ = on ? 1 : 0;
    session_.setMultiTask(multiTask_);
}

int PreviewModel::GetFrameCount() {
    const int n = static_cast<int>(frames_.size());
    session_.setFrameCount(n);
    return n;
}

void PreviewModel::RemoveAllFrames() {
    frames_.clear();
    current_ = -1;
}

bool PreviewModel::GetTask(ScanTaskParams& out, int frame) const {
    if (frame < 0 || frame >= static_cast<int>(frames_.size())) return false;
    out = frames_[frame].task;
    return true;
}

bool PreviewModel::GetTaskBalance(TaskBalanceRefs& out, int frame) const {
    if (frame < 0 || frame >= static_cast<int>(frames_.size())) return false;
    out = frames_[frame].balance;
    return true;
}

// A new frame becomes the current one.
bool PreviewModel::AddFrame(const PreviewFrame& frame) {
    if (static_cast<int>(frames_.size()) >= kMaxFrames) return false;
    frames_.push_back(frame);
    current_ = static_cast<int>(frames_.size()) - 1;
    return true;
}

}  // namespace k470::ds
