/*
 * Builds the ordered threshold table from the four low bits of column and row, the lowest weighing
 * most: x = 1, y = 0 gives level 16, threshold 160.
 */
#include "fax_sender/engine/convert/Dither.h"

namespace k470::kelvane {

int32_t ditherLevel(uint32_t a, uint32_t b) {
    int32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        r = 2 * r;
        if ((a & 1) != (b & 1)) r |= 2;
        r |= static_cast<int32_t>(b & 1);
        a >>= 1;
        b >>= 1;
    }
    return r;
}

void fillThresholdTable(ThresholdTable& t) {
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) t[y][x] = 10 * ditherLevel(x, y);
}

}  // namespace k470::kelvane
