#pragma once
// The shape of a masked button: every maximal horizontal run of pixels that are not the transparent
// colour becomes a one-pixel-high rectangle; the window region is their union.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/ui/IRect.h"

namespace k470::ui {

// pixels: rows of 0xAARRGGBB words, strideWords apart; only the RGB part is compared.
std::vector<IRect> regionFromMask(const uint32_t* pixels, int width, int height, size_t strideWords,
                                  uint32_t transparentRgb);

}  // namespace k470::ui
