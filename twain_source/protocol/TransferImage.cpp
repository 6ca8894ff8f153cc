/*
 * Works out the size of a scanned image, feeds engine lines into its rows, turns or mirrors the
 * result, and lays it out as a bitmap or cuts it into memory pieces. RowFeed and PiecePlan keep
 * their place between calls, so each object serves one pass over one image; the other functions
 * keep no state. Widths are rounded so that rows fill whole bytes, and the later steps count on
 * it: RowBytes and the bitmap code divide 1-bit widths by 8. A bitmap is made either by copying
 * into a block of DibBlockSize bytes or by rearranging the image's own block.
 */
#include "twain_source/protocol/TransferImage.h"

#include "common/image/BmpCodec.h"
#include "common/image/CImageProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace k470::ds {

namespace {

// Searched from the top, so the rows must stay in rising order of upTo; the first one not below
// the request wins. 250 gives 300 x 300, and 1800 gives 1200 across by 2400 down.
constexpr struct {
    float upTo;
    uint16_t x, y;
} kSnap[] = {{50, 50, 50},    {100, 100, 100}, {150, 150, 150},    {200, 200, 200},   {300, 300, 300},
             {400, 400, 400}, {600, 600, 600}, {1200, 1200, 1200}, {2400, 1200, 2400}};

// A step of 0 leaves the value as it is, which also avoids a division by zero.
uint32_t downTo(uint32_t v, uint32_t k) { return k ? v - v % k : v; }

// Four empty reads in a row are put up with; the fifth ends the page.
constexpr int kMaxEmptyReads = 4;

// Written byte by byte, lowest first, so the result depends neither on the machine's byte order
// nor on the alignment of p.
void putLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The leftmost pixel is the top bit of its byte: pixel 10 is in byte 1 under mask 0x20.
bool getBit(const uint8_t* row, uint32_t c) { return (row[c >> 3] >> (7 - (c & 7))) & 1; }
void setBit(uint8_t* row, uint32_t c, bool on) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (c & 7));
    row[c >> 3] = on ? (row[c >> 3] | mask) : (row[c >> 3] & ~mask);
}

}  // namespace

uint16_t SnapXResolution(float r) {
    for (const auto& s : kSnap)
        if (r <= s.upTo) return s.x;
    return 1200;
}

uint16_t SnapYResolution(float r) {
    for (const auto& s : kSnap)
        if (r <= s.upTo) return s.y;
    return 4800;
}

ImageSize TaskImageSize(int bpp, float xRes, float yRes, const float frame[4], bool lengthToFour) {
    const double top = frame[0], left = frame[1], right = frame[2], bottom = frame[3];
    ImageSize s;
    // The comparisons are negated so that a NaN in the frame or the resolutions also ends here
    // with 0 x 0.
    if (!(right > left) || !(bottom > top) || !(xRes > 0) || !(yRes > 0)) return s;
    const double x = xRes, y = yRes, h = bottom - top;
    uint32_t w = static_cast<uint32_t>(x * (right - left));
    // Whole multiples of 1200 in the y resolution: 0 at 300, 2 at 2400, 4 at 4800. The width is
    // then also rounded to this factor.
    const uint32_t k = static_cast<uint32_t>(y / 1200.0);
    // Line art goes down to 32 pixels, and from 1200 dpi on to whole groups of 8 bytes. 8.5 inches
    // at 2400 dpi are 20400 pixels, cut to 20384, which is 2548 bytes, then to 2544 bytes or 20352
    // pixels.
    if (bpp == 1) {
        w = downTo(w, 32);
        if (k != 0) {
            uint32_t bytes = downTo(w / 8, k);
            bytes = downTo(bytes, 8);
            w = bytes * 8;
        }
    } else {
        w = downTo(w, 4);
        if (y > 1200) w = downTo(downTo(downTo(w, 8), k), 4);
    }
    uint32_t len;
    if (bpp == 1) {
        len = static_cast<uint32_t>(std::ceil(h * y));
        if (lengthToFour) len = downTo(len, 32);
    } else {
        // The two sizings differ at exactly 1200 dpi: with lengthToFour the length is rounded up
        // there, without it to the nearest line. At 300 dpi 11.69 inches give 3507 lines, and
        // lengthToFour brings them down to 3504.
        len = (lengthToFour ? y >= 1200 : y > 1200) ? static_cast<uint32_t>(std::ceil(h * y))
                                                    : static_cast<uint32_t>(h * y + 0.5);
        if (lengthToFour) len = downTo(len, 4);
    }
    if (y > 1200) len = downTo(len, 2);
    s.width = w;
    s.length = len;
    return s;
}

