// Whatever either reader accepts must survive our writers unchanged: TIFF keeps every format it
// writes byte for byte, BMP every format but the 16-bit ones (written through their high bytes).
#include "common/image/BmpCodec.h"
#include "common/image/TiffReader.h"
#include "common/image/TiffWriter.h"

#include <cstdint>
#include <cstring>

using namespace k470::image;

namespace {

void Same(const CImageBuffer& a, const CImageBuffer& b) {
    if (a.GetFormat() != b.GetFormat() || a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
        a.GetPixelBytes() != b.GetPixelBytes())
        __builtin_trap();
    // Bits after the last pixel of a 1- or 4-bit stream are not part of the image.
    size_t bytes = a.GetPixelBytes();
    const size_t bits = size_t(a.GetWidth()) * size_t(a.GetHeight()) * size_t(a.GetFormat());
    if (a.GetFormat() < 8 && bits % 8) {
        --bytes;
        const uint8_t mask = uint8_t(0xFF << (8 - bits % 8));
        if ((a.GetPixels()[bytes] & mask) != (b.GetPixels()[bytes] & mask)) __builtin_trap();
    }
    if (std::memcmp(a.GetPixels(), b.GetPixels(), bytes) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = DecodeBmp({data, size});
    if (!image) image = DecodeTiff({data, size}, {}, nullptr);
    if (!image) return 0;
    if (image->GetFormat() != kFormat4) {  // TIFF has no 4-bit layout of ours
        const auto tiff = EncodeTiff(*image);
        if (tiff.empty()) __builtin_trap();
        auto fromTiff = DecodeTiff(tiff, {}, nullptr);
        if (!fromTiff) __builtin_trap();
        Same(*image, *fromTiff);
    }
    if (image->GetBitsPerChannel() != 16) {
        auto fromBmp = DecodeBmp(EncodeBmpToVector(*image));
        if (!fromBmp) __builtin_trap();
        Same(*image, *fromBmp);
    }
    return 0;
}
