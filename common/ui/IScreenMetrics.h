#pragma once
// The screen's measures the windows' arithmetic uses: the scroll-bar width and the pixels per
// millimetre (whole pixels, as the screen reports its size in millimetres). Tests fix them.

namespace k470::ui {

class IScreenMetrics {
public:
    virtual ~IScreenMetrics() = default;
    virtual int scrollBarExtent() const = 0;
    virtual int pxPerMmX() const = 0;
    virtual int pxPerMmY() const = 0;
};

// Fixed values (tests, and the arithmetic's own assumption of 16-pixel scroll bars).
class FixedScreenMetrics final : public IScreenMetrics {
public:
    FixedScreenMetrics(int scrollBar = 16, int pxX = 3, int pxY = 3) : s_(scrollBar), x_(pxX), y_(pxY) {}
    int scrollBarExtent() const override { return s_; }
    int pxPerMmX() const override { return x_; }
    int pxPerMmY() const override { return y_; }

private:
    int s_, x_, y_;
};

}  // namespace k470::ui
