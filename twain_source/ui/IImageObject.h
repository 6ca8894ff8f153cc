#pragma once
// The image object as the protocol layer sees it: a top-down pixel block without row padding
// (width x channels x bits per channel / 8 bytes a row; 1-bit rows packed most significant bit
// first, 16-bit samples little-endian, colour in red, green, blue order) with its resolution and a
// palette of up to 256 RGB triplets. The image subsystem's buffer class is adapted to this.

#include <cstdint>
#include <memory>
#include <vector>

namespace k470::ds {

class IImageObject {
public:
    virtual ~IImageObject() = default;
    // Frees what the object held and allocates anew; false when the memory cannot be had.
    virtual bool Create(int channels, int bitsPerChannel, int width, int height, int xDpi, int yDpi) = 0;
    virtual uint8_t* GetPixels() = 0;
    virtual uint8_t* GetPalette() = 0;  // 256 x 3 bytes
    virtual int GetChannels() const = 0;
    virtual int GetBitsPerChannel() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetXResolution() const = 0;
    virtual int GetYResolution() const = 0;
};

// A plain in-memory image, used until the image subsystem's buffer is plugged in.
class PlainImage final : public IImageObject {
public:
    bool Create(int channels, int bitsPerChannel, int width, int height, int xDpi, int yDpi) override;
    uint8_t* GetPixels() override { return pixels_.empty() ? nullptr : pixels_.data(); }
    uint8_t* GetPalette() override { return palette_.data(); }
    int GetChannels() const override { return channels_; }
    int GetBitsPerChannel() const override { return bits_; }
    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    int GetXResolution() const override { return xDpi_; }
    int GetYResolution() const override { return yDpi_; }

private:
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> palette_ = std::vector<uint8_t>(256 * 3, 0);
    int channels_ = 0, bits_ = 0, width_ = 0, height_ = 0, xDpi_ = 0, yDpi_ = 0;
};

// Makes the image objects the assistor and the transfers hold.
using ImageObjectFactory = std::unique_ptr<IImageObject> (*)();
std::unique_ptr<IImageObject> MakeImageObject();
void SetImageObjectFactory(ImageObjectFactory factory);

}  // namespace k470::ds
