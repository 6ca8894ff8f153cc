/*
 * Finds a document's bounding box by counting the dark pixels of each row and column in one pass
 * over the image. The box runs from the first to the last row and column whose count is high
 * enough. The result is written only once it is complete, so a failure leaves the caller's
 * rectangle as it was.
 */
#include "platform/cms/AutoCrop.h"

#include <algorithm>
#include <vector>

namespace k470::platform {

int RGB_Crop(const uint8_t* pixels, int width, int height, int channels, CmsRect* rect, int /*flags*/) noexcept {
    if (!pixels || !rect || width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return 1;
    try {
        std::vector<int> rowHits(static_cast<size_t>(height), 0), colHits(static_cast<size_t>(width), 0);
        // 255 - 40 = 215: a sample of 214 counts as dark, 215 does not.
        const int limit = 255 - kCropTolerance;
        const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
        for (int y = 0; y < height; ++y) {
            const uint8_t* p = pixels + static_cast<size_t>(y) * stride;
            for (int x = 0; x < width; ++x, p += channels) {
                bool dark = false;
                // One dark channel is enough, so pure yellow (255, 255, 0) counts as document.
                for (int c = 0; c < channels; ++c) dark = dark || p[c] < limit;
                if (dark) ++rowHits[static_cast<size_t>(y)], ++colHits[static_cast<size_t>(x)];
            }
        }
        const auto first = [](const std::vector<int>& v) {
            for (size_t i = 0; i < v.size(); ++i)
                if (v[i] >= kCropMinPixels) return static_cast<int>(i);
            return -1;
        };
        const auto last = [](const std::vector<int>& v) {
            for (size_t i = v.size(); i-- > 0;)
                if (v[i] >= kCropMinPixels) return static_cast<int>(i);
            return -1;
        };
        // The + 1 makes right and bottom exclusive: columns 10 to 14 give left 10 and right 15, a
        // width of 5, which is below kCropMinSize and so falls back to the whole image. With no
        // hits, left is -1 and falls back too.
        CmsRect r{first(colHits), first(rowHits), last(colHits) + 1, last(rowHits) + 1};
        if (r.left < 0 || r.top < 0 || r.right - r.left < kCropMinSize || r.bottom - r.top < kCropMinSize)
            r = {0, 0, width, height};
        *rect = r;
        return 0;
    } catch (...) {
        return 2;  // no memory for the counts
    }
}

}  // namespace k470::platform
