#pragma once
// The preview's view of a session: the hidden-window flag, the multi-task flag and the frame count
// under their module-wide names.

#include "twain_source/ui/PreviewModel.h"

namespace k470::ds {

struct DsGlobals;

class DsPreviewSession final : public IPreviewSession {
public:
    explicit DsPreviewSession(DsGlobals& session) : session_(session) {}
    bool uiHidden() const override;
    void setMultiTask(int on) override;
    void setFrameCount(int count) override;

private:
    DsGlobals& session_;
};

}  // namespace k470::ds
