#include "scanner_access/chip/LineInterleave.h"

#include <cstring>

namespace k470::velkaro {

namespace {

// Which bytes of a 24-byte run (eight pixels) belong to each channel.
struct ChannelMasks {
    uint8_t bytes[3][24];
    constexpr ChannelMasks() : bytes{} {
        for (int i = 0; i < 24; ++i) bytes[i % 3][i] = 0xFF;
    }
};
constexpr ChannelMasks kMasks;

}  // namespace

void InterleaveColour8(uint8_t* out, const uint8_t* const from[2][3], uint32_t pixels, StaggerPixels stagger) {
    const size_t bytes = size_t(pixels) * 3;
    if (stagger != StaggerPixels::None) {
        const uint32_t partner = stagger == StaggerPixels::Odd ? 1 : 0;
        for (uint32_t j = 0; j < pixels; ++j) {
            const uint8_t* const* f = from[(j & 1) == partner ? 1 : 0];
            const size_t at = size_t(j) * 3;
            out[at] = f[0][at];
            out[at + 1] = f[1][at];
            out[at + 2] = f[2][at];
        }
        return;
    }
    // Byte i is channel i % 3's, from that channel's line: eight bytes at a time, each through its
    // channel's mask (the compiler widens this further).
    const uint8_t* const line[3] = {from[0][0], from[0][1] - 1, from[0][2] - 2};
    size_t i = 0;
    for (; i + 24 <= bytes; i += 24)
        for (size_t w = 0; w < 24; w += 8) {
            uint64_t v = 0;
            for (int ch = 0; ch < 3; ++ch) {
                uint64_t data, mask;
                std::memcpy(&data, line[ch] + i + w, 8);
                std::memcpy(&mask, kMasks.bytes[ch] + w, 8);
                v |= data & mask;
            }
            std::memcpy(out + i + w, &v, 8);
        }
    for (; i < bytes; ++i) out[i] = line[i % 3][i];
}

}  // namespace k470::velkaro