uint32_t RowBytes(uint32_t pixels, int bpp) { return bpp == 1 ? pixels / 8 : pixels * static_cast<uint32_t>(bpp / 8); }

float LineDropRatio(uint32_t optical, uint32_t requested) {
    // 0 means that no line is dropped, and it also keeps the division below from a zero or
    // negative divisor.
    if (requested == 0 || requested >= 4800 || requested >= optical) return 0.0f;
    const float o = static_cast<float>(optical);
    // One line in r is dropped: 300 optical for 200 requested gives 3, so two lines of every three
    // remain. For 100 requested it is 1.5, which leaves one of three.
    const float r = o / (o - static_cast<float>(requested));
    return r > 1.0f ? r : 0.0f;
}

// ---- row feed -------------------------------------------------------------------------------------

RowFeed::RowFeed(const Setup& setup, Reader reader)
    : s_(setup), reader_(std::move(reader)),
      line_(setup.rowsStay && setup.lineRoom <= setup.rowBytes ? 0 : std::max(setup.lineRoom, setup.rowBytes)) {}

// False means a failed or wrongly sized read. True with *got false means that the engine has
// ended, and from then on the reader is not called again.
bool RowFeed::readLine(bool* got, uint8_t* into) {
    *got = false;
    if (engineDone_ || linesRead_ >= s_.engineLines) {
        engineDone_ = true;
        return true;
    }
    // The feed's own line may have more room than a row, but a caller's row holds rowBytes and no
    // more.
    const int32_t room = static_cast<int32_t>(into == line_.data() ? line_.size() : s_.rowBytes);
    int32_t written = 0, complete = 0;
    // A sharpening engine holds its first line back until it has the line below: a read may bring
    // nothing while the scan goes on.
    for (int empty = 0;; ++empty) {
        written = complete = 0;
        if (reader_(into, room, &written, &complete) != 0) return false;
        if (written != 0) break;
        if (complete || empty == kMaxEmptyReads) {
            // The engine has nothing more: the page ended early.
            engineDone_ = true;
            return true;
        }
    }
    // A line of another width would shift every row after it: refuse it rather than shear the image.
    if (static_cast<uint32_t>(written) != s_.rowBytes) return false;
    ++linesRead_;
    last_ = into;
    // A line that arrives together with the complete flag still counts; only the next read is
    // stopped.
    if (complete) engineDone_ = true;
    *got = true;
    return true;
}

