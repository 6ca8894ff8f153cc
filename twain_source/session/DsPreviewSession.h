#pragma once
// The preview's view of the module session: the hidden-window flag, the multi-task flag and the
// frame count under their module-wide names, looked up at each call (a fresh session replaces them).

#include "twain_source/ui/PreviewModel.h"

namespace k470::ds {

class DsPreviewSession final : public IPreviewSession {
public:
    bool uiHidden() const override;
    void setMultiTask(int on) override;
    void setFrameCount(int count) override;
};

// The one the module's windows hand their previews.
IPreviewSession& ModulePreviewSession();

}  // namespace k470::ds
