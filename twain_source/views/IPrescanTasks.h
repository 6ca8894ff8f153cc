#pragma once
// The preview's scan frames as the protocol layer and the engine use them: the multi-task mode, the
// frames' task records and film balances, and the temporary one-task list a film strip scan makes.
// The preview view's core answers for the real window; the stand-in keeps the same frame list.

#include "twain_source/engine/ScanTaskParams.h"

namespace k470::ds {

class IPrescanTasks {
public:
    virtual ~IPrescanTasks() = default;
    // 0 while the host hides the window, whatever the mode.
    virtual int IsMultiTask() const = 0;
    virtual void SetMultiTask(int on) = 0;
    // Also written to the module-wide frame count.
    virtual int GetFrameCount() = 0;
    virtual void RemoveAllFrames() = 0;
    virtual int IsTemporaryTaskList() const = 0;
    virtual void ClearTemporaryTaskList() = 0;
    // False (out untouched) for a frame that does not exist.
    virtual bool GetTask(ScanTaskParams& out, int frame) const = 0;
    virtual bool GetTaskBalance(TaskBalanceRefs& out, int frame) const = 0;
};

}  // namespace k470::ds