RowFeed::Result RowFeed::Next(uint8_t* row) {
    if (emitted_ >= s_.rows) return Result::End;
    // A line read into its row is overwritten there by the next read when it is dropped; lines the
    // row repeats stay readable in the earlier rows.
    uint8_t* into = line_.empty() ? row : line_.data();
    // Reads on until a line is kept that stands for at least one row; while copies of the last
    // line are owed, the engine is not read at all.
    while (copiesLeft_ == 0) {
        bool got = false;
        if (!readLine(&got, into)) return Result::Fail;
        if (!got) {
            // The engine ended before the image was full: the last line stands for the rest.
            if (!haveLine_) return Result::Fail;
            // The line repeated is the one read last, even if it was due to be dropped.
            copiesLeft_ = s_.rows - emitted_;
            break;
        }
        if (s_.dropRatio > 0.0f && linesRead_ != s_.engineLines &&
            linesRead_ == static_cast<uint32_t>(dropAt_ * s_.dropRatio)) {
            dropAt_ += 1.0f;
            continue;
        }
        ++kept_;
        haveLine_ = true;
        // Each kept line gets the rows between two running totals, so fractions do not add up to
        // an error: a step of 1.5 gives 1, 2, 1, 2 rows. The 1e-6 keeps a product that falls just
        // short of a whole number from losing a row.
        if (s_.repeatStep > 0.0f) {
            const double step = s_.repeatStep;
            copiesLeft_ =
                static_cast<uint32_t>(std::floor(kept_ * step + 1e-6) - std::floor((kept_ - 1) * step + 1e-6));
        } else {
            copiesLeft_ = 1;
        }
    }
    // When the line was read straight into this row there is nothing to copy, and memcpy must not
    // be given overlapping blocks.
    if (last_ != row) std::memcpy(row, last_, s_.rowBytes);
    --copiesLeft_;
    ++emitted_;
    return Result::Row;
}

bool RowFeed::Drain() {
    // Past the image the lines are read into the feed's own line, never over a delivered row.
    if (line_.empty()) line_.resize(std::max(s_.lineRoom, s_.rowBytes));
    // This ends even if the engine never reports completion, because readLine stops at
    // engineLines.
    for (;;) {
        bool got = false;
        if (!readLine(&got, line_.data())) return false;
        if (!got) return true;
    }
}

// ---- orientation and bitmaps --------------------------------------------------------------------

std::unique_ptr<CImageBuffer> OrientImage(const CImageBuffer& src, int mirrorCode, int quarterTurns) {
    const uint32_t w = static_cast<uint32_t>(src.GetWidth()), h = static_cast<uint32_t>(src.GetHeight());
    // Only the low two bits count, so 5 turns are 1 and -1 is 3.
    const int q = quarterTurns & 3;
    const bool mirror = mirrorCode == 1 || mirrorCode == 3, flip = mirrorCode == 2 || mirrorCode == 3;
    const bool turned = q == 1 || q == 3;
    const int format = src.GetFormat();
    uint32_t W = turned ? h : w, H = turned ? w : h;
    // 1-bit rows are stored in whole bytes, so up to 7 columns are given up: a quarter turn of an
    // image 3507 rows high is 3504 wide.
    if (format == 1) W -= W % 8;
    auto out = std::make_unique<CImageBuffer>();
    // A quarter turn swaps the two resolutions along with the sides, so the image keeps its
    // physical size.
    if (W == 0 || H == 0 ||
        !out->Create(src.GetChannels(), src.GetBitsPerChannel(), static_cast<int>(W), static_cast<int>(H),
                     turned ? src.GetYResolution() : src.GetXResolution(),
                     turned ? src.GetXResolution() : src.GetYResolution()))
        return nullptr;
    if (src.GetPalette() && out->GetPalette())
        std::memcpy(out->GetPalette(), src.GetPalette(), size_t(image::PaletteEntries(format)) * 3);
    // The source pixel of output pixel (R, C): turn first, then undo the mirror and flip.
    const auto source = [&](uint32_t R, uint32_t C, uint32_t* r, uint32_t* c) {
        // This runs from output back to source, so the step applied last is undone first. For a
        // source 4 wide and 2 high, mirrored and turned once, output (0, 0) leads through the turn
        // to row 1, column 0, and through the mirror to row 1, column 3.
        switch (q) {
            case 1: *r = h - 1 - C, *c = R; break;
            case 2: *r = h - 1 - R, *c = w - 1 - C; break;
            case 3: *r = C, *c = w - 1 - R; break;
            default: *r = R, *c = C; break;
        }
        if (flip) *r = h - 1 - *r;
        if (mirror) *c = w - 1 - *c;
    };
    const uint8_t* in = src.GetPixels();
    uint8_t* o = out->GetPixels();
    if (format == 1) {
        const size_t inRow = w / 8, outRow = W / 8;
        for (uint32_t R = 0; R < H; ++R)
            for (uint32_t C = 0; C < W; ++C) {
                uint32_t r, c;
                source(R, C, &r, &c);
                setBit(o + R * outRow, C, getBit(in + r * inRow, c));
            }
        return out;
    }
    const size_t P = size_t(format) / 8;
    for (uint32_t R = 0; R < H; ++R) {
        uint8_t* dst = o + size_t(R) * W * P;
        for (uint32_t C = 0; C < W; ++C) {
            uint32_t r, c;
            source(R, C, &r, &c);
            std::memcpy(dst + size_t(C) * P, in + (size_t(r) * w + c) * P, P);
        }
    }
    return out;
}

