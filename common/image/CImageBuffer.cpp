/*
 * Keeps an image as one contiguous run of pixels with no padding between rows, and turns a
 * rectangle of it into a bitmap header and padded rows for drawing. The format is the product
 * channels × bits, so those fields must be set before sizes, palettes or blocks are worked out
 * from them. pixels_ may point past a headroom inside its block, so freeing or handing over the
 * block first steps back by headroom_. For drawing, PrepareDisplay clips the rectangle, builds the
 * header, then converts, flips and recolours a separate copy. The steps after clipping do no
 * bounds checks of their own, and the image's pixels are left unchanged.
 */
#include "common/image/CImageBuffer.h"

#include "common/image/ByteOrder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace k470::image {

bool IsImageFormat(int format) {
    switch (format) {
        case kFormat1:
        case kFormat4:
        case kFormat8:
        case kFormat16:
        case kFormat24:
        case kFormat48: return true;
        default: return false;
    }
}

std::optional<size_t> PixelBlockBytes(int format, int width, int height) {
    if (!IsImageFormat(format) || width <= 0 || height <= 0) return std::nullopt;
    size_t count = 0;
    // The product is checked because a wrapped count would give a block far smaller than the image
    // it is meant to hold.
    if (__builtin_mul_overflow(size_t(width), size_t(height), &count)) return std::nullopt;
    switch (format) {
        // Only the total is rounded up, since rows follow one another without padding: 10 x 3
        // pixels at 1 bit are 30 bits, so 4 bytes, not three rows of 2. A row can therefore start
        // in the middle of a byte.
        case kFormat1: return count / 8 + (count % 8 != 0);
        case kFormat4: return count / 2 + (count % 2 != 0);
        default: {
            size_t bytes = 0;
            if (__builtin_mul_overflow(count, size_t(format / 8), &bytes)) return std::nullopt;
            return bytes;
        }
    }
}

int PaletteEntries(int format) {
    switch (format) {
        case kFormat1: return 2;
        case kFormat4: return 16;
        case kFormat8: return 256;
        default: return 0;
    }
}

// The display has no 16-bit samples, so 16-bit grey takes one byte a pixel and 48-bit colour
// three. A negative width counts as 0, and a non-format gives 0.
size_t DisplayStride(int format, int w) {
    size_t n = size_t(std::max(w, 0));
    size_t bytes = 0;
    switch (format) {
        case kFormat1: bytes = (n + 7) / 8; break;
        case kFormat4: bytes = (n + 1) / 2; break;
        case kFormat8:
        case kFormat16: bytes = n; break;
        case kFormat24:
        case kFormat48: bytes = 3 * n; break;
        default: return 0;
    }
    // Rounds up to a multiple of 4: 5 pixels at 24 bits are 15 bytes, and (15 + 3) & ~3 = 16.
    return (bytes + 3) & ~size_t(3);
}

// Each output byte is joined from two neighbouring stream bytes when the run starts inside a byte.
// With start 10 and count 9, first is 1 and shift is 2: out[0] takes the low 6 bits of stream[1]
// and the top 2 of stream[2], and out[1] starts from stream[2] << 2.
void ExtractBitRun(const uint8_t* stream, size_t start, size_t count, uint8_t* out) {
    const size_t first = start / 8;
    const unsigned shift = unsigned(start % 8);
    const size_t bytes = (count + 7) / 8;
    const size_t end = start + count;
    for (size_t b = 0; b < bytes; ++b) {
        unsigned v = unsigned(stream[first + b]) << shift;
        // The second byte is read only if the run reaches into it, which keeps a run at the end of
        // the block from reading past it. In the example above, 16 < 19 reads stream[2], but 24 <
        // 19 fails and stream[3] is left alone.
        if (shift && (first + b + 1) * 8 < end) v |= stream[first + b + 1] >> (8 - shift);
        out[b] = uint8_t(v);
    }
    // Clears the bits behind the run: 9 bits in 2 bytes leave 7 spare, so the last byte is masked
    // with 0x80. A count of 0 has no spare bits, so out[-1] is never touched.
    if (const unsigned spare = unsigned(bytes * 8 - count)) out[bytes - 1] &= uint8_t(0xFF << spare);
}

