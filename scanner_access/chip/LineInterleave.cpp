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

void InterleaveColour8(uint8_t* out, const uint8_t* const lines[3], size_t bytes) {
    // Eight bytes at a time, each byte through its channel's mask (the compiler widens this further).
    size_t i = 0;
    for (; i + 24 <= bytes; i += 24)
        for (size_t w = 0; w < 24; w += 8) {
            uint64_t v = 0;
            for (int ch = 0; ch < 3; ++ch) {
                uint64_t data, mask;
                std::memcpy(&data, lines[ch] + i + w, 8);
                std::memcpy(&mask, kMasks.bytes[ch] + w, 8);
                v |= data & mask;
            }
            std::memcpy(out + i + w, &v, 8);
        }
    for (; i < bytes; ++i) out[i] = lines[i % 3][i];
}

}  // namespace k470::velkaro
