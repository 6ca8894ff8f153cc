#pragma once
// Baseline JFIF coding in memory on libjpeg-turbo (the one JPEG encoder of the panel program and its
// PDF writer), and the header facts the PDF writer needs from a JPEG before it embeds one.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace k470::platform::codecs::jpeg {

inline constexpr int kDefaultQuality = 75;

struct JpegInfo {
    int width = 0;
    int height = 0;
    int components = 0;
};

// Fills one row of width x components bytes (grey, or red, green, blue) for row y, top row first.
using RowSource = std::function<void(int y, uint8_t* row)>;

// Codes a width x height image of 1 (grey) or 3 (RGB) components. The JFIF header carries the
// density in dots per inch when both are given. On failure out is left empty and error tells why.
bool Encode(int width, int height, int components, int quality, const RowSource& rows, std::vector<uint8_t>& out,
            std::string& error, int xDpi = 0, int yDpi = 0);

// Reads the frame header of a complete JPEG; nothing for bytes a decoder would refuse.
std::optional<JpegInfo> ReadHeader(std::span<const uint8_t> bytes);

}  // namespace k470::platform::codecs::jpeg
