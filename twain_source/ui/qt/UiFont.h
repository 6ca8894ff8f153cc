#pragma once
// The shared user-interface font as a QFont, given to a dialog's controls when it opens.

#include <QFont>

#include "twain_source/ui/UiFontSpec.h"

class QWidget;

namespace k470::ds {

QFont toQFont(const UiFontSpec& font);
// Gives w and every widget under it the font.
void applyUiFont(QWidget* w, const UiFontSpec& font);

}  // namespace k470::ds