// Pixels of these formats fill whole bytes and can be moved one by one; 1-bit images have to go
// through OrientImage.
bool CanOrientInPlace(const CImageBuffer& image) {
    const int format = image.GetFormat();
    return image.GetPixels() && (format == 8 || format == 16 || format == 24 || format == 48);
}

bool OrientImageInPlace(CImageBuffer& image, int mirrorCode, int quarterTurns) {
    if (!CanOrientInPlace(image)) return false;
    image::CImageProcessor proc;
    const bool mirror = mirrorCode == 1 || mirrorCode == 3, flip = mirrorCode == 2 || mirrorCode == 3;
    // Mirror and flip together are a half turn.
    if (mirror && flip) {
        if (!proc.Rotate(&image, 180.0f)) return false;
    } else if (mirror) {
        if (!proc.Mirror(&image)) return false;
    } else if (flip) {
        CImageBuffer::FlipRows(image.GetPixels(), image.GetPixelBytes() / size_t(image.GetHeight()), image.GetHeight());
    }
    const int q = quarterTurns & 3;
    // Three quarter turns are made as a half turn followed by one quarter turn, so at most one
    // step needs a second block.
    if (q >= 2 && !proc.Rotate(&image, 180.0f)) return false;
    if ((q & 1) && !proc.Rotate(&image, 90.0f)) return false;
    return true;
}

uint32_t DibRowBytes(const CImageBuffer& image) {
    const uint32_t w = static_cast<uint32_t>(image.GetWidth());
    switch (image.GetFormat()) {
        // A 1-bit row is cut, not padded: 80 pixels are 10 bytes, no multiple of 4, so 8 bytes or
        // 64 pixels stay. 100 pixels give 12 bytes, hence 96 pixels.
        case 1: return (w / 8) % 4 == 0 ? w / 8 : (w - w % 32) / 8;
        case 8: return (w + 3) & ~3u;
        case 24: return (3 * w + 3) & ~3u;
        default: return 0;
    }
}

namespace {
uint32_t dibColours(int format) { return format == 1 ? 2 : format == 8 ? 256 : 0; }
}  // namespace

size_t DibHeaderBytes(int format) {
    if (format != 1 && format != 8 && format != 24) return 0;
    // This gives 48 bytes for 1 bit, 1064 for 8 bits and 40 for 24 bits.
    return 40 + size_t(dibColours(format)) * 4;
}

size_t DibBlockSize(const CImageBuffer& image) {
    const size_t header = DibHeaderBytes(image.GetFormat());
    return header ? header + size_t(DibRowBytes(image)) * size_t(image.GetHeight()) : 0;
}

