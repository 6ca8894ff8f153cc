/*
 * Gives the writers uniform rows from pages of 1, 8 or 24 bits. Deeper pages have byte-aligned
 * rows, while 1-bit rows may begin in the middle of a byte and are shifted into place or read bit
 * by bit. Callers check valid() first, as the row methods test neither the pointer nor y.
 */
#include "platform/codecs/ImageView.h"

#include <cstring>

namespace k470::platform::codecs {

bool ImageView::valid() const {
    return pixels && width > 0 && height > 0 && (bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 24);
}

size_t ImageView::rowBytes() const {
    return bitsPerPixel == 1 ? (size_t(width) + 7) / 8 : size_t(width) * size_t(bitsPerPixel / 8);
}

void ImageView::packedRow(int y, uint8_t* out) const {
    if (bitsPerPixel != 1) {
        std::memcpy(out, pixels + size_t(y) * rowBytes(), rowBytes());
        return;
    }
    // For width 10, row 1 starts at bit 10: byte 1, shift 2. Each output byte then joins the low
    // six bits of one source byte to the top two of the next.
    const size_t start = size_t(y) * size_t(width);
    const size_t n = rowBytes();
    const uint8_t* src = pixels + start / 8;
    const unsigned shift = unsigned(start % 8);
    if (shift == 0) {
        std::memcpy(out, src, n);
    } else {
        // Only the bytes holding bits of the row are read.
        const size_t lastByte = (start + size_t(width) - 1) / 8 - start / 8;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t hi = uint8_t(src[i] << shift);
            const uint8_t lo = i + 1 <= lastByte ? uint8_t(src[i + 1] >> (8 - shift)) : 0;
            out[i] = hi | lo;
        }
    }
    // Clears the neighbouring row's bits; width 10 keeps the top two bits of the last byte.
    if (width % 8) out[n - 1] &= uint8_t(0xFF << (8 - width % 8));
}

void ImageView::greyRow(int y, uint8_t* out) const {
    const size_t w = size_t(width);
    if (bitsPerPixel == 8) {
        std::memcpy(out, pixels + size_t(y) * w, w);
    } else if (bitsPerPixel == 24) {
        const uint8_t* p = pixels + size_t(y) * w * 3;
        for (size_t x = 0; x < w; ++x, p += 3) out[x] = Luminance(p[0], p[1], p[2]);
    } else {
        const uint8_t grey[2] = {Luminance(twoColours[0], twoColours[1], twoColours[2]),
                                 Luminance(twoColours[3], twoColours[4], twoColours[5])};
        const size_t start = size_t(y) * w;
        for (size_t x = 0; x < w; ++x) {
            const size_t n = start + x;
            out[x] = grey[(pixels[n / 8] >> (7 - n % 8)) & 1];
        }
    }
}

bool ImageView::oneIsWhite() const {
    // Equal luminances count as index 1 being white.
    return Luminance(twoColours[3], twoColours[4], twoColours[5]) >=
           Luminance(twoColours[0], twoColours[1], twoColours[2]);
}

}  // namespace k470::platform::codecs
