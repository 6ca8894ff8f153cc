// The simulated K470's memories: chip memory regions, gamma memory and the shading slots.
#include "simulator/scanner/SimK470.h"

#include <algorithm>
#include <cstring>

#include "simulator/scanner/SimK470Internal.h"

namespace k470::sim {

using namespace simdetail;

// ---------------------------------------------------------------- memories

std::vector<uint8_t> SimK470::memoryRegion(uint32_t address) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto it = regions_.find(address);
    // Only a region's exact start address matches; an address inside a region gives an empty
    // vector, as an unknown one does.
    return it == regions_.end() ? std::vector<uint8_t>{} : it->second;
}

std::map<uint32_t, std::vector<uint8_t>> SimK470::memoryRegions() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return regions_;
}

std::array<uint16_t, kGammaEntries> SimK470::gammaMemory() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return gamma_;
}

std::array<uint16_t, 256> SimK470::gammaTable(int channel) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    std::array<uint16_t, 256> t{};
    // A channel outside 0 to 2 gives 256 zeros, not an error; channel 2 copies entries 512 to 767.
    if (channel < 0 || channel > 2) return t;
    std::copy_n(gamma_.begin() + channel * 256, 256, t.begin());
    return t;
}

std::vector<ShadingSlot> SimK470::shadingSlots() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    std::vector<ShadingSlot> slots;
    auto it = regions_.find(kShadingAddress);
    if (it == regions_.end()) return slots;
    const auto& bytes = it->second;
    std::vector<uint16_t> words;
    words.reserve(bytes.size() / 2);
    for (size_t p = 0; p + 1 < bytes.size(); p += 2) {
        // The last two words of every 512-word block are not slot data.
        const size_t word = p / 2;
        // Words 510, 511, 1022, 1023 and so on drop out, which leaves 510 words, or 85 whole
        // slots, per full block.
        if (word % 512 >= 510) continue;
        words.push_back(static_cast<uint16_t>(bytes[p] | bytes[p + 1] << 8));
    }
    // Six words make a slot, a dark and gain pair per channel; a partial slot at the end is
    // dropped.
    for (size_t w = 0; w + 6 <= words.size(); w += 6) {
        ShadingSlot s;
        for (int c = 0; c < 3; ++c) {
            s.dark[c] = words[w + 2 * c];
            s.gain[c] = words[w + 2 * c + 1];
        }
        slots.push_back(s);
    }
    return slots;
}

ShadingSlot SimK470::shadingForMergedPixel(size_t m) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // shadingSlots() locks again, which the recursive mutex allows, and rebuilds the whole list on
    // each call.
    const auto slots = shadingSlots();
    // Merged pixel m takes slot m + 2: with 85 slots, pixel 82 is the last with its own, and pixel
    // 83 counts as missing.
    if (m + 2 < slots.size()) return slots[m + 2];
    ++counters_.shadingSlotsMissing;
    ShadingSlot unity;
    // The clock mode register picks the gain word's scale: 16384 or 8192 means 1.0.
    const uint16_t one = (regs_[kRegClockMode] & kClockShadingGainFine) ? 16384 : 8192;
    unity.gain = {one, one, one};
    return unity;
}

}  // namespace k470::sim
