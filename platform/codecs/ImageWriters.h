#pragma once
// Writers of the page in the file formats the panel program saves. Each writes the whole file under a
// temporary name beside `path` and renames it over `path` when complete: false and an error text
// when the page cannot be written, with `path` left as it was. Resolutions travel where the format
// has a field for them (TIFF resolution, PNG pHYs, JPEG density, PCX dots per inch, metafile frames).
//
// BMP files are written by the image layer's BMP encoder; the metafiles wrap the bitmap it makes.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/codecs/ImageView.h"

namespace k470::platform::codecs {

// Uncompressed, one strip; a 1-bit page's photometric follows its two colours.
bool WriteTiff(const ImageView& page, const std::filesystem::path& path, std::string* error = nullptr);
// 1-bit grey (or a two-entry palette when the colours are not black then white), 8-bit grey, 24-bit RGB.
bool WritePng(const ImageView& page, const std::filesystem::path& path, std::string* error = nullptr);
// 1- and 8-bit pages exactly; a 24-bit page on the fixed 6 x 7 x 6 colour cube, each pixel the nearest
// entry (no dithering, so the same page always gives the same file).
bool WriteGif(const ImageView& page, const std::filesystem::path& path, std::string* error = nullptr);
// Baseline JFIF at a libjpeg quality (clamped to 1..100); a 1-bit page as 8-bit grey.
bool WriteJpeg(const ImageView& page, int quality, const std::filesystem::path& path, std::string* error = nullptr);
// ZSoft version 5 with run-length coding: 1-bit (bit 1 white), 8-bit grey with its 256-entry palette,
// 24-bit as three planes.
bool WritePcx(const ImageView& page, const std::filesystem::path& path, std::string* error = nullptr);
// Uncompressed grey (type 3) or true colour (type 2), bottom row first; a 1-bit page as 8-bit grey.
bool WriteTga(const ImageView& page, const std::filesystem::path& path, std::string* error = nullptr);

// Metafiles holding the page as one stretch-bitmap record over the page's frame. `dib` is a packed
// bitmap: the 40-byte info header, its colour table and the bottom-up rows (a BMP file without its
// 14-byte file header).
bool WriteWmf(std::span<const uint8_t> dib, const std::filesystem::path& path, std::string* error = nullptr);
bool WriteEmf(std::span<const uint8_t> dib, const std::filesystem::path& path, std::string* error = nullptr);

// The 6 x 7 x 6 cube: index (r * 7 + g) * 6 + b of the levels below.
inline constexpr int kCubeRedLevels = 6, kCubeGreenLevels = 7, kCubeBlueLevels = 6;
uint8_t CubeLevel(int levels, int index);

}  // namespace k470::platform::codecs
