/*
 * Edits and reads one vector of frames by position. Calls that change its length also write the
 * count mirror, so the session's figure follows in the same call. Removal shifts later frames down
 * one place, so an index held across it may name another frame.
 */
#include "twain_source/views/FrameList.h"

namespace k470::ds {

bool FrameList::SetCurrent(int i) {
    if (i != -1 && !valid(i)) return false;
    current_ = i;
    return true;
}

bool FrameList::Append(FrameEntry e) {
    if (size() >= kMaxFrames) return false;
    frames_.push_back(std::move(e));
    current_ = size() - 1;
    countMirror_ = size();
    return true;
}

// The current index is pulled back only when past the end: with four frames and current 2,
// removing 0 leaves 2, now the former frame 3.
bool FrameList::Remove(int i) {
    if (!valid(i)) return false;
    frames_.erase(frames_.begin() + i);
    if (current_ >= size()) current_ = size() - 1;
    if (!valid(previous_)) previous_ = -1;
    countMirror_ = size();
    return true;
}

int FrameList::RemoveAll() {
    const int was = current();
    frames_.clear();
    current_ = previous_ = -1;
    countMirror_ = 0;
    return was;
}

void FrameList::SetMultiTask(int on) {
    multiTask_ = on ? 1 : 0;
    multiMirror_ = multiTask_;
}

int FrameList::GetFrameCount() {
    countMirror_ = size();
    return size();
}

bool FrameList::GetTask(ScanTaskParams& out, int i) const {
    const FrameEntry* e = at(i);
    if (!e) return false;
    out = e->task;
    return true;
}

ScanTaskParams FrameList::GetTask(int i) const {
    ScanTaskParams t;
    GetTask(t, i);
    return t;
}

bool FrameList::SetTask(int i, const ScanTaskParams& t) {
    FrameEntry* e = at(i);
    if (!e) return false;
    e->task = t;
    return true;
}

bool FrameList::GetTaskBalance(TaskBalanceRefs& out, int i) const {
    const FrameEntry* e = at(i);
    if (!e) return false;
    // Reset first, so a frame without balance answers true with no stale pointers. The pointers
    // set next are borrowed from the frame.
    out = {};
    if (e->balance) out.curves = {&e->balance->red, &e->balance->green, &e->balance->blue};
    return true;
}

bool FrameList::GetFramePixelRect(int i, ui::IRect& out) const {
    const FrameEntry* e = at(i);
    if (!e) return false;
    out = e->rect;
    return true;
}

}  // namespace k470::ds