namespace {

// The header and the colour table: every byte of the DibHeaderBytes is written (the fields not set
// below are 0).
void writeDibHeader(const CImageBuffer& image, uint8_t* p) {
    const int format = image.GetFormat();
    const uint32_t w = static_cast<uint32_t>(image.GetWidth()), h = static_cast<uint32_t>(image.GetHeight());
    const uint32_t stride = DibRowBytes(image);
    const uint32_t colours = dibColours(format);
    std::memset(p, 0, 40);
    putLe(p, 40, 4);
    // The 1-bit width is taken from the stored row, so that the header agrees with a row that was
    // cut.
    putLe(p + 4, format == 1 ? stride * 8 : w, 4);
    // A positive height tells readers of the bitmap that its rows run bottom-up.
    putLe(p + 8, h, 4);
    putLe(p + 12, 1, 2);
    putLe(p + 14, static_cast<uint32_t>(format), 2);
    // Dots per inch become dots per metre: 300 gives 11811.
    putLe(p + 24, static_cast<uint32_t>(image.GetXResolution() * 1000.0 / 25.4), 4);
    putLe(p + 28, static_cast<uint32_t>(image.GetYResolution() * 1000.0 / 25.4), 4);
    const uint8_t* pal = image.GetPalette();
    for (uint32_t i = 0; i < colours; ++i) {
        uint8_t* e = p + 40 + i * 4;
        // Without a palette the table is a grey ramp, or black for 0 and white for 1 in a 1-bit
        // image.
        const uint8_t grey = static_cast<uint8_t>(colours == 2 ? (i ? 255 : 0) : i);
        e[0] = pal ? pal[i * 3 + 2] : grey;
        e[1] = pal ? pal[i * 3 + 1] : grey;
        e[2] = pal ? pal[i * 3 + 0] : grey;
        e[3] = 0;
    }
}

// A row's bytes as the image holds them (1 bit: whole bytes only).
size_t imageRowBytes(const CImageBuffer& image) {
    const size_t w = size_t(image.GetWidth());
    return image.GetFormat() == 1 ? w / 8 : w * size_t(image.GetFormat() / 8);
}

}  // namespace

void WriteDibBlock(const CImageBuffer& image, uint8_t* p) {
    const int format = image.GetFormat();
    if (!DibHeaderBytes(format)) return;
    writeDibHeader(image, p);
    const uint32_t w = static_cast<uint32_t>(image.GetWidth()), h = static_cast<uint32_t>(image.GetHeight());
    const uint32_t stride = DibRowBytes(image);
    const size_t header = DibHeaderBytes(format);
    const uint8_t* in = image.GetPixels();
    const size_t inRow = imageRowBytes(image);
    // The stride may be shorter than the image row (1 bit, cut) or longer (8 and 24 bits, padded).
    // A 24-bit row of 5 pixels has 15 bytes in a stride of 16, so one zero byte follows.
    const size_t copy = std::min<size_t>(inRow, stride);
    // Rows bottom-up; colour rows turned from red-green-blue to the bitmap's blue-green-red on the way.
    for (uint32_t r = 0; r < h; ++r) {
        uint8_t* row = p + header + size_t(h - 1 - r) * stride;
        if (format == 24)
            k470::image::SwapPixelBytes24(in + size_t(r) * inRow, row, w);
        else
            std::memcpy(row, in + size_t(r) * inRow, copy);
        std::memset(row + copy, 0, stride - copy);
    }
}

