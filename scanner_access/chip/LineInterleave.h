#pragma once
// The 8-bit colour line the line-distance correction assembles: each channel's samples from the
// sensor line that saw them.

#include <cstddef>
#include <cstdint>

namespace k470::velkaro {

// Where a corrected stagger takes pixels from the partner row: none, the odd pixels or the even ones.
enum class StaggerPixels { None, Odd, Even };

// One line of `pixels` pixels: byte 3j + ch of `out` is from[r][ch][3j], where from[0][ch] is channel
// ch's first sample in the line of this sensor row, from[1][ch] in the staggered partner's line, and
// r is 1 for the pixels `stagger` names, else 0. `out` overlaps none of the lines.
void InterleaveColour8(uint8_t* out, const uint8_t* const from[2][3], uint32_t pixels, StaggerPixels stagger);

}  // namespace k470::velkaro
