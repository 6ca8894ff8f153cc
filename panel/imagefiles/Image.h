#pragma once
// A page held in memory by the panel program. The pixel layouts by bits per pixel (channels x bits):
//   1  one continuous bit stream over all pixels (y * width + x), MSB first; rows not byte-aligned
//   4  one continuous nibble stream in the same order, high nibble first
//   8  one byte per pixel (palette index or grey level)
//   16 one 16-bit grey sample per pixel, low byte first
//   24 red, green, blue bytes
//   48 red, green, blue 16-bit samples, low byte first
// 1, 4 and 8 bits per pixel carry a palette of 2, 16 or 256 RGB triplets.

#include "common/image/CImageBuffer.h"
#include "panel/imagefiles/ProjectObject.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace k470::panel {

// An allocation failure; what() is the text the user sees ("Create New Image: Out of Memory!",
// "Create Pallette: Out of Memory!", "Construct Display Data: Out of Memory!").
using ImageError = image::ImageAllocError;

class CImage : public CProjectObject {
public:
    static constexpr const char* kClassName = "CImage";
    static constexpr int kSchema = 1;

    CImage();
    // Takes over an image object decoded elsewhere (its format, blocks and resolution).
    explicit CImage(std::unique_ptr<image::CImageBuffer> buffer);
    ~CImage() override;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Storing writes the fields and blocks; loading replaces this image only once the whole
    // archive has been read and checked (ArchiveError otherwise, the image unchanged).
    void Serialize(CArchive& ar) override;

    // Stretches the source rectangle of the image into dst, through the bitmap header and the
    // bottom-up display rows a device-independent bitmap of the rectangle would have.
    virtual int Draw(QPainter& painter, const QRect& dst, const QRect& src,
                     QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);
    // Any channel/bit combination is accepted; formats outside the six above get no palette and
    // an empty pixel block. Throws ImageError when a block cannot be had.
    virtual int Create(uint16_t channels, uint16_t bitsPerChannel, int32_t width, int32_t height, int32_t xResolution,
                       int32_t yResolution);

    virtual uint8_t* GetPixels() const { return buffer_->GetPixels(); }
    virtual uint8_t* GetPalette() const { return buffer_->GetPalette(); }
    virtual uint16_t GetChannels() const { return buffer_->GetChannels(); }
    virtual uint16_t GetBitsPerChannel() const { return buffer_->GetBitsPerChannel(); }
    virtual int32_t GetWidth() const { return buffer_->GetWidth(); }
    virtual int32_t GetHeight() const { return buffer_->GetHeight(); }
    virtual int32_t GetXResolution() const { return buffer_->GetXResolution(); }
    virtual int32_t GetYResolution() const { return buffer_->GetYResolution(); }
    virtual std::unique_ptr<CImage> Clone() const;
    virtual void Free();
    virtual int AllocatePixels();

    int GetBitsPerPixel() const { return buffer_->GetFormat(); }
    size_t GetPixelBytes() const { return buffer_->GetPixelBytes(); }
    size_t GetPaletteBytes() const { return size_t(image::PaletteEntries(GetBitsPerPixel())) * 3; }
    // The bitmap header with its colour table, and the bottom-up display rows, of the last Draw.
    const uint8_t* GetInfo() const { return buffer_->GetDisplayHeader().data(); }
    const std::vector<uint8_t>& GetDisplayData() const { return buffer_->GetDisplayBits(); }
    // The shared image object behind this one, for the shared conversions and writers.
    const image::CImageBuffer& GetBuffer() const { return *buffer_; }

private:
    void SetGreyPalette();
    // The QImage of the display rows last built (top-down, as Qt wants them).
    QImage DisplayImage() const;

    std::unique_ptr<image::CImageBuffer> buffer_;
};

}  // namespace k470::panel