CImageBuffer::CImageBuffer() = default;

CImageBuffer::~CImageBuffer() { CImageBuffer::Free(); }

void CImageBuffer::FreePixels() {
    // free needs the address the allocation returned, which lies headroom_ bytes before the
    // pixels.
    std::free(pixels_ ? pixels_ - headroom_ : nullptr);
    pixels_ = nullptr;
    pixelBytes_ = 0;
    headroom_ = 0;
}

void CImageBuffer::FreePalette() { palette_.reset(); }

uint8_t* CImageBuffer::ReleasePixels() {
    // Pixels behind a headroom move to the block's start: the caller gets them where a block's are.
    if (pixels_ && headroom_) std::memmove(pixels_ - headroom_, pixels_, pixelBytes_);
    return ReleaseBlock();
}

uint8_t* CImageBuffer::ReleaseBlock() {
    uint8_t* block = pixels_ ? pixels_ - headroom_ : nullptr;
    pixels_ = nullptr;
    pixelBytes_ = 0;
    headroom_ = 0;
    return block;
}

// Ownership of the block passes here even on failure. The current pixels are freed first, so a
// block that came from this image must already have been released. That also resets headroom_ to
// 0, so the new pixels must begin at the block's start. On failure the image has no pixels but
// keeps its old dimensions.
int CImageBuffer::TakePixels(uint8_t* block, int width, int height, int xResolution, int yResolution) {
    FreePixels();
    const auto bytes = PixelBlockBytes(GetFormat(), width, height);
    if (!block || !bytes) {
        std::free(block);
        return 0;
    }
    pixels_ = block;
    pixelBytes_ = *bytes;
    width_ = width;
    height_ = height;
    xres_ = xResolution;
    yres_ = yResolution;
    return 1;
}

void CImageBuffer::FreeDisplayData() {
    displayBits_.clear();
    // clear alone keeps the vector's capacity; this asks for the memory back as well.
    displayBits_.shrink_to_fit();
}

// Dimensions, resolutions and format survive, so GetFormat still answers after a Free.
int CImageBuffer::Free() {
    FreePalette();
    FreePixels();
    FreeDisplayData();
    displayHeader_.fill(0);
    return 1;
}

int CImageBuffer::AllocatePalette() {
    int entries = PaletteEntries(GetFormat());
    // Formats without a palette succeed without touching palette_; an old palette has to be
    // dropped beforehand, as CreateWithHeadroom does.
    if (entries == 0) return 1;
    // Zeroed so that an image whose creator forgets the palette still draws deterministically.
    palette_.reset(new (std::nothrow) uint8_t[size_t(entries) * 3]());
    if (!palette_) throw ImageAllocError(kCreatePaletteOutOfMemory);
    return 1;
}

int CImageBuffer::AllocatePixels() { return allocate(0); }

int CImageBuffer::allocate(size_t headroom) {
    FreePixels();
    auto bytes = PixelBlockBytes(GetFormat(), width_, height_);
    // The second test keeps headroom + *bytes from wrapping around in the calloc below.
    if (!bytes || *bytes > SIZE_MAX - headroom) return 0;
    // calloc: the block must start zeroed, and large blocks come lazily zero-mapped from the kernel.
    auto* block = static_cast<uint8_t*>(std::calloc(headroom + *bytes, 1));
    if (!block) return 0;
    pixels_ = block + headroom;
    pixelBytes_ = *bytes;
    headroom_ = headroom;
    return 1;
}

int CImageBuffer::Create(uint16_t channels, uint16_t bitsPerChannel, int width, int height, int xResolution,
                         int yResolution) {
    return CreateWithHeadroom(0, channels, bitsPerChannel, width, height, xResolution, yResolution);
}

