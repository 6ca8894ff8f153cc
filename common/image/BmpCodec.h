#pragma once
// BMP files of the data source ("Preview.bmp", file transfers): a 14-byte file header, the 40-byte
// info header, a colour table for indexed images and bottom-up rows padded to 4 bytes. Pure functions
// over bytes; CImageFileCodec puts files around them.

#include "common/image/BmpHeader.h"
#include "common/image/CImageBuffer.h"
#include "common/image/TiffWriter.h"  // ByteSink

#include <memory>
#include <span>
#include <string>

namespace k470::image {

// Writes formats 1, 4, 8 and 24; 16-bit grey as 8-bit grey and 48-bit colour as 24-bit from their
// high bytes. 0 written, 1 refused (no pixels, not a format, over 4 GiB) or the sink failed.
int EncodeBmp(const CImageBuffer& image, const ByteSink& sink, std::string* error = nullptr);
std::vector<uint8_t> EncodeBmpToVector(const CImageBuffer& image, std::string* error = nullptr);
// The parts of that file for writers that place its rows themselves: the headers and colour table in
// front of the rows of an image of `format` (`palette`: its RGB triplets, or null), false when no BMP
// file can hold it; the bytes of a file row; and `count` pixels of an image row, from pixel `first` of
// `pixels` (the image's own layout; a row of 1 or 4 bits is a run of a bit stream), as the file holds
// them from `row` on (bits of a last part byte after them are zero).
bool BmpFileHead(int format, int width, int height, int xDpi, int yDpi, const uint8_t* palette,
                 std::vector<uint8_t>* head, std::string* error = nullptr);
size_t BmpFileStride(int format, int width);
int BmpBitsPerPixel(int format);
void ImagePixelsToBmpRow(int format, const uint8_t* pixels, size_t first, int count, uint8_t* row);
// A bitmap in memory (as DecodeDib reads it) written as the file EncodeBmp writes of the image
// DecodeDib reads from it, row by row from the bitmap's bytes without an image in between. 0 written,
// 1 refused (what DecodeDib refuses) or the sink failed.
int EncodeDibAsBmp(std::span<const uint8_t> dib, const ByteSink& sink, std::string* error = nullptr);

// Reads 1-, 4-, 8- and 24-bit uncompressed files (bottom-up or top-down, info header of 40 bytes or
// a later version). Null and an error text for anything else or any size that does not fit the file.
std::unique_ptr<CImageBuffer> DecodeBmp(std::span<const uint8_t> file, std::string* error = nullptr);
// The same for a bitmap in memory as a native transfer hands it over: the info header, the colour
// table and the rows, without the file header.
std::unique_ptr<CImageBuffer> DecodeDib(std::span<const uint8_t> dib, std::string* error = nullptr);

// The same read in three steps, for readers that fetch a file's bytes a block at a time.
inline constexpr size_t kBmpHeadersSize = kBmpFileHeaderSize + kBmpInfoHeaderSize;

// What the headers say, checked against the file's size: every byte named below lies in the file.
struct BmpLayout {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    bool topDown = false;
    size_t stride = 0;        // bytes per file row, padding included
    uint64_t dataOffset = 0;  // the first file row
    size_t tableOffset = 0;   // the colour table: tableEntries entries of 4 bytes
    size_t tableEntries = 0;
    int xDpi = 0;
    int yDpi = 0;
};

// 1. The two headers: the file's first kBmpHeadersSize bytes (or all of a shorter file).
bool ParseBmpHeaders(std::span<const uint8_t> head, uint64_t fileSize, BmpLayout* layout, std::string* error = nullptr);
// 2. The image the headers describe, with the colour table's bytes; null when memory runs out.
std::unique_ptr<CImageBuffer> CreateBmpImage(const BmpLayout& layout, std::span<const uint8_t> table,
                                             std::string* error = nullptr);
// 3. `count` file rows (stride bytes each, in the file's order) from file row `first` on.
void DecodeBmpRows(const BmpLayout& layout, const uint8_t* rows, int first, int count, CImageBuffer* image);

// Copies `pixels` three-byte pixels with their first and third bytes exchanged (RGB <-> BGR); src may be dst.
void SwapPixelBytes24(const uint8_t* src, uint8_t* dst, size_t pixels);

// Dots per inch <-> pixels per metre, as the two header fields carry them.
int32_t DpiToPixelsPerMetre(int dpi);
int PixelsPerMetreToDpi(int32_t ppm);

}  // namespace k470::image
