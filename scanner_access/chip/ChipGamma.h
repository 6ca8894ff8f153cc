#pragma once
// The chip's gamma table: for each of the 256 output levels, where on the input scale it begins.
// Built from a host curve reduced to bytes; the same table is what the simulated chip applies.

#include <array>
#include <cstdint>
#include <span>

namespace k470::velkaro {

struct ChipGammaTable {
    std::array<uint16_t, 256> start{};
    bool lowClip = false;   // the curve never reaches level 0
    bool highClip = false;  // the curve never reaches level 255
    bool falling = false;   // the highest level comes before the lowest
    uint8_t lowest = 0;     // the lowest and highest level the curve reaches
    uint8_t highest = 255;
};

// levels: the curve's output byte for each input position (2^bits - 1 of them). A curve of more than
// 256 runs (only a curve that goes up and down has them) keeps its first 256 runs.
ChipGammaTable buildChipGammaTable(std::span<const uint8_t> levels);

// The output level of a 16-bit input through a rising table: the highest level whose start is at or
// below the input. A falling table counts from the top.
uint8_t applyChipGamma(const ChipGammaTable& table, uint16_t input);

}  // namespace k470::velkaro
