// The driver adapter reads the leading record of ScanParams by offset; keep it where it expects it.
#include "twain_source/engine/ScanParams.h"

namespace k470::ds {
namespace {
#define K470_RECORD_OFFSET(field, off) \
    static_assert(offsetof(ScanParams, field) - offsetof(ScanParams, optionFlag) == (off), #field)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
K470_RECORD_OFFSET(xResolution, 2);
K470_RECORD_OFFSET(yResolution, 4);
K470_RECORD_OFFSET(left, 6);
K470_RECORD_OFFSET(top, 8);
K470_RECORD_OFFSET(width, 10);
K470_RECORD_OFFSET(height, 12);
K470_RECORD_OFFSET(outputPixels, 14);
K470_RECORD_OFFSET(outputLines, 16);
K470_RECORD_OFFSET(pixelTypeCode, 18);
K470_RECORD_OFFSET(areaCode, 19);
K470_RECORD_OFFSET(bitsPerPixel, 20);
#pragma GCC diagnostic pop
}  // namespace
}  // namespace k470::ds
