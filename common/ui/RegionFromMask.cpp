/*
 * Scans the mask row by row, skipping key-coloured pixels and then gathering the rest, so the
 * rectangles come out top to bottom and left to right and never overlap.
 */
#include "common/ui/RegionFromMask.h"

namespace k470::ui {

std::vector<IRect> regionFromMask(const uint32_t* pixels, int width, int height, size_t strideWords,
                                  uint32_t transparentRgb) {
    std::vector<IRect> runs;
    if (!pixels || width <= 0 || height <= 0) return runs;
    const uint32_t key = transparentRgb & 0xFFFFFFu;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + size_t(y) * strideWords;
        int x = 0;
        while (x < width) {
            while (x < width && (row[x] & 0xFFFFFFu) == key) ++x;
            // Key pixels reached up to the edge: stopping here keeps an empty run out of the list.
            if (x == width) break;
            const int start = x;
            while (x < width && (row[x] & 0xFFFFFFu) != key) ++x;
            runs.push_back({start, y, x, y + 1});
        }
    }
    return runs;
}

}  // namespace k470::ui
