#pragma once
// The ordered dither of colour and grey pictures: a pixel is black when R + G + B is below the
// threshold of its position. The 32 x 32 table repeats every 16 columns and rows.

#include <array>
#include <cstdint>

namespace k470::kelvane {

using ThresholdTable = std::array<std::array<int32_t, 32>, 32>;  // [y][x]

// v(a, b) in 0..31 from the four low bits of a and b.
int32_t ditherLevel(uint32_t a, uint32_t b);
// threshold(x, y) = 10 * v(x mod 32, y mod 32), stored [y][x].
void fillThresholdTable(ThresholdTable& t);

}  // namespace k470::kelvane
