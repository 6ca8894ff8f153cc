#pragma once
// The BMP headers by field name: the 14-byte file header and the info header (the 12-byte core
// layout of the oldest files, or the 40-byte layout every later version starts with). Reading only:
// what a reader accepts, and what it says about what it refuses, stays with that reader.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/image/ByteOrder.h"

namespace k470::image {

inline constexpr size_t kBmpFileHeaderSize = 14;
inline constexpr size_t kBmpCoreHeaderSize = 12;
inline constexpr size_t kBmpInfoHeaderSize = 40;

struct BmpFileHeader {
    uint16_t type = 0;  // "BM"
    uint32_t fileSize = 0;
    uint32_t pixelOffset = 0;  // the first row, from the start of the file
};

struct BmpInfoHeader {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: the rows run top-down
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPelsPerMetre = 0;
    int32_t yPelsPerMetre = 0;
    uint32_t coloursUsed = 0;
    uint32_t coloursImportant = 0;
    bool core = false;  // the 12-byte layout: 16-bit unsigned sizes, 3-byte colour table entries
};

inline constexpr uint16_t kBmpType = 0x4D42;  // "BM" read little-endian

// False when fewer than 14 bytes; the type is returned as read (a reader checks it is kBmpType).
inline bool ReadBmpFileHeader(std::span<const uint8_t> bytes, BmpFileHeader* out) {
    if (bytes.size() < kBmpFileHeaderSize) return false;
    const uint8_t* p = bytes.data();
    out->type = getU16(p);
    out->fileSize = getU32(p + 2);
    out->pixelOffset = getU32(p + 10);
    return true;
}

// The core layout when the size field says 12, else the 40-byte layout. False when the bytes are
// shorter than the layout read.
inline bool ReadBmpInfoHeader(std::span<const uint8_t> bytes, BmpInfoHeader* out) {
    if (bytes.size() < 4) return false;
    const uint8_t* p = bytes.data();
    BmpInfoHeader h;
    h.headerSize = getU32(p);
    if (h.headerSize == kBmpCoreHeaderSize) {
        if (bytes.size() < kBmpCoreHeaderSize) return false;
        h.core = true;
        h.width = getU16(p + 4);
        h.height = getU16(p + 6);
        h.planes = getU16(p + 8);
        h.bitCount = getU16(p + 10);
    } else {
        if (bytes.size() < kBmpInfoHeaderSize) return false;
        h.width = int32_t(getU32(p + 4));
        h.height = int32_t(getU32(p + 8));
        h.planes = getU16(p + 12);
        h.bitCount = getU16(p + 14);
        h.compression = getU32(p + 16);
        h.imageSize = getU32(p + 20);
        h.xPelsPerMetre = int32_t(getU32(p + 24));
        h.yPelsPerMetre = int32_t(getU32(p + 28));
        h.coloursUsed = getU32(p + 32);
        h.coloursImportant = getU32(p + 36);
    }
    *out = h;
    return true;
}

}  // namespace k470::image
