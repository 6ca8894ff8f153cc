/*
 * Fills and reads the main window's fixed geometry: until the three Init methods have run, the
 * areas, paper sizes and labels are all zero, and the index getters hand those zeros back.
 */
#include "twain_source/ui/CScanSizeTable.h"

namespace k470::ds {

namespace {

// Sizes and labels share this check: 2 stays Letter, while 3 or -1 becomes 0, the A4 entry.
int sizeIndex(int i) { return (i >= 0 && i < CScanSizeTable::kSizes) ? i : CScanSizeTable::A4; }

}  // namespace

void CScanSizeTable::InitAreaRects() {
    areas_.fill({30, 89, 296, 453});
    areaCount_ = kAreas;
}

void CScanSizeTable::InitPaperSizes() {
    widths_ = {8.5, 7.16, 8.5};
    heights_ = {11.69, 10.12, 11.0};
}

void CScanSizeTable::InitLabelPoints() { labels_ = {ui::IPoint{35, 456}, ui::IPoint{132, 456}, ui::IPoint{230, 456}}; }

ui::IRect CScanSizeTable::GetAreaRect(int i) const { return areas_[size_t((i >= 0 && i < kAreas) ? i : 0)]; }

double CScanSizeTable::GetWidthInches(int i) const { return widths_[size_t(sizeIndex(i))]; }

double CScanSizeTable::GetHeightInches(int i) const { return heights_[size_t(sizeIndex(i))]; }

ui::IPoint CScanSizeTable::GetLabelPoint(int i) const { return labels_[size_t(sizeIndex(i))]; }

ui::IRect CScanSizeTable::GetStatusRect() {
    status_ = {30, 456, 296, 480};
    return status_;
}

}  // namespace k470::ds
