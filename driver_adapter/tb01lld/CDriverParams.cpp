#include "driver_adapter/tb01lld/CDriverParams.h"

namespace k470::tb01lld {

uint32_t CDriverParams::lineBytes() const {
    const uint32_t bytesPerSample = bitsPerPixel / 8u;
    return bytesPerSample == 0 ? outputPixels / 8u : uint32_t{outputPixels} * bytesPerSample;
}

namespace scan_parameter_record {

CDriverParams toParams(const uint8_t* r) {
    CDriverParams p;
    // Width and height are unsigned, so a window given by its corners is already normalised.
    p.left = readU16(r + kLeft);
    p.top = readU16(r + kTop);
    p.width = readU16(r + kWidth);
    p.height = readU16(r + kHeight);
    p.xResolution = readU16(r + kXResolution);
    p.yResolution = readU16(r + kYResolution);
    p.colourMode = ColourModeOfPixelCode(r[kPixelType]);
    p.area = static_cast<uint8_t>(r[kArea] / 2);
    p.bitsPerPixel = r[kBitsPerPixel];
    p.fixedByte = 1;
    p.optionFlag = r[kOption] != 0 ? 1 : 0;
    return p;
}

}  // namespace scan_parameter_record
}  // namespace k470::tb01lld
