#pragma once
// Draws one picture of the descriptor table. Every kind has one style function; the state pictures
// of a button come from the same function, so a button's faces always match.

#include <QImage>

#include "tools/skin-gen/SkinTable.h"

namespace k470::skingen {

QImage paintSkinPicture(const SkinRow& row);

}  // namespace k470::skingen