int CImageBuffer::CreateWithHeadroom(size_t headroom, uint16_t channels, uint16_t bitsPerChannel, int width, int height,
                                     int xResolution, int yResolution) {
    FreePalette();
    FreePixels();
    // These are set before the allocations, which read them. If the palette allocation throws, the
    // image already has the new dimensions but no pixels.
    channels_ = channels;
    bits_ = bitsPerChannel;
    width_ = width;
    height_ = height;
    xres_ = xResolution;
    yres_ = yResolution;
    if (!AllocatePalette()) return 0;
    // Without headroom the call goes through the virtual AllocatePixels, so a derived class can
    // supply the block; with headroom it goes straight to allocate.
    if (headroom)
        allocate(headroom);
    else
        AllocatePixels();
    // Judged by pixels_ rather than by the return values dropped above, so both ways are tested
    // alike.
    return pixels_ != nullptr ? 1 : 0;
}

std::unique_ptr<CImageBuffer> CImageBuffer::Clone() const {
    if (!IsImageFormat(GetFormat()) || !pixels_) return nullptr;
    auto copy = std::make_unique<CImageBuffer>();
    if (!copy->Create(channels_, bits_, width_, height_, xres_, yres_)) return nullptr;
    // The copy's palette was zeroed by Create and stays so if this image has none. Headroom and
    // display data are not carried over.
    if (palette_) std::memcpy(copy->palette_.get(), palette_.get(), size_t(PaletteEntries(GetFormat())) * 3);
    std::memcpy(copy->pixels_, pixels_, pixelBytes_);
    return copy;
}

// ---- display path -------------------------------------------------------------------------------

int CImageBuffer::BuildBitmapInfo(const ImageRect& src) {
    const int format = GetFormat();
    const int w = src.Width();
    const int h = src.Height();
    displayHeader_.fill(0);
    uint8_t* p = displayHeader_.data();
    putU32(p + 0, 40);
    putU32(p + 4, uint32_t(w));
    // A positive height means bottom-up rows in a bitmap header, which is why BuildDisplayData
    // flips them.
    putU32(p + 8, uint32_t(h));
    putU16(p + 12, 1);
    uint16_t bitCount = 0;
    switch (format) {
        case kFormat1: bitCount = 1; break;
        case kFormat4: bitCount = 4; break;
        case kFormat8:
        case kFormat16: bitCount = 8; break;
        case kFormat24:
        case kFormat48: bitCount = 24; break;
        default: break;
    }
    putU16(p + 14, bitCount);
    if (format == kFormat8 || format == kFormat24 || format == kFormat48)
        putU32(p + 20, uint32_t(size_t(h) * DisplayStride(format, w)));
    // The display header carries dots per inch as they are: nothing reads them as metres.
    putU32(p + 24, uint32_t(xres_));
    putU32(p + 28, uint32_t(yres_));
    uint8_t* table = p + kBitmapInfoHeaderBytes;
    displayColours_ = 0;
    // Display pixels of this format are the high bytes of the samples, so the table is a grey
    // ramp: sample 0xABCD becomes index 0xAB and is drawn as grey 0xAB.
    if (format == kFormat16) {
        displayColours_ = 256;
        for (int i = 0; i < 256; ++i) {
            table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = uint8_t(i);
        }
    } else if (int n = PaletteEntries(format); n && palette_) {
        displayColours_ = n;
        for (int i = 0; i < n; ++i) {
            // Palette triplets are RGB, table entries are blue, green, red and a fourth byte left
            // at 0 by the fill above.
            table[4 * i + 0] = palette_[3 * i + 2];
            table[4 * i + 1] = palette_[3 * i + 1];
            table[4 * i + 2] = palette_[3 * i + 0];
        }
    }
    return 1;
}

