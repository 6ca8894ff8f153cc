#pragma once
// Small helpers shared by the main scan window's source files.

#include <QRect>
#include <QString>

#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/CScanSizeTable.h"

namespace k470::ds::mainscan {

inline QString Text(int id) { return QString::fromStdString(LoadDsString(uint32_t(id))); }
inline QRect Q(const ui::IRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
// The status strip's picture.
constexpr int kStatusPicture = 10119;

inline const CScanSizeTable& SizeTable() {
    static const CScanSizeTable table = [] {
        CScanSizeTable t;
        t.InitAreaRects();
        t.InitPaperSizes();
        t.InitLabelPoints();
        return t;
    }();
    return table;
}

}  // namespace k470::ds::mainscan
