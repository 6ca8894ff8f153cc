#pragma once
// The colours every skinned window shares. The dialog background is the grey the pictures are drawn
// on; edit boxes and list boxes take it too, so they sit on the skin without a white patch.

#include <cstdint>

namespace k470::ui {

struct SkinRgb {
    uint8_t r, g, b;
    constexpr uint32_t rgb() const { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }
};

inline constexpr SkinRgb kDialogBackground{212, 208, 199};
// The colour a mask picture leaves transparent.
inline constexpr uint32_t kMaskTransparentRgb = 0xFFFFFF;

}  // namespace k470::ui
