#pragma once
// The scan parameter block of one task. Its leading fields are the driver adapter's scan parameter
// record, declared once on the adapter's side.

#include "driver_adapter/tb01lld/ScanParameterRecord.h"

#include <cstddef>
#include <cstdint>

namespace k470::image {
class CLookupTable;  // the image objects' tone table (16-bit film balance tables travel by pointer)
}

namespace k470::ds {

// The record's pixel type codes.
inline constexpr uint8_t kPixelLineArtCode = 0;
inline constexpr uint8_t kPixelGreyCode = 2;
inline constexpr uint8_t kPixelColourCode = 4;
// The record's code of a TWAIN pixel type (TWPT_BW, TWPT_GRAY, TWPT_RGB); `unchanged` for any other.
constexpr uint8_t PixelCodeOfTwainType(int pixelType, uint8_t unchanged) {
    return pixelType == 0   ? kPixelLineArtCode
           : pixelType == 1 ? kPixelGreyCode
           : pixelType == 2 ? kPixelColourCode
                            : unchanged;
}
// The TWAIN pixel type of a record code (the inverse of the above for the three codes).
constexpr int TwainTypeOfPixelCode(uint8_t code) {
    return code == kPixelLineArtCode ? 0 : code == kPixelGreyCode ? 1 : 2;
}
// Samples per pixel of a record code: three for colour, one for grey and line art.
constexpr uint16_t ChannelsOfPixelCode(uint8_t code) { return code == kPixelColourCode ? 3 : 1; }

class ScanParams : public tb01lld::ScanParameterRecord {
public:
    ScanParams() {
        xResolution = 50;
        yResolution = 50;
        width = 10200;
        height = 14028;
        pixelTypeCode = kPixelColourCode;
        bitsPerPixel = 24;
    }
    virtual ~ScanParams() = default;
    ScanParams(const ScanParams&) = default;
    ScanParams& operator=(const ScanParams&) = default;

    // The driver's scan parameter record, as SetScanParameter reads it and writes the output size into.
    uint8_t* Record() { return reinterpret_cast<uint8_t*>(static_cast<tb01lld::ScanParameterRecord*>(this)); }

    uint8_t reserved1[9] = {};
    uint16_t reserved2 = 0;
    uint8_t threshold = 128;
    uint8_t reserved3[5] = {};
    float scales[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t flip = 0;
    int32_t mirror = 0;
    int32_t quarterTurns = 0;
    int32_t reservedRect[4] = {};
    float gains[3] = {1.5f, 1.5f, 1.5f};
    uint8_t negative = 0;
    const image::CLookupTable* balanceTables[3] = {};
    int32_t filmTaskIndex = 0;

    // The task as asked, beside what the scanner is set to: the readers drop or repeat pixels and
    // lines from the scan resolution down or up to the requested one; 0 asks for nothing of that.
    int32_t requestedXResolution = 0;
    int32_t requestedYResolution = 0;
    int32_t descreen = 0;  // 0 none, 1 175 lpi, 2 135 lpi, 3 85 lpi
    int32_t sharpen = 0;   // 0 none, 1 sharpen, 2 strong
    int32_t lineArtThreshold = 128;
    // The hue, saturation and lightness the lines take as they are read (lightness 128 is neutral).
    int32_t hue = 0, saturation = 0, lightness = 128;
};

}  // namespace k470::ds
