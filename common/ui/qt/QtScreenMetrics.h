#pragma once
// The screen's measures from the running Qt application: the style's scroll-bar extent and the
// primary screen's pixels per millimetre.

#include "common/ui/IScreenMetrics.h"

namespace k470::ui {

class QtScreenMetrics final : public IScreenMetrics {
public:
    int scrollBarExtent() const override;
    int pxPerMmX() const override;
    int pxPerMmY() const override;
};

}  // namespace k470::ui
