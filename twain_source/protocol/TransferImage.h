#pragma once
// The image arithmetic the three transfers share, free of any TWAIN state so it can be tested alone:
// resolution snapping, the image size a task delivers, the row feed that turns engine lines into image
// rows (lines dropped below the optical resolution, repeated above it), orientation, and the bitmap a
// native transfer hands out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/image/CImageBuffer.h"

namespace k470::ds {

using image::CImageBuffer;

// The optical resolutions the scanner scans at for a requested one.
uint16_t SnapXResolution(float requested);
uint16_t SnapYResolution(float requested);

// The image a task delivers, before any quarter turn. `lengthToFour` rounds a grey or colour length
// down to a multiple of 4 as the image information does; the native transfer's own sizing skips it.
struct ImageSize {
    uint32_t width = 0;
    uint32_t length = 0;
};
// frame: top, left, right, bottom in inches. Bad frames (empty, reversed) give 0 x 0.
ImageSize TaskImageSize(int bitsPerPixel, float xRes, float yRes, const float frame[4], bool lengthToFour);

// Bytes of one delivered row: pixels / 8 for line art, else pixels x bytes per pixel.
uint32_t RowBytes(uint32_t pixels, int bitsPerPixel);

// Turns engine lines into exactly `rows` image rows. Below the optical y resolution lines are dropped
// at the engine's drop ratio; above 4800 dpi every kept line is repeated so the rows reach `rows`.
// Lines beyond the image are read and discarded, and an engine that ends early leaves the last line
// repeated, so a transfer always delivers every row once, in order.
class RowFeed {
public:
    // One engine line into `line` (room for `room` bytes): 0 and the bytes written, or failure.
    using Reader = std::function<int32_t(uint8_t* line, int32_t room, int32_t* written, int32_t* complete)>;
    struct Setup {
        uint32_t rowBytes = 0;     // bytes of one image row (and of one engine line)
        uint32_t lineRoom = 0;     // what the engine may need to write one line
        uint32_t rows = 0;         // image rows to deliver
        uint32_t engineLines = 0;  // lines the engine will deliver
        float dropRatio = 0.0f;    // a line is dropped every dropRatio lines (0: none)
        float repeatStep = 0.0f;   // image rows per kept line above 4800 dpi (0: none)
        // The rows handed to Next stay in place and readable until the feed ends (rows of one image):
        // where a line fits its row it is read straight into it instead of through the feed's own line.
        bool rowsStay = false;
    };
    enum class Result { Row, End, Fail };

    RowFeed(const Setup& setup, Reader reader);
    // The next image row into `row` (rowBytes bytes).
    Result Next(uint8_t* row);
    // Reads the engine to its end after the last row (a driver that stops mid-page would be left
    // waiting otherwise). False when a read fails.
    bool Drain();
    uint32_t RowsDelivered() const { return emitted_; }
    uint32_t LinesRead() const { return linesRead_; }

private:
    bool readLine(bool* got, uint8_t* into);

    Setup s_;
    Reader reader_;
    std::vector<uint8_t> line_;
    const uint8_t* last_ = nullptr;  // the line read last: line_ or a row it was read into
    uint32_t emitted_ = 0;
    uint32_t linesRead_ = 0;
    uint32_t kept_ = 0;
    uint32_t copiesLeft_ = 0;
    float dropAt_ = 1.0f;
    bool engineDone_ = false;
    bool haveLine_ = false;
};

// The engine's drop ratio for a requested resolution below the optical one (0: no dropping).
float LineDropRatio(uint32_t optical, uint32_t requested);

// Mirror (1 left-right, 2 top-bottom, 3 both) then clockwise quarter turns, into a new top-down image.
// Null when the image cannot be had.
std::unique_ptr<CImageBuffer> OrientImage(const CImageBuffer& src, int mirrorCode, int quarterTurns);
// The same on the image itself, for the whole-byte formats (not 1 bit): mirrors and half turns move
// pixels within the block, a quarter turn writes one new block and frees the old, so a page is never
// held twice while it is oriented. False (the image then unusable) when a quarter turn finds no memory.
bool CanOrientInPlace(const CImageBuffer& image);
bool OrientImageInPlace(CImageBuffer& image, int mirrorCode, int quarterTurns);

// The native bitmap: BITMAPINFOHEADER, colour table (2 or 256 entries) and rows bottom-up, BGR,
// padded to 4 bytes. Its size is 0 for depths a bitmap cannot carry (16 and 48 bits); WriteDibBlock
// writes every byte of `out`, which holds DibBlockSize bytes (padding and unused fields 0).
size_t DibBlockSize(const CImageBuffer& image);
void WriteDibBlock(const CImageBuffer& image, uint8_t* out);
// The bytes in front of the rows: the header and the colour table (0 for depths a bitmap cannot carry).
size_t DibHeaderBytes(int format);
// The image's own block made the bitmap where it lies, with no second page: possible when the image
// was made with DibHeaderBytes of headroom and its rows are already the bitmap's row length. The rows
// are put bottom-up (and colour rows in blue-green-red) in place, the header and colour table go into
// the headroom, and the block is handed over (malloc'd, DibBlockSize bytes, the same bytes
// WriteDibBlock writes); the image is left without pixels. Null, and the image untouched, otherwise.
uint8_t* HandOverAsDib(CImageBuffer& image);
// 1-bit rows of a bitmap: w / 8 bytes when that is a multiple of 4, else the whole 32-pixel groups.
uint32_t DibRowBytes(const CImageBuffer& image);

// One piece of a memory transfer as it is cut from the image rows.
struct MemPiece {
    uint32_t bytesPerRow = 0, columns = 0, rows = 0, xOffset = 0, yOffset = 0, bytes = 0;
};
// Cuts memory-transfer pieces from rows of `rowBytes` bytes: whole rows up to `limit` bytes, or, for
// rows longer than the limit (line art: longer than 4096 bytes), column tiles of one row each.
class PiecePlan {
public:
    PiecePlan(uint32_t rowBytes, uint32_t pixels, int bitsPerPixel, uint32_t rows, uint32_t limit, bool singleRows);
    bool Tiled() const { return tiled_; }
    // The next piece; false once all rows are handed out.
    bool Next(MemPiece* piece);
    bool Done() const { return row_ >= rows_; }
    uint32_t TileBytes() const { return tileBytes_; }
    uint32_t RowsPerPiece() const { return rowsPerPiece_; }

private:
    uint32_t rowBytes_, pixels_, rows_;
    int bits_;
    bool tiled_ = false;
    uint32_t tileBytes_ = 0;
    uint32_t rowsPerPiece_ = 1;
    uint32_t row_ = 0, tileStart_ = 0;
};

}  // namespace k470::ds