int CImageBuffer::ConvertForDisplay(const uint8_t* pixels, const ImageRect& src, uint8_t* out, size_t stride) const {
    const int format = GetFormat();
    const size_t w = size_t(src.Width());
    for (int y = 0; y < src.Height(); ++y) {
        // Rows are unpadded, so this counts pixels from the start of the image: with width_ 10,
        // row 2 and column 3 are pixel 23.
        const size_t index = size_t(src.top + y) * size_t(width_) + size_t(src.left);
        uint8_t* row = out + size_t(y) * stride;
        switch (format) {
            case kFormat1: ExtractBitRun(pixels, index, w, row); break;
            case kFormat4: {
                for (size_t x = 0; x < w; ++x) {
                    const size_t n = index + x;
                    // Even pixels sit in the high nibble: pixel 23 is the low nibble of byte 11.
                    // The output restarts at a high nibble in each row, whose plain assignment
                    // also clears the low one before it is OR-ed in.
                    const uint8_t nib = (n & 1) ? (pixels[n / 2] & 0x0F) : (pixels[n / 2] >> 4);
                    if (x & 1)
                        row[x / 2] |= nib;
                    else
                        row[x / 2] = uint8_t(nib << 4);
                }
                break;
            }
            case kFormat8: std::memcpy(row, pixels + index, w); break;
            case kFormat16: {
                // Samples are stored low byte first, so the extra 1 starts at the high byte, the
                // only one the display keeps.
                const uint8_t* s = pixels + index * 2 + 1;
                for (size_t x = 0; x < w; ++x) row[x] = s[2 * x];
                break;
            }
            case kFormat24: std::memcpy(row, pixels + index * 3, 3 * w); break;
            case kFormat48: {
                const uint8_t* s = pixels + index * 6 + 1;
                for (size_t x = 0; x < 3 * w; ++x) row[x] = s[2 * x];
                break;
            }
            default: return 0;
        }
    }
    return 1;
}

int CImageBuffer::FlipRows(uint8_t* buffer, size_t rowBytes, int rows) {
    std::vector<uint8_t> tmp(rowBytes);
    // Swaps rows from the outside in; of 5 rows, 0 and 4, then 1 and 3 change places and row 2
    // stays.
    for (int i = 0; i < rows / 2; ++i) {
        uint8_t* a = buffer + size_t(i) * rowBytes;
        uint8_t* b = buffer + size_t(rows - 1 - i) * rowBytes;
        std::memcpy(tmp.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, tmp.data(), rowBytes);
    }
    return 1;
}

int CImageBuffer::SwapRedBlue(uint8_t* buffer, int pixelsPerRow, size_t stride, int rows) {
    for (int y = 0; y < rows; ++y) {
        // Each row restarts from the stride, so padding bytes are never taken for pixels.
        uint8_t* p = buffer + size_t(y) * stride;
        for (int x = 0; x < pixelsPerRow; ++x, p += 3) std::swap(p[0], p[2]);
    }
    return 1;
}

int CImageBuffer::BuildDisplayData(const ImageRect& src) {
    const int format = GetFormat();
    const size_t stride = DisplayStride(format, src.Width());
    const size_t bytes = stride * size_t(src.Height());
    FreeDisplayData();
    // An empty rectangle or a non-format also ends here, with the same exception as a failed
    // allocation.
    if (bytes == 0) throw ImageAllocError(kDisplayDataOutOfMemory);
    try {
        // Zeroed because the conversion writes only pixel bytes and leaves the row padding as it
        // is.
        displayBits_.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        throw ImageAllocError(kDisplayDataOutOfMemory);
    }
    ConvertForDisplay(pixels_, src, displayBits_.data(), stride);
    FlipRows(displayBits_.data(), stride, src.Height());
    if (format == kFormat24 || format == kFormat48) SwapRedBlue(displayBits_.data(), src.Width(), stride, src.Height());
    return 1;
}

int CImageBuffer::PrepareDisplay(const ImageRect& requested) {
    FreeDisplayData();
    if (!pixels_ || !IsImageFormat(GetFormat())) return 0;
    // A rectangle reaching outside the image would read past the block: draw only what exists.
    ImageRect src{std::max(requested.left, 0), std::max(requested.top, 0), std::min(requested.right, width_),
                  std::min(requested.bottom, height_)};
    // Clipping a rectangle wholly outside makes it inverted: 50 to 60 on a width of 40 becomes 50
    // to 40, which counts as empty.
    if (src.IsEmpty()) return 0;
    BuildBitmapInfo(src);
    BuildDisplayData(src);
    return 1;
}

}  // namespace k470::image
