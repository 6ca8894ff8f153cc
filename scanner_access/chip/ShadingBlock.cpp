#include "scanner_access/chip/ShadingBlock.h"

namespace k470::velkaro {

uint16_t shadingGainWord(float gain, uint32_t multiplier, float ceiling) {
    if (gain >= ceiling) return 0xFFFF;
    if (!(gain > 0.0f)) return 0;
    return static_cast<uint16_t>(static_cast<float>(multiplier) * gain);
}

std::vector<uint16_t> buildShadingBlock(uint32_t count, std::span<const uint16_t> dark, std::span<const float> white,
                                        uint32_t multiplier, float ceiling) {
    if (count > kMaxShadingPixels || dark.size() < 3 * kMaxShadingPixels || white.size() < 3 * kMaxShadingPixels)
        return {};
    // The upload covers count x 12 bytes from the block's start, dummy pixels and skipped words
    // included; the block is made long enough for every staged pixel that can reach that far.
    const uint32_t uploadWords = count * kShadingWordsPerPixel;
    std::vector<uint16_t> block(uploadWords, 0);
    uint32_t t = 0;
    auto put = [&](uint16_t word) {
        const uint32_t at = shadingBlockWord(t++);
        if (at < block.size()) block[at] = word;
        return at < block.size();
    };
    for (uint32_t d = 0; d < kShadingDummyPixels; ++d)
        for (int c = 0; c < 3; ++c) {
            put(0);
            put(0xFFFF);
        }
    for (uint32_t i = 0; i < count; ++i) {
        bool inside = true;
        for (uint32_t c = 0; c < 3; ++c) {
            inside = put(dark[c * kMaxShadingPixels + i]) && inside;
            inside = put(shadingGainWord(white[c * kMaxShadingPixels + i], multiplier, ceiling)) && inside;
        }
        if (!inside) break;
    }
    return block;
}

}  // namespace k470::velkaro
