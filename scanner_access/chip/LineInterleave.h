#pragma once
// The 8-bit colour line the line-distance correction assembles: each channel's samples from the
// sensor line that saw them.

#include <cstddef>
#include <cstdint>

namespace k470::velkaro {

// out[i] = lines[i % 3][i] for i < bytes: red, green and blue bytes interleaved in every line, each
// taken from its own channel's line. `out` may be none of the three lines.
void InterleaveColour8(uint8_t* out, const uint8_t* const lines[3], size_t bytes);

}  // namespace k470::velkaro
