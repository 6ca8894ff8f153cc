#pragma once
// The held page as a file in one of the control's formats, by the control's format codes, bits and
// quality arguments.

#include <filesystem>
#include <memory>
#include <string>

#include "common/image/CImageBuffer.h"
#include "platform/codecs/ImageView.h"

namespace k470::panel::imaging {

enum FileFormat : short {
    kFormatPcx = 1,
    kFormatTiff = 3,
    kFormatTga = 4,
    kFormatBmp = 6,
    kFormatJpeg = 10,
    kFormatWmf = 15,
    kFormatPng = 75,
    kFormatEmf = 116,
};

inline constexpr short kDefaultQuality = -2;  // the component's "default", libjpeg's 75
inline constexpr int kJpegDefaultQuality = 75;

bool IsFileFormat(short format);

// The page the writers see: a 1-bit, 8-bit grey or 24-bit image object, shared, not copied.
platform::codecs::ImageView ViewOf(const image::CImageBuffer& page);

// A 1-bit page as 8-bit grey: each pixel its colour's luminance (black 0, white 255).
std::unique_ptr<image::CImageBuffer> ToGrey(const image::CImageBuffer& page);

// Writes the page: 0 written, 1 when it could not be written (error tells why; no file is left and
// an older file of the name is untouched). An unknown format code throws ImagingError. `bits` 8 or
// more for a 1-bit page writes it as 8-bit grey; other values write the page's own depth. `quality`
// is a libjpeg quality (kDefaultQuality: 75; clamped to 1..100); only JPEG uses it.
short SavePage(const image::CImageBuffer& page, const std::filesystem::path& path, short format, short bits,
               short quality, std::string* error = nullptr);

}  // namespace k470::panel::imaging
