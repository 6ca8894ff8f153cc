#pragma once
// A page held in memory by the panel program. The pixel layouts by bits per pixel (channels x bits):
//   1  one continuous bit stream over all pixels (y * width + x), MSB first; rows not byte-aligned
//   4  one continuous nibble stream in the same order, high nibble first
//   8  one byte per pixel (palette index or grey level)
//   16 one 16-bit grey sample per pixel, low byte first
//   24 red, green, blue bytes
//   48 red, green, blue 16-bit samples, low byte first
// 1, 4 and 8 bits per pixel carry a palette of 2, 16 or 256 RGB triplets.

#include "panel/imagefiles/ProjectObject.h"

#include <QPainter>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace k470::panel {

// An allocation failure; what() is the text the user sees.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kCreateImageOutOfMemory = "Create New Image: Out of Memory!";
inline constexpr const char* kCreatePaletteOutOfMemory = "Create Pallette: Out of Memory!";
inline constexpr const char* kDisplayDataOutOfMemory = "Construct Display Data: Out of Memory!";

class CImage : public CProjectObject {
public:
    static constexpr const char* kClassName = "CImage";
    static constexpr int kSchema = 1;
    static constexpr size_t kInfoBytes = 1064;   // 40-byte bitmap header + 256 colour entries
    static constexpr size_t kBitmapHeaderBytes = 40;

    CImage();
    ~CImage() override;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Storing writes the fields and blocks; loading replaces this image only once the whole
    // archive has been read and checked (ArchiveError otherwise, the image unchanged).
    void Serialize(CArchive& ar) override;

    // Stretches the source rectangle of the image into dst. Builds the bitmap header and the
    // bottom-up display rows first, as a device-independent bitmap of the rectangle would be.
    virtual int Draw(QPainter& painter, const QRect& dst, const QRect& src,
                     QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);
    // Any channel/bit combination is accepted; formats outside the six above get no palette and
    // an empty pixel block. Throws ImageError when the blocks cannot be had.
    virtual int Create(uint16_t channels, uint16_t bitsPerChannel, int32_t width, int32_t height,
                       int32_t xResolution, int32_t yResolution);

    virtual uint8_t* GetPixels() { return pixels_.empty() ? nullptr : pixels_.data(); }
    virtual uint8_t* GetPalette() { return palette_.empty() ? nullptr : palette_.data(); }
    const uint8_t* GetPixels() const { return pixels_.empty() ? nullptr : pixels_.data(); }
    const uint8_t* GetPalette() const { return palette_.empty() ? nullptr : palette_.data(); }
    virtual uint16_t GetChannels() const { return channels_; }
    virtual uint16_t GetBitsPerChannel() const { return bitsPerChannel_; }
    virtual int32_t GetWidth() const { return width_; }
    virtual int32_t GetHeight() const { return height_; }
    virtual int32_t GetXResolution() const { return xResolution_; }
    virtual int32_t GetYResolution() const { return yResolution_; }
    virtual std::unique_ptr<CImage> Clone() const;
    virtual void Free();
    virtual int AllocatePixels();

    int GetBitsPerPixel() const { return int(channels_) * int(bitsPerChannel_); }
    size_t GetPixelBytes() const { return pixels_.size(); }
    size_t GetPaletteBytes() const { return palette_.size(); }
    // The bitmap header and colour table the last Draw built, and its bottom-up display rows.
    const uint8_t* GetInfo() const { return info_.data(); }
    const std::vector<uint8_t>& GetDisplayData() const { return display_; }

    // Bytes of the pixel block for a format (0 for formats outside the table or an empty size);
    // throws ImageError when the size does not fit in memory arithmetic.
    static size_t PixelBlockBytes(int bitsPerPixel, int32_t width, int32_t height);
    // Palette entries for a format: 2, 16, 256 or 0.
    static int PaletteEntries(int bitsPerPixel);
    static bool IsKnownFormat(int bitsPerPixel);

protected:
    void Init();
    void AllocatePalette();
    void FreePixels();
    void BuildBitmapInfo(const QRect& src);
    void BuildDisplayData(const QRect& dst, const QRect& src);
    void FreeDisplayData();

private:
    void Swap(CImage& other) noexcept;

    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> palette_;
    std::vector<uint8_t> info_;
    std::vector<uint8_t> display_;
    uint16_t channels_ = 0;
    uint16_t bitsPerChannel_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t xResolution_ = 0;
    int32_t yResolution_ = 0;
};

}  // namespace k470::panel
