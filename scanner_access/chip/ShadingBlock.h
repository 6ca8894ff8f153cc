#pragma once
// The layout of the shading data in chip memory: two dummy pixels, then six 16-bit words per pixel
// (dark and gain of red, green, blue), with the last two words of every 512-word stretch left out.
// The simulated chip reads the same layout back.

#include <cstdint>
#include <span>
#include <vector>

namespace k470::velkaro {

inline constexpr uint32_t kMaxShadingPixels = 43008;
inline constexpr uint32_t kShadingWordsPerPixel = 6;
inline constexpr uint32_t kShadingDummyPixels = 2;
inline constexpr uint32_t kShadingStretchWords = 512;
inline constexpr uint32_t kShadingStretchUsed = 510;

// Where the t-th word of the pixel stream (dummy pixels included) lies in the chip's block.
inline uint32_t shadingBlockWord(uint32_t t) {
    return t / kShadingStretchUsed * kShadingStretchWords + t % kShadingStretchUsed;
}

// The gain word of a gain factor: 65535 at or above the ceiling, else truncate(multiplier x gain).
uint16_t shadingGainWord(float gain, uint32_t multiplier, float ceiling);

// The output block of the shading upload; its first count x 12 bytes go to chip address 0. dark and
// white each hold three planes of kMaxShadingPixels entries (red, green, blue). A count above
// kMaxShadingPixels is refused with an empty block (the staging holds no more).
std::vector<uint16_t> buildShadingBlock(uint32_t count, std::span<const uint16_t> dark, std::span<const float> white,
                                        uint32_t multiplier, float ceiling);

}  // namespace k470::velkaro
