#pragma once
// Automatic crop of a preview: where the document lies on the glass. The lid is white, so the
// document is the smallest rectangle holding every row and column with enough pixels that are
// clearly darker than white. The window hands it a 24-bit preview shrunk to 266 x 364.

#include <cstdint>

namespace k470::platform {

// Pixels of the image the crop was asked for, right and bottom exclusive.
struct CmsRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// How far below white (255) a sample must fall to count as document, and how small a find may be
// before it is taken for dust and the whole image is answered instead.
inline constexpr int kCropTolerance = 40;
inline constexpr int kCropMinSize = 6;
// A row or column needs this many document pixels: single specks of dust on the glass are ignored.
inline constexpr int kCropMinPixels = 2;

// pixels: top-down, unpadded rows of `channels` 8-bit samples (3 for RGB). Fills rect with the
// document's bounding box, or the whole image when nothing large enough was found. 0 on success;
// non-zero (rect untouched) for a null pointer, a size <= 0 or a channel count other than 1 or 3.
// flags is reserved (0).
int RGB_Crop(const uint8_t* pixels, int width, int height, int channels, CmsRect* rect, int flags) noexcept;

}  // namespace k470::platform
