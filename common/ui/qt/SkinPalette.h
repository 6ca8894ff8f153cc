#pragma once
// The skinned dialogs' edit boxes and lists sit on the dialog background colour.

class QWidget;
#include <QColor>

#include "common/ui/SkinPalette.h"

namespace k470::ui {

inline QColor dialogBackgroundColor() { return QColor(kDialogBackground.r, kDialogBackground.g, kDialogBackground.b); }
// Gives w (and its children, through palette propagation) the dialog background as its base colour.
void applySkinPalette(QWidget* w);

}  // namespace k470::ui