uint8_t* HandOverAsDib(CImageBuffer& image) {
    const int format = image.GetFormat();
    const size_t header = DibHeaderBytes(format);
    const size_t stride = DibRowBytes(image), h = size_t(std::max(image.GetHeight(), 0));
    uint8_t* pixels = image.GetPixels();
    // The rows must already have the bitmap's length, since nothing is widened here: 4 colour
    // pixels make 12 bytes and pass, 5 make 15 where 16 are needed and do not. All this is checked
    // before the first byte is changed.
    if (!header || !pixels || image.GetHeadroom() != header || imageRowBytes(image) != stride ||
        image.GetPixelBytes() != stride * h)
        return nullptr;
    // Top-down rows become bottom-up by swapping them in pairs (colour rows turned to blue-green-red
    // as they move), through one row of room; an odd middle row is turned where it lies.
    std::vector<uint8_t> room(stride);
    const size_t w = size_t(image.GetWidth());
    // bottom is one past the lower row of the pair. With 5 rows it swaps 0 with 4 and 1 with 3,
    // and row 2 stays where it is.
    for (size_t top = 0, bottom = h; top + 1 < bottom; ++top, --bottom) {
        uint8_t* a = pixels + top * stride;
        uint8_t* b = pixels + (bottom - 1) * stride;
        if (format == 24) {
            k470::image::SwapPixelBytes24(a, room.data(), w);
            k470::image::SwapPixelBytes24(b, a, w);
        } else {
            std::memcpy(room.data(), a, stride);
            std::memcpy(a, b, stride);
        }
        std::memcpy(b, room.data(), stride);
    }
    // For 1 and 8 bits the middle row is already right; only colour rows still need their bytes
    // turned.
    if (format == 24 && h % 2) {
        uint8_t* middle = pixels + (h / 2) * stride;
        k470::image::SwapPixelBytes24(middle, room.data(), w);
        std::memcpy(middle, room.data(), stride);
    }
    // The header has to be written before the block is released, because its values and the
    // palette are read from the image.
    writeDibHeader(image, pixels - header);
    return image.ReleaseBlock();
}

// ---- memory pieces --------------------------------------------------------------------------------

PiecePlan::PiecePlan(uint32_t rowBytes, uint32_t pixels, int bpp, uint32_t rows, uint32_t limit, bool singleRows)
    : rowBytes_(rowBytes), pixels_(pixels), rows_(rows), bits_(bpp) {
    const uint32_t P = bpp == 1 ? 1 : static_cast<uint32_t>(bpp / 8);
    if (rowBytes > limit || (bpp == 1 && rowBytes > 0x1000)) {
        tiled_ = true;
        // A tile ends on a whole pixel: for 24 bits a limit of 5000 gives 4998 bytes. A row of
        // 7644 bytes is then cut into 4998 and 2646 bytes, or 1666 and 882 columns.
        tileBytes_ = bpp == 1 ? std::min<uint32_t>(0x1000, limit) : (limit / P) * P;
    } else {
        // As many whole rows as fit: a limit of 65536 holds 8 rows of 7644 bytes. The inner max
        // avoids dividing by an empty row.
        rowsPerPiece_ = singleRows ? 1 : std::max<uint32_t>(1, limit / std::max<uint32_t>(rowBytes, 1));
    }
}

bool PiecePlan::Next(MemPiece* piece) {
    if (row_ >= rows_) return false;
    *piece = MemPiece{};
    piece->yOffset = row_;
    const uint32_t P = bits_ == 1 ? 1 : static_cast<uint32_t>(bits_ / 8);
    const auto pixelsOf = [&](uint32_t bytes) { return bits_ == 1 ? bytes * 8 : bytes / P; };
    if (tiled_) {
        // The last tile of a row takes what is left and may be shorter.
        const uint32_t bytes = std::min(tileBytes_, rowBytes_ - tileStart_);
        piece->rows = 1;
        piece->bytes = piece->bytesPerRow = bytes;
        piece->columns = pixelsOf(bytes);
        piece->xOffset = pixelsOf(tileStart_);
        tileStart_ += bytes;
        // The row number moves on only after the row's last tile, so all tiles of one row carry
        // the same yOffset.
        if (tileStart_ >= rowBytes_) {
            tileStart_ = 0;
            ++row_;
        }
        return true;
    }
    // The last piece may hold fewer rows: 3507 rows in pieces of 8 end with a piece of 3.
    const uint32_t rows = std::min(rowsPerPiece_, rows_ - row_);
    piece->rows = rows;
    piece->bytesPerRow = rowBytes_;
    piece->columns = pixels_;
    piece->bytes = rows * rowBytes_;
    row_ += rows;
    return true;
}

}  // namespace k470::ds
