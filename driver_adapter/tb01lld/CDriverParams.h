#pragma once
// The driver adapter's own form of the scan parameters, and the data source's scan parameter record
// it is converted from.

#include "driver_adapter/tb01lld/ScanParameterRecord.h"

#include <cstddef>
#include <cstdint>

namespace k470::tb01lld {

// Colour modes of CDriverParams.
inline constexpr uint8_t kColour = 0;
inline constexpr uint8_t kGrey = 1;
inline constexpr uint8_t kLineArt = 2;

// The record's pixel type code (0 line art, 2 grey, 4 colour) as a colour mode: 4 -> kColour,
// 2 -> kGrey, 0 -> kLineArt. The arithmetic is the one the data source's records were always read by,
// odd or unknown codes included (1 reads as grey, 3 as colour).
constexpr uint8_t ColourModeOfPixelCode(uint8_t code) { return static_cast<uint8_t>(2 - code / 2); }

class CDriverParams {
public:
    virtual ~CDriverParams() = default;

    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    uint16_t left = 0;  // 1/1200 inch
    uint16_t top = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t colourMode = 0;
    uint8_t area = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t fixedByte = 0;
    uint16_t outputPixels = 0;
    uint16_t outputLines = 0;
    uint8_t reserved = 0;
    uint8_t optionFlag = 0;

    // Bytes of one delivered line: 1-bit lines are packed, the others take bits/8 bytes a pixel.
    uint32_t lineBytes() const;
};

// Byte offsets into the data source's ScanParameterRecord, which the exports read and write field
// by field (the caller's pointer need not be aligned).
namespace scan_parameter_record {
inline constexpr uint32_t kReadSize = kScanParameterReadSize;
inline constexpr uint32_t kFullSize = sizeof(ScanParameterRecord);
inline constexpr uint32_t kOption = offsetof(ScanParameterRecord, optionFlag);
inline constexpr uint32_t kXResolution = offsetof(ScanParameterRecord, xResolution);
inline constexpr uint32_t kYResolution = offsetof(ScanParameterRecord, yResolution);
inline constexpr uint32_t kLeft = offsetof(ScanParameterRecord, left);
inline constexpr uint32_t kTop = offsetof(ScanParameterRecord, top);
inline constexpr uint32_t kWidth = offsetof(ScanParameterRecord, width);
inline constexpr uint32_t kHeight = offsetof(ScanParameterRecord, height);
inline constexpr uint32_t kOutputPixels = offsetof(ScanParameterRecord, outputPixels);
inline constexpr uint32_t kOutputLines = offsetof(ScanParameterRecord, outputLines);
inline constexpr uint32_t kPixelType = offsetof(ScanParameterRecord, pixelTypeCode);
inline constexpr uint32_t kArea = offsetof(ScanParameterRecord, areaCode);
inline constexpr uint32_t kBitsPerPixel = offsetof(ScanParameterRecord, bitsPerPixel);
inline constexpr uint32_t kFixedByte = offsetof(ScanParameterRecord, fixedByte);

// SetScanParameter's conversion into the adapter's parameters (output size left at 0).
CDriverParams toParams(const uint8_t* record);
}  // namespace scan_parameter_record

// Little-endian field access of the byte records the exports fill.
inline uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void writeU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void writeU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace k470::tb01lld
