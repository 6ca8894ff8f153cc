#pragma once
// The preview's scan frames and their task settings, without any drawing: up to 8 frames (6 on film),
// the multi-task mode and the temporary one-task list a scan of a single frame makes. The frame count
// and the multi-task flag are mirrored into the module-wide values the protocol layer and the engine
// read. While the host hides the window the preview never reports multi-task mode.

#include <vector>

#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/ui/IPrescanTasks.h"

namespace k470::ds {

struct PreviewFrame {
    float left = 0, top = 0, right = 0, bottom = 0;  // inches
    ScanTaskParams task;
    TaskBalanceRefs balance;
};

// The module-wide values the preview keeps in step with, as the data source's session holds them.
class IPreviewSession {
public:
    virtual ~IPreviewSession() = default;
    virtual bool uiHidden() const = 0;
    virtual void setMultiTask(int on) = 0;
    virtual void setFrameCount(int count) = 0;
};

class PreviewModel final : public IPrescanTasks {
public:
    static constexpr int kMaxFrames = 8;

    explicit PreviewModel(IPreviewSession& session) : session_(session) {}

    int IsMultiTask() const override;
    void SetMultiTask(int on) override;
    // The number of frames; also copied into the module-wide frame count.
    int GetFrameCount() override;
    void RemoveAllFrames() override;
    int IsTemporaryTaskList() const override { return temporaryTaskList_; }
    void ClearTemporaryTaskList() override { temporaryTaskList_ = 0; }
    void ClearTemporaryTaskList(int /*ignored*/) { temporaryTaskList_ = 0; }
    void SetTemporaryTaskList(int on) { temporaryTaskList_ = on; }
    bool GetTask(ScanTaskParams& out, int frame) const override;
    bool GetTaskBalance(TaskBalanceRefs& out, int frame) const override;

    // Adds a frame; false when the preview holds the most it can.
    bool AddFrame(const PreviewFrame& frame);
    const std::vector<PreviewFrame>& frames() const { return frames_; }
    int currentFrame() const { return current_; }

private:
    IPreviewSession& session_;
    std::vector<PreviewFrame> frames_;
    int current_ = -1;
    int multiTask_ = 0;
    int temporaryTaskList_ = 0;
};

}  // namespace k470::ds
