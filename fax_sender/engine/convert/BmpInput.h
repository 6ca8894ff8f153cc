#pragma once
// The BMP input of the converter: reads a BMP file (1, 4, 8, 16, 24 or 32 bits per pixel,
// uncompressed or with bit fields, bottom-up or top-down) and delivers fax raster lines. One-bit
// pictures are copied row by row, following the palette (a dark entry is black, whatever its
// index); every other depth is dithered with the ordered threshold table.

#include "fax_sender/engine/convert/Dither.h"
#include "fax_sender/engine/convert/FaxConverter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace k470::kelvane {

inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr uint32_t kBmpMaxDimension = 1u << 20;

// A parsed BMP picture. A loaded file stays open and its rows are read as they are needed, so a
// page costs one row of memory whatever its size; parsed bytes are kept in memory.
class BmpImage {
public:
    BmpImage() = default;
    BmpImage(const BmpImage&) = delete;
    BmpImage& operator=(const BmpImage&) = delete;
    ~BmpImage();

    // 0 or -8002 (not a BMP this reader takes, or sizes that do not fit the data).
    int parse(std::vector<uint8_t> fileBytes);
    // Opens and checks a file: 0, -8002, or -8 when memory runs out.
    int load(const std::string& path);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    unsigned bitsPerPixel() const { return bpp_; }
    uint32_t stride() const { return stride_; }
    // Raw pixel bytes of row y, top row first; nullptr when the file can no longer be read.
    const uint8_t* row(uint32_t y) const;
    // For the first n pixels of row y: 1 when R + G + B is below that pixel's threshold, else 0.
    // False when the row cannot be read.
    bool rowBelow(uint32_t y, uint32_t n, const uint16_t* threshold, uint8_t* out) const;
    // Palette entry i is dark (black on a one-bit page).
    bool paletteDark(unsigned i) const;

private:
    struct Channel {
        uint32_t mask = 0;
        unsigned shift = 0;
        uint32_t max = 0;
        uint8_t value(uint32_t pixel) const;
    };

    // Checks the headers in the file's first bytes against the whole file's size.
    int parseHeaders(const uint8_t* b, std::size_t prefixSize, uint64_t fileSize);

    std::vector<uint8_t> bytes_;  // parsed from memory
    int fd_ = -1;                 // loaded from a file
    // Rows are read in windows of about kRowWindow bytes: one read serves many rows.
    static constexpr std::size_t kRowWindow = 256 * 1024;
    mutable std::vector<uint8_t> window_;
    mutable uint64_t windowStart_ = 0;
    mutable std::size_t windowSize_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    unsigned bpp_ = 0;
    bool topDown_ = false;
    uint64_t pixelOffset_ = 0;
    uint32_t stride_ = 0;
    std::array<uint16_t, 256> paletteSum_{};  // R + G + B of each entry; missing entries are black
    std::array<Channel, 3> channels_{};       // red, green, blue of 16- and 32-bit pixels
};

struct TBmpInputState : TFaxInputState {
    std::unique_ptr<BmpImage> picture;  // loaded by bcOpenFile, freed once the bitmap is taken
    std::unique_ptr<BmpImage> bitmap;   // the private copy the rows come from
    uint32_t bytesPerRow = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t currRow = 0;  // from 1
    std::size_t rowOfs = 0;
    // One-bit pictures: how a file byte becomes a raster byte (set = black) under the palette.
    uint8_t darkBoth = 0;  // 0xFF when both entries are dark, 0 otherwise
    bool invertBits = false;
    bool constantBits = false;
    bool dither = false;
    ThresholdTable threshold{};
    std::vector<uint16_t> thresholdRows;  // the 32 threshold rows laid out along the picture
    std::vector<uint8_t> below;           // and its pixels, 1 = black, padded to whole bytes
};

int bcInitBmpConverter(FaxCvtPtr& rec);
void bcDoneBmpConverter(FaxCvtPtr& rec);
int bcOpenFile(TAbsFaxCvt& rec, const std::string& name);
void bcCloseFile(TAbsFaxCvt& rec);
// Takes the given picture as the private bitmap, or with nullptr the picture bcOpenFile loaded;
// -1002 when there is none.
int bcSetInputBitmap(TAbsFaxCvt& rec, std::unique_ptr<BmpImage> bitmap);
int bcOpenBitmap(TAbsFaxCvt& rec, const std::string& name);
int bcGetBitmapRasterLine(TAbsFaxCvt& rec, uint8_t* raster, int& byteCount, bool& endOfPage, bool& morePages);
int bcCloseBitmap(TAbsFaxCvt& rec);

}  // namespace k470::kelvane
