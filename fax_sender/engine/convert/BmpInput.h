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
inline constexpr uint64_t kBmpMaxFileSize = 1ull << 30;

// A parsed BMP picture over its file bytes.
class BmpImage {
public:
    // 0 or -8002 (not a BMP this reader takes, or sizes that do not fit the data).
    int parse(std::vector<uint8_t> fileBytes);
    // Reads and parses a file: 0, -8002, or -8 when memory runs out.
    int load(const std::string& path);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    unsigned bitsPerPixel() const { return bpp_; }
    uint32_t stride() const { return stride_; }
    // Raw pixel bytes of row y, top row first.
    const uint8_t* row(uint32_t y) const;
    // R + G + B (0..765) of the first n pixels of row y.
    void rowSums(uint32_t y, uint32_t n, uint16_t* out) const;
    // Palette entry i is dark (black on a one-bit page).
    bool paletteDark(unsigned i) const;

private:
    struct Channel {
        uint32_t mask = 0;
        unsigned shift = 0;
        uint32_t max = 0;
        uint8_t value(uint32_t pixel) const;
    };

    std::vector<uint8_t> bytes_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    unsigned bpp_ = 0;
    bool topDown_ = false;
    std::size_t pixelOffset_ = 0;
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
    std::vector<uint8_t> pixels;  // one-bit pictures: rows top first, 1 = white, word-aligned
    bool dither = false;
    ThresholdTable threshold{};
    std::vector<uint16_t> sums;  // dither reader's row of R + G + B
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
