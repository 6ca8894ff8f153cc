/*
 * Turns a curve of output bytes into the input position where each level begins, and looks levels
 * up again in that table. Building splits the curve into runs of equal bytes, stores their starts,
 * interpolates levels skipped on the way up, then fills the levels outside the reached range. The
 * lookup depends on the direction and the lowest and highest level recorded by the build.
 */
#include "scanner_access/chip/ChipGamma.h"

#include <vector>

namespace k470::velkaro {

ChipGammaTable buildChipGammaTable(std::span<const uint8_t> levels) {
    ChipGammaTable t;
    struct Slot {
        uint8_t value = 0;
        uint32_t start = 0;
    };
    std::array<Slot, 256> slots{};
    std::array<bool, 256> present{};
    size_t runs = 0;
    uint8_t highest = 0, lowest = 255;
    size_t highestAt = 0, lowestAt = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        const uint8_t v = levels[i];
        present[v] = true;
        // Runs past the 256th are not stored, but the scan goes on so that highest and lowest
        // cover the whole curve.
        if (i == 0 || v != levels[i - 1]) {
            if (runs < slots.size()) slots[runs] = Slot{v, static_cast<uint32_t>(i)};
            ++runs;
        }
        if (i == 0 || v > highest) {
            highestAt = i;
            highest = v;
        }
        if (i == 0 || v < lowest) {
            lowestAt = i;
            lowest = v;
        }
    }
    // Leaving here keeps the scan's seeds, highest 0 and lowest 255, from entering the table as an
    // inverted range.
    if (levels.empty()) return t;
    t.lowest = lowest;
    t.highest = highest;

    for (const Slot& s : slots)
        if (present[s.value]) t.start[s.value] = static_cast<uint16_t>(s.start);

    for (size_t i = 0; i + 1 < slots.size(); ++i) {
        const Slot& a = slots[i];
        const Slot& b = slots[i + 1];
        // Falling and adjacent pairs are skipped, as are the unused zero slots after the last run.
        // With level 10 starting at 100 and level 14 at 108, the step is 8 / 4 = 2, so levels 11
        // to 13 start at 102, 104 and 106.
        if (b.value <= a.value + 1 || b.start == a.start) continue;
        const int step = (static_cast<int>(b.start) - static_cast<int>(a.start)) / (b.value - a.value);
        int entry = t.start[a.value];
        for (int level = a.value + 1; level < b.value; ++level) {
            entry += step;
            t.start[level] = static_cast<uint16_t>(entry);
        }
    }

    t.falling = highestAt < lowestAt;
    const uint16_t lowFill = t.falling ? 0xFFFF : 0;
    const uint16_t highFill = t.falling ? 0 : 0xFFFF;
    if (lowest != 0) {
        t.lowClip = true;
        t.start[0] = lowest;
        for (int level = 1; level < lowest; ++level) t.start[level] = lowFill;
    }
    if (highest != 255) {
        t.highClip = true;
        for (int level = highest + 1; level < 256; ++level) t.start[level] = highFill;
    }
    return t;
}

uint8_t applyChipGamma(const ChipGammaTable& table, uint16_t input) {
    // Only the levels the curve reaches carry a start; the clip fills around them do not.
    if (table.falling) {
        // Falling: the input scale is walked from the top level down, so the answer is the lowest
        // reached level whose start is at or below the input.
        for (int level = table.lowest; level <= table.highest; ++level)
            if (table.start[level] <= input) return static_cast<uint8_t>(level);
        return table.highest;
    }
    // The lowest level needs no test: an input below the other starts falls through to it.
    for (int level = table.highest; level > table.lowest; --level)
        if (table.start[level] <= input) return static_cast<uint8_t>(level);
    return table.lowest;
}

}  // namespace k470::velkaro
