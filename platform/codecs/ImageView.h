#pragma once
// A page as the writers see it: no ownership, no library types. Rows run top to bottom without
// padding; 1-bit rows follow one another bit by bit (the first pixel in the most significant bit), as
// the image object keeps them. 8-bit pages are grey; 24-bit pages are red, green, blue.

#include <array>
#include <cstddef>
#include <cstdint>

namespace k470::platform::codecs {

struct ImageView {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;  // 1, 8 or 24
    const uint8_t* pixels = nullptr;
    std::array<uint8_t, 6> twoColours{0, 0, 0, 255, 255, 255};  // 1-bit: RGB of index 0, then 1
    int xDpi = 0;
    int yDpi = 0;

    bool valid() const;
    // Bytes of one packed row: ceil(width / 8) for 1-bit, else width x bytes per pixel.
    size_t rowBytes() const;
    // Row y packed into rowBytes() bytes; 1-bit bits after the last pixel are zero.
    void packedRow(int y, uint8_t* out) const;
    // Row y as one grey byte a pixel (1-bit through its two colours, 24-bit by luminance).
    void greyRow(int y, uint8_t* out) const;
    // Whether 1-bit index 1 is the lighter colour (bit 1 = white, as most formats read a 1-bit row).
    bool oneIsWhite() const;
};

// Luminance of a colour, the weights the panel uses for grey pages.
inline uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b) { return uint8_t((19 * r + 38 * g + 7 * b) / 64); }

}  // namespace k470::platform::codecs
