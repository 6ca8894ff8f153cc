#pragma once
// The one TIFF layout this system writes (the data source's film images and the panel program's
// intermediate files): little-endian, one IFD of 16 entries, the out-of-line values at fixed offsets,
// the artist text, and uncompressed chunky pixels in one strip from offset 256.

#include "common/image/CImageBuffer.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace k470::image {

// Receives the file's bytes in order; false stops the write (an I/O error).
using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;

inline constexpr size_t kTiffPixelOffset = 256;
inline constexpr char kTiffArtist[] = "Pelmont Write TIF FILE 1.00";

// The 256 bytes before the pixels. Formats 1, 8, 16, 24 and 48 only; nothing for others or when the
// file would pass 4 GiB (its offsets are 32-bit).
std::optional<std::vector<uint8_t>> BuildTiffHeader(const CImageBuffer& image, std::string* error = nullptr);
// Rows of the 1-bit bit stream, each from the most significant bit of a new byte.
bool WriteTiffPixels1(const CImageBuffer& image, const ByteSink& sink);
// Header and pixels through the sink. 0 written, 1 refused or failed (error text set).
int WriteTiffTo(const CImageBuffer& image, const ByteSink& sink, std::string* error = nullptr);
// The whole file in memory (empty on refusal).
std::vector<uint8_t> EncodeTiff(const CImageBuffer& image, std::string* error = nullptr);
// At the stream's current position. 0 written, 1 refused or I/O error.
int WriteTiffFile(const CImageBuffer& image, std::FILE* file, std::string* error = nullptr);

}  // namespace k470::image
