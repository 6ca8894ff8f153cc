#pragma once
// The one place a core rectangle becomes a Qt one (QRect's right and bottom are inclusive).

#include <QRect>

#include "common/ui/IRect.h"

namespace k470::ui {

inline QRect toQRect(const IRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }
inline IRect fromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace k470::ui
