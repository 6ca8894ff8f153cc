#pragma once
// The scan frames of the preview in multi-task mode: one entry per frame holding its pixel
// rectangle, its fractions, its task record and, in the film strip, its colour balance, so the
// pieces of a frame can never drift apart. Every indexed access is checked: out of range it answers
// false (or an all-zero record) and changes nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/image/CLookupTable.h"
#include "common/ui/IRect.h"
#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/views/NormFrame.h"

namespace k470::ds {

// A frame's film balance curves (16-bit), kept at a fixed address so a scan may borrow them.
struct BalanceCurves {
    image::CLookupTable red, green, blue;
};

struct FrameEntry {
    ui::IRect rect;  // preview pixels at the current zoom
    NormFrame norm;
    ScanTaskParams task;
    FrameGains gains;
    std::unique_ptr<BalanceCurves> balance;  // film strip only
};

class FrameList {
public:
    static constexpr int kMaxFrames = 8;
    static constexpr int kMaxFilmFrames = 6;

    // The list mirrors its multi-task flag and its frame count into the session's values, which the
    // protocol layer and the engine read.
    FrameList(int32_t& multiTaskMirror, int32_t& frameCountMirror)
        : multiMirror_(multiTaskMirror), countMirror_(frameCountMirror) {}

    int size() const { return static_cast<int>(frames_.size()); }
    bool valid(int i) const { return i >= 0 && i < size(); }
    FrameEntry* at(int i) { return valid(i) ? &frames_[static_cast<size_t>(i)] : nullptr; }
    const FrameEntry* at(int i) const { return valid(i) ? &frames_[static_cast<size_t>(i)] : nullptr; }
    const std::vector<FrameEntry>& entries() const { return frames_; }

    // The current frame, -1 for none; never an index past the list.
    int current() const { return valid(current_) ? current_ : -1; }
    bool SetCurrent(int i);
    // The frame that was current while a new frame is being drawn, -1 for none.
    int previous() const { return valid(previous_) ? previous_ : -1; }
    void SetPrevious(int i) { previous_ = valid(i) ? i : -1; }

    // Appends a frame and makes it current; false when the list is full.
    bool Append(FrameEntry e);
    // Removes frame i (the current index is the caller's to set); false out of range.
    bool Remove(int i);
    // Empties the list; answers the frame that was current (-1 for none).
    int RemoveAll();

    int IsMultiTask() const { return multiTask_; }
    void SetMultiTask(int on);
    // The frame count, also written to the session's mirror.
    int GetFrameCount();
    int IsTemporaryTaskList() const { return temporary_; }
    void SetTemporaryTaskList(int on) { temporary_ = on ? 1 : 0; }
    void ClearTemporaryTaskList(int /*ignored*/) { temporary_ = 0; }
    void ClearTemporaryTaskList() { temporary_ = 0; }

    bool GetTask(ScanTaskParams& out, int i) const;
    ScanTaskParams GetTask(int i) const;
    bool SetTask(int i, const ScanTaskParams& t);
    bool GetTaskBalance(TaskBalanceRefs& out, int i) const;
    bool GetFramePixelRect(int i, ui::IRect& out) const;

private:
    std::vector<FrameEntry> frames_;
    int current_ = -1;
    int previous_ = -1;
    int multiTask_ = 0;
    int temporary_ = 0;
    int32_t& multiMirror_;
    int32_t& countMirror_;
};

}  // namespace k470::ds
