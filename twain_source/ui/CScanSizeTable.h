#pragma once
// The main window's fixed geometry: the three document sizes in inches, the preview area of each size
// (the same 266 x 364 pixels for all five entries), the status strip and its three label places.
// A4 is 8.5 inches wide on purpose: the preview and the scan use the A4 height with the Letter width.

#include <array>

#include "common/ui/IRect.h"

namespace k470::ds {

class CScanSizeTable {
public:
    enum Size { A4 = 0, B5 = 1, Letter = 2 };
    static constexpr int kSizes = 3;
    static constexpr int kAreas = 5;

    CScanSizeTable() = default;
    virtual ~CScanSizeTable() = default;

    void InitAreaRects();
    void InitPaperSizes();
    void InitLabelPoints();

    // An index outside the table gives its A4 entry.
    ui::IRect GetAreaRect(int i) const;
    double GetWidthInches(int i) const;
    double GetHeightInches(int i) const;
    ui::IPoint GetLabelPoint(int i) const;
    ui::IRect GetStatusRect();
    int AreaCount() const { return areaCount_; }

private:
    ui::IRect status_{};
    std::array<ui::IRect, kAreas> areas_{};
    int areaCount_ = 0;
    std::array<double, kSizes> widths_{};
    std::array<double, kSizes> heights_{};
    std::array<ui::IPoint, kSizes> labels_{};
};

}  // namespace k470::ds
