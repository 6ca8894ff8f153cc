/*
 * Holds a plain in-memory image and hands out image objects, from the factory if one is set and as
 * PlainImage otherwise.
 */
#include <limits>
#include <new>

#include "twain_source/ui/IImageObject.h"

namespace k470::ds {

namespace {
ImageObjectFactory g_factory = nullptr;
}

bool PlainImage::Create(int channels, int bitsPerChannel, int width, int height, int xDpi, int yDpi) {
    // The old image is dropped first, so a failed call leaves no pixels and zero dimensions.
    pixels_.clear();
    channels_ = bits_ = width_ = height_ = 0;
    if (channels <= 0 || bitsPerChannel <= 0 || width <= 0 || height <= 0) return false;
    const uint64_t rowBits = uint64_t(width) * uint64_t(channels) * uint64_t(bitsPerChannel);
    // Rows are rounded up to whole bytes: 10 pixels of one 1-bit channel take 2 bytes.
    const uint64_t bytes = (rowBits + 7) / 8 * uint64_t(height);
    if (bytes > std::numeric_limits<size_t>::max() / 2) return false;
    try {
        pixels_.assign(static_cast<size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    channels_ = channels;
    bits_ = bitsPerChannel;
    width_ = width;
    height_ = height;
    xDpi_ = xDpi;
    yDpi_ = yDpi;
    return true;
}

std::unique_ptr<IImageObject> MakeImageObject() {
    if (g_factory) return g_factory();
    return std::make_unique<PlainImage>();
}

void SetImageObjectFactory(ImageObjectFactory factory) { g_factory = factory; }

}  // namespace k470::ds
