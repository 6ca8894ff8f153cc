#pragma once
// The one-dimensional Modified Huffman code words of T.4, held bit-reversed: the first bit sent is
// bit 0, so a code goes onto the line with one shift and OR into an LSB-first bit stream.

#include <array>
#include <cstdint>

namespace k470::kelvane {

struct MhCode {
    uint16_t bits;   // bit-reversed code word
    uint8_t length;  // bits in the code word
};

struct MhColourTable {
    std::array<MhCode, 64> terminating;  // runs 0..63
    std::array<MhCode, 41> makeUp;       // index k: run 64*k (1..40; 28..40 are the shared extended codes)
};

// Index 0 white, 1 black.
const std::array<MhColourTable, 2>& mhTables();

// EOL preceded by four fill zeros: 16 bits, fifteen zeros then a one (bytes 00 80 on the line).
inline constexpr MhCode kMhEol16 = {0x8000, 16};
// The plain 12-bit EOL.
inline constexpr MhCode kMhEol12 = {0x0800, 12};

inline constexpr unsigned kMhMaxMakeUp = 2560;

}  // namespace k470::kelvane
