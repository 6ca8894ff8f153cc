#pragma once
// The wait cursor as the application's override cursor, counted: nested holders share one override,
// the last release restores the cursor, and a release without a hold changes nothing.

#include "twain_source/views/PreviewRenderer.h"

namespace k470::ds {

class QtWaitCursor final : public IWaitCursor {
public:
    ~QtWaitCursor() override;
    void Push() override;
    void Pop() override;
    int Depth() const { return depth_; }

private:
    int depth_ = 0;
};

}  // namespace k470::ds
