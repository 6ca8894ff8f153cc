// The panel's BMP reader must refuse any damaged file with its message and never read outside it;
// what it accepts must be an image whose blocks match its format.
#include "panel/imagefiles/ImageFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    k470::panel::CImageFile file;
    uint16_t type = 0;
    file.DetectFileType(std::span(data, size), "page.bmp", type);
    std::unique_ptr<k470::panel::CImage> image;
    try {
        if (file.ReadBmp(std::span(data, size), image) != 0) {
            if (image || file.GetLastError() != k470::panel::kBmpFormatError) std::abort();
            return 0;
        }
    } catch (const k470::panel::ImageError&) {
        return 0;  // out of memory is a reported outcome, not a crash
    }
    const int bpp = image->GetBitsPerPixel();
    const auto expected = k470::image::PixelBlockBytes(bpp, image->GetWidth(), image->GetHeight());
    if (!expected || image->GetPixelBytes() != *expected) std::abort();
    // Touch every byte so a short block shows up under the address checker.
    unsigned sum = 0;
    for (size_t i = 0; i < image->GetPixelBytes(); ++i) sum += image->GetPixels()[i];
    if (image->GetPalette())
        for (size_t i = 0; i < image->GetPaletteBytes(); ++i) sum += image->GetPalette()[i];
    return int(sum & 0);
}
