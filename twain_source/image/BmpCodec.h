#pragma once
// BMP files of the data source ("Preview.bmp", file transfers): a 14-byte file header, the 40-byte
// info header, a colour table for indexed images and bottom-up rows padded to 4 bytes. Pure functions
// over bytes; CImageFileCodec puts files around them.

#include "common/image/CImageBuffer.h"
#include "common/image/TiffWriter.h"  // ByteSink

#include <memory>
#include <span>
#include <string>

namespace k470::image {

inline constexpr size_t kBmpFileHeaderSize = 14;
inline constexpr size_t kBmpInfoHeaderSize = 40;

// Writes formats 1, 4, 8 and 24; 16-bit grey as 8-bit grey and 48-bit colour as 24-bit from their
// high bytes. 0 written, 1 refused (no pixels, not a format, over 4 GiB) or the sink failed.
int EncodeBmp(const CImageBuffer& image, const ByteSink& sink, std::string* error = nullptr);
std::vector<uint8_t> EncodeBmpToVector(const CImageBuffer& image, std::string* error = nullptr);

// Reads 1-, 4-, 8- and 24-bit uncompressed files (bottom-up or top-down, info header of 40 bytes or
// a later version). Null and an error text for anything else or any size that does not fit the file.
std::unique_ptr<CImageBuffer> DecodeBmp(std::span<const uint8_t> file, std::string* error = nullptr);

// Dots per inch <-> pixels per metre, as the two header fields carry them.
int32_t DpiToPixelsPerMetre(int dpi);
int PixelsPerMetreToDpi(int32_t ppm);

}  // namespace k470::image
