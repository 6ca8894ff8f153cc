#pragma once
// The largest image any reader here takes.

#include <cstdint>

namespace k470::image {

// No image file here holds more pixel bytes: the BMP and TIFF writers refuse anything above it (their
// offsets are 32-bit), and the readers believe no header that declares more.
inline constexpr uint64_t kMaxImagePixelBytes = uint64_t(4) << 30;

}  // namespace k470::image
