#pragma once
// The built-in fax font: 16384 bytes, two fixed-pitch fonts of 256 glyphs, glyph n for byte n.
//   bytes 0..4095      small font, 12 x 8 cells, 2 bytes per row, 16 bytes per glyph
//   bytes 4096..16383  standard font, 20 x 16 cells, 3 bytes per row, 48 bytes per glyph
// Rows top first, pixels from bit 7 of a row's first byte; set = black; the last 4 bits of every
// row are zero.

#include <array>
#include <cstddef>
#include <cstdint>

namespace k470::kelvane {

inline constexpr std::size_t kFaxFontSize = 16384;
inline constexpr std::size_t kSmallFontOffset = 0;
inline constexpr std::size_t kStandardFontOffset = 4096;

const std::array<uint8_t, kFaxFontSize>& faxFontResource();

}  // namespace k470::kelvane
