#pragma once
// The scan parameter record the data source hands the driver adapter: SetScanParameter reads its
// first 21 bytes and writes the output size back into it, GetScanParameter fills all 22. Both sides
// include this header, so the data source's parameters and the adapter's reading of them cannot
// drift apart. 16-bit fields are little-endian, as the host stores them; the layout has no padding.

#include <cstddef>
#include <cstdint>

namespace k470::tb01lld {

struct ScanParameterRecord {
    uint8_t optionFlag = 0;
    uint8_t unused = 0;
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    uint16_t left = 0;  // 1/1200 inch
    uint16_t top = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t outputPixels = 0;  // written back by SetScanParameter
    uint16_t outputLines = 0;
    uint8_t pixelTypeCode = 0;  // 0 line art, 2 grey, 4 colour
    uint8_t areaCode = 0;       // 0 reflective, 2 film
    uint8_t bitsPerPixel = 0;
    uint8_t fixedByte = 0;  // only GetScanParameter writes it
};

static_assert(offsetof(ScanParameterRecord, xResolution) == 2 && offsetof(ScanParameterRecord, outputLines) == 16 &&
                  offsetof(ScanParameterRecord, pixelTypeCode) == 18 && sizeof(ScanParameterRecord) == 22,
              "the record's bytes are the adapter's interface");

// How much of the record SetScanParameter reads.
inline constexpr size_t kScanParameterReadSize = offsetof(ScanParameterRecord, fixedByte);

}  // namespace k470::tb01lld
