#pragma once
// Reader for uncompressed TIFF files: the film images this system writes, and the same layouts from
// other writers (either byte order, several strips, SHORT or LONG sizes).

#include "common/image/CImageBuffer.h"

#include <memory>
#include <span>
#include <string>

namespace k470::image {

inline constexpr const char* kTiffMappingError = "File Mapping Error!";
inline constexpr const char* kTiffCompressed = "The file is compressed!";
inline constexpr const char* kTiffPaletteUnsupported = "Not support 8bits color format!";
inline constexpr const char* kTiffFormatUnsupported = "This TIFF Format don't support!";
inline constexpr const char* kTiffDamaged = "The TIFF file is damaged!";
inline constexpr const char* kTiffTooLarge =
    "The TIFF header declares more than 4 GiB of pixels, more than any image here can hold.";

struct TiffReadOptions {
    bool acceptPalette = false;  // take 8-bit palette images (their colour map becomes the palette)
};

// Null with the error text on refusal; `littleEndian` (optional) tells the file's byte order.
std::unique_ptr<CImageBuffer> DecodeTiff(std::span<const uint8_t> file, const TiffReadOptions& options,
                                         std::string* error, int* littleEndian = nullptr);

// The same into an existing image, which is re-created only once the whole file has been checked (a
// refused file leaves it as it was). 1 decoded, 0 refused.
int DecodeTiffInto(std::span<const uint8_t> file, const TiffReadOptions& options, std::string* error, int* littleEndian,
                   CImageBuffer* target);

}  // namespace k470::image
