#pragma once
// The image object: a pixel block in one of six fixed, unpadded, top-down layouts, its palette, two
// resolutions, and a display copy of the last drawn rectangle. Every preview, scan, film frame and
// temporary image is one of these; the image operations walk the pixel block directly.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace k470::image {

// 16-bit samples are stored low byte first and the operations read them as native integers.
static_assert(std::endian::native == std::endian::little, "the image code assumes a little-endian host");

// Allocation failures are thrown with the text the user sees.
class ImageAllocError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kCreateImageOutOfMemory = "Create New Image: Out of Memory!";
inline constexpr const char* kCreatePaletteOutOfMemory = "Create Pallette: Out of Memory!";
inline constexpr const char* kDisplayDataOutOfMemory = "Construct Display Data: Out of Memory!";

// A rectangle in image pixels, top-left origin, right and bottom exclusive.
struct ImageRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const ImageRect&) const = default;
};

// Formats are channels x bits per channel; anything else has no pixel block.
enum ImageFormat : int { kFormat1 = 1, kFormat4 = 4, kFormat8 = 8, kFormat16 = 16, kFormat24 = 24, kFormat48 = 48 };

bool IsImageFormat(int format);
// Bytes of the pixel block of a format, or nothing for a non-format or a size that does not fit.
std::optional<size_t> PixelBlockBytes(int format, int width, int height);
// Palette entries (RGB triplets) of the indexed formats: 2, 16, 256, else 0.
int PaletteEntries(int format);
// Bytes of one display row (padded to 4) for a rectangle w pixels wide.
size_t DisplayStride(int format, int w);

// Copies `count` bits of a bit stream starting at bit `start` to `out`, from the most significant bit
// of its first byte; ceil(count / 8) bytes are written and the bits after the run are zero. Reads only
// bytes that hold bits of the run.
void ExtractBitRun(const uint8_t* stream, size_t start, size_t count, uint8_t* out);

inline constexpr size_t kDisplayHeaderBytes = 1064;  // BITMAPINFOHEADER + 256 RGBQUADs
inline constexpr size_t kBitmapInfoHeaderBytes = 40;

class CImageBuffer {
public:
    CImageBuffer();
    virtual ~CImageBuffer();
    CImageBuffer(const CImageBuffer&) = delete;
    CImageBuffer& operator=(const CImageBuffer&) = delete;

    // Frees palette and pixels and makes a new image. 0 when there is no pixel block afterwards:
    // not a format, a width or height <= 0, a size that does not fit, or no memory.
    virtual int Create(uint16_t channels, uint16_t bitsPerChannel, int width, int height, int xResolution,
                       int yResolution);
    // As Create, with `headroom` bytes kept in front of the pixels in the same block: room for a header
    // the pixels can later be handed over behind (ReleaseBlock) without copying them.
    int CreateWithHeadroom(size_t headroom, uint16_t channels, uint16_t bitsPerChannel, int width, int height,
                           int xResolution, int yResolution);
    virtual int AllocatePixels();
    int AllocatePalette();
    // A new image with the same format, palette and pixels; null for a non-format.
    virtual std::unique_ptr<CImageBuffer> Clone() const;
    virtual int Free();

    void FreePixels();
    void FreePalette();
    // Hands the pixel block (malloc'd, the pixels at its start) to the caller; the image is left without one.
    uint8_t* ReleasePixels();
    // Bytes kept in front of the pixels in their block (0 unless made by CreateWithHeadroom).
    size_t GetHeadroom() const { return headroom_; }
    // Hands the whole block (malloc'd: the headroom, then the pixels) to the caller; the image is left
    // without pixels, its format and palette stay.
    uint8_t* ReleaseBlock();
    // Takes a malloc'd block holding at least the new size's pixels as the pixel block, with new
    // dimensions and resolutions; format and palette stay. Lets geometry work on one block instead of
    // creating a zeroed image and copying into it. 0 (and the block freed) for a size that does not fit.
    int TakePixels(uint8_t* block, int width, int height, int xResolution, int yResolution);
    void FreeDisplayData();

    uint8_t* GetPixels() const { return pixels_; }
    uint8_t* GetPalette() const { return palette_.get(); }
    uint16_t GetChannels() const { return channels_; }
    uint16_t GetBitsPerChannel() const { return bits_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetXResolution() const { return xres_; }
    int GetYResolution() const { return yres_; }
    int GetFormat() const { return int(channels_) * int(bits_); }
    // Size of the pixel block in bytes (0 without one).
    size_t GetPixelBytes() const { return pixelBytes_; }

    // Display path. PrepareDisplay builds header and bits for the source rectangle clipped to the
    // image; 0 (and nothing built) when no pixels remain to draw.
    int PrepareDisplay(const ImageRect& src);
    int BuildBitmapInfo(const ImageRect& src);
    int BuildDisplayData(const ImageRect& src);
    // Converts the rectangle of a pixel block of this image's format into display rows of the stride.
    int ConvertForDisplay(const uint8_t* pixels, const ImageRect& src, uint8_t* out, size_t stride) const;
    static int FlipRows(uint8_t* buffer, size_t rowBytes, int rows);
    static int SwapRedBlue(uint8_t* buffer, int pixelsPerRow, size_t stride, int rows);

    // The 40-byte little-endian header followed by the colour table, as last built.
    const std::array<uint8_t, kDisplayHeaderBytes>& GetDisplayHeader() const { return displayHeader_; }
    const std::vector<uint8_t>& GetDisplayBits() const { return displayBits_; }
    int GetDisplayColourEntries() const { return displayColours_; }

private:
    int allocate(size_t headroom);

    uint8_t* pixels_ = nullptr;
    size_t headroom_ = 0;
    std::unique_ptr<uint8_t[]> palette_;
    std::array<uint8_t, kDisplayHeaderBytes> displayHeader_{};
    std::vector<uint8_t> displayBits_;
    int displayColours_ = 0;
    uint16_t channels_ = 0;
    uint16_t bits_ = 0;
    int width_ = 0;
    int height_ = 0;
    int xres_ = 0;
    int yres_ = 0;
    size_t pixelBytes_ = 0;
};

}  // namespace k470::image
