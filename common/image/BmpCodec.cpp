/*
 * Turns images into uncompressed BMP files and back, and does the same for bitmaps in memory that
 * lack the file header. Reading runs in a fixed order: the headers are checked into a layout, the
 * image is created from it with its palette, then the file rows are copied in; a bare bitmap first
 * gets a made-up file header so that it passes the same checks. Writing builds headers and colour
 * table, then hands rows to a sink in file order. The row helpers bridge two layouts: file rows
 * are padded to 4 bytes and usually bottom-up, while image rows follow each other without padding,
 * so 1- and 4-bit rows may start inside a byte.
 */
#include "common/image/BmpCodec.h"

#include "common/image/ByteOrder.h"
#include "common/image/ImageLimits.h"
#include "platform/filemap/LargeFill.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>

#include "platform/simd/Intrinsics.h"

namespace k470::image {

namespace {

// Callers may pass no error string; the text is then dropped and the return value alone reports
// the failure.
void SetError(std::string* error, const char* text) {
    if (error) *error = text;
}

// Rounds the row's bits up to whole 32-bit words. Ten 24-bit pixels are 240 bits, (240 + 31) / 32
// = 8 words, so 32 bytes with 2 of padding. The operands are widened first so that a large width
// does not overflow int.
size_t BmpStride(int bitsPerPixel, int width) {
    const size_t bits = size_t(width) * size_t(bitsPerPixel);
    return ((bits + 31) / 32) * 4;
}

// Takes `width` pixels of `bpp` bits (1 or 4) from a stream starting at pixel index `start` and packs
// them from the most significant bit of the row's first byte; the rest of the row stays zero.
void PackedRowFromStream(const uint8_t* stream, size_t start, int width, int bpp, uint8_t* row) {
    if (bpp == 1) {
        ExtractBitRun(stream, start, size_t(width), row);
    } else {
        // An even start lies on a byte boundary, so whole bytes can be copied. With an odd width
        // the last pixel is in a high nibble: for start 4 and width 3, byte 2 is copied and pixel
        // 6 comes from the top half of byte 3. The mask keeps the next row's first pixel out.
        if (start % 2 == 0) {
            std::memcpy(row, stream + start / 2, size_t(width) / 2);
            if (width % 2) row[width / 2] = stream[(start + size_t(width) - 1) / 2] & 0xF0;
            return;
        }
        // With an odd start each pixel changes nibble: for start 5, pixel 0 comes from the low
        // half of byte 2 and goes to the high half of row byte 0.
        for (int x = 0; x < width; ++x) {
            const size_t n = start + size_t(x);
            const uint8_t nib = (n & 1) ? (stream[n / 2] & 0x0F) : (stream[n / 2] >> 4);
            // Even pixels assign the byte and odd ones add to it, so whatever the byte held is
            // gone and the low half after an odd width ends up zero.
            if (x & 1)
                row[x / 2] |= nib;
            else
                row[x / 2] = uint8_t(nib << 4);
        }
    }
}

// The reverse: stores a file row's `width` pixels into the stream at pixel index `start`.
void PackedRowToStream(const uint8_t* row, int width, int bpp, uint8_t* stream, size_t start) {
    // Bits are set or cleared one by one because rows share bytes in the stream. At width 10, row
    // 1 starts at pixel 10, which is mask 0x20 of byte 1; the two bits above it belong to row 0
    // and must survive.
    if (bpp == 1) {
        for (int x = 0; x < width; ++x) {
            const size_t n = start + size_t(x);
            const uint8_t mask = uint8_t(0x80 >> (n % 8));
            if (row[x / 8] & (0x80 >> (x % 8)))
                stream[n / 8] |= mask;
            else
                stream[n / 8] &= uint8_t(~mask);
        }
    } else {
        // The copy is right only when both ends fall on byte boundaries. With an odd width the
        // last byte's low half belongs to the next image row, and a bottom-up file has already
        // filled that row.
        if (start % 2 == 0 && width % 2 == 0) {
            std::memcpy(stream + start / 2, row, size_t(width) / 2);
            return;
        }
        for (int x = 0; x < width; ++x) {
            const size_t n = start + size_t(x);
            const uint8_t nib = (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
            // Replaces one half of the byte and keeps the other, which may be a pixel of a
            // neighbouring row.
            if (n & 1)
                stream[n / 2] = uint8_t((stream[n / 2] & 0xF0) | nib);
            else
                stream[n / 2] = uint8_t((stream[n / 2] & 0x0F) | (nib << 4));
        }
    }
}

#if defined(__x86_64__)
// Each byte of 16 pixels from the same pixel's byte at the other end.
struct SwapOrder {
    uint8_t index[64] = {};
};
// Entries run 2, 1, 0, 5, 4, 3 and so on: for i = 3 the formula gives 3 + 2 - 0 = 5. The 16
// entries after the 48 pixel bytes stay zero and have no effect, since the store mask leaves those
// bytes out.
constexpr SwapOrder kSwapOrder = [] {
    SwapOrder o;
    for (int i = 0; i < 48; ++i) o.index[i] = uint8_t(3 * (i / 3) + 2 - i % 3);
    return o;
}();

// 16 pixels (48 bytes) a step through one byte permute, the last few through a masked step.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void swapPixelBytesWide(const uint8_t* src, uint8_t* dst,
                                                                               size_t pixels) {
    const __m512i swap = _mm512_loadu_si512(kSwapOrder.index);
    for (;;) {
        const size_t n = pixels < 16 ? pixels : 16;
        // One mask bit per byte to handle: 16 pixels give 48 ones, a last step of 5 pixels gives
        // 15. Masked-out bytes are neither read nor written, so the short step stays inside the
        // row.
        const __mmask64 bytes = (__mmask64(1) << (3 * n)) - 1;
        // The step is loaded whole before it is stored, which lets src and dst be the same buffer.
        _mm512_mask_storeu_epi8(dst, bytes, _mm512_permutexvar_epi8(swap, _mm512_maskz_loadu_epi8(bytes, src)));
        if (pixels <= 16) return;
        pixels -= 16;
        src += 48;
        dst += 48;
    }
}
#endif

}  // namespace

// With AVX-512 byte permutes 16 pixels a step; else five at a time through 16-byte registers where the
// processor has them, then two at a time through 64-bit words. Each of those steps' last byte is the
// next pixel's first, stored as it was and then written by the next step (so src may be dst); loads
// and stores stay inside the rows.
void SwapPixelBytes24(const uint8_t* src, uint8_t* dst, size_t pixels) {
#if defined(__x86_64__)
    // The wide version is compiled for instructions that the rest of the build does not assume, so
    // it may be called only behind this run-time check.
    if (pixels > 0 && platform::ProcessorHasByteVectors()) return swapPixelBytesWide(src, dst, pixels);
#endif
    size_t x = 0;
#if defined(__SSE2__)
    // The masks split the 15 bytes of five pixels by position. Middle bytes (1, 4, 7...) stay,
    // first bytes (0, 3, 6...) come from two places up, third bytes (2, 5, 8...) from two places
    // down. Byte 15 is kept with the middle ones because its partner lies outside the register.
    const __m128i green = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, -1);
    const __m128i first = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i third = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    // A load covers five pixels and one byte of the sixth, so a sixth must exist; without that
    // condition the last step would pass the end of the row.
    for (; x + 6 <= pixels; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
        const __m128i swapped = _mm_or_si128(
            _mm_and_si128(v, green),
            _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), first), _mm_and_si128(_mm_slli_si128(v, 2), third)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), swapped);
    }
#endif
    // Eight bytes are two pixels plus two bytes of a third, hence the need for three remaining
    // pixels. Those two extra bytes are stored unchanged and the next step, or the loop below,
    // swaps them.
    for (; x + 3 <= pixels; x += 2) {
        uint64_t v;
        std::memcpy(&v, src + 3 * x, 8);
        // With the word read little-endian, the terms place bytes 0 and 3, then 1 and 4, then 2
        // and 5; the last mask keeps bytes 6 and 7.
        const uint64_t swapped = ((v >> 16) & 0x0000FF0000FFull) | (v & 0x00FF0000FF00ull) |
                                 ((v << 16) & 0xFF0000FF0000ull) | (v & 0xFFFF000000000000ull);
        std::memcpy(dst + 3 * x, &swapped, 8);
    }
    for (; x < pixels; ++x) {
        // The three bytes are read before the first is written, as src may be dst.
        const uint8_t b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
        dst[3 * x] = r;
        dst[3 * x + 1] = g;
        dst[3 * x + 2] = b;
    }
}

// An inch is 0.0254 m, so 300 dpi becomes 11811. Zero or a negative value becomes 0, which the
// reverse function also gives back as 0.
int32_t DpiToPixelsPerMetre(int dpi) {
    if (dpi <= 0) return 0;
    return int32_t(std::lround(dpi / 0.0254));
}

// Rounding is what makes the round trip hold: 11811 * 0.0254 is 299.9994, which truncation would
// turn into 299.
int PixelsPerMetreToDpi(int32_t ppm) {
    if (ppm <= 0) return 0;
    return int(std::lround(ppm * 0.0254));
}

namespace {

// The two headers and the colour table of a written file: always the 40-byte info header, a full table
// for 1-, 4- and 8-bit rows (`entry(i, bgr)` gives entry i; the fourth byte of each is 1) and the rows
// bottom-up. Null when the file would pass 4 GiB.
bool BmpHead(int width, int height, int bpp, int xDpi, int yDpi, const std::function<void(int, uint8_t*)>& entry,
             std::vector<uint8_t>* head, std::string* error) {
    const int entries = bpp <= 8 ? (1 << bpp) : 0;
    // The rows start right after the table: 14 + 40 + 256 * 4 = 1078 for 8 bits, 62 for 1 bit, 54
    // for 24 bits without a table.
    const uint32_t dataOffset = uint32_t(kBmpFileHeaderSize + kBmpInfoHeaderSize + size_t(entries) * 4);
    const uint64_t fileSize = uint64_t(dataOffset) + uint64_t(BmpStride(bpp, width)) * uint64_t(height);
    // The size field in the file header has 32 bits, so the sum is made in 64 bits and tested
    // before it is narrowed below.
    if (fileSize > 0xFFFFFFFFull) {
        SetError(error, "The image is too large for a BMP file (over 4 GiB).");
        return false;
    }
    head->clear();
    head->reserve(dataOffset);
    LeWriter w(*head);
    w.bytes("BM", 2);
    w.u32(uint32_t(fileSize));
    w.u32(0);
    w.u32(dataOffset);
    w.u32(uint32_t(kBmpInfoHeaderSize));
    w.u32(uint32_t(width));
    // A positive height declares the rows bottom-up, so the code that supplies rows must start
    // with the image's last one.
    w.u32(uint32_t(height));
    w.u16(1);
    w.u16(uint16_t(bpp));
    // Compression 0 means plain rows, and for those the image size in the next field may be left
    // 0.
    w.u32(0);
    w.u32(0);
    w.u32(uint32_t(DpiToPixelsPerMetre(xDpi)));
    w.u32(uint32_t(DpiToPixelsPerMetre(yDpi)));
    // Zero colours used stands for a full table at this depth, which is what the loop below writes
    // and how ParseBmpHeaders reads it.
    w.u32(0);
    w.u32(0);
    for (int i = 0; i < entries; ++i) {
        uint8_t bgr[3];
        entry(i, bgr);
        w.bytes(bgr, 3);
        w.u8(1);
    }
    return true;
}

// The head, then `height` file rows of `stride` bytes filled by `fill(fileRow, row)` on zeroed rows,
// gathered into chunks of about 1 MiB per write.
int WriteBmpFile(const std::vector<uint8_t>& head, size_t stride, int height,
                 const std::function<void(int, uint8_t*)>& fill, const ByteSink& sink, std::string* error,
                 const uint8_t* fileRows = nullptr) {
    // The sink gets the pieces strictly in file order. After a failure nothing more is sent, but
    // what it has already taken is not withdrawn.
    if (!sink(head.data(), head.size())) {
        SetError(error, "The BMP file could not be written.");
        return 1;
    }
    // Rows already as the file holds them go out as they lie, with no copy of the page.
    if (fileRows) {
        if (sink(fileRows, stride * size_t(height))) return 0;
        SetError(error, "The BMP file could not be written.");
        return 1;
    }
    // A row wider than 1 MiB still gets a chunk of its own. A 7440-byte stride gives 140 rows per
    // chunk. The stride must not be zero; a positive width ensures at least 4.
    const size_t rowsPerChunk = std::max<size_t>(1, (size_t(1) << 20) / stride);
    // Small images allocate only the rows they have, not a full chunk.
    std::vector<uint8_t> chunk(std::min(rowsPerChunk, size_t(std::max(height, 1))) * stride);
    size_t filled = 0;
    for (int r = 0; r < height; ++r) {
        uint8_t* row = chunk.data() + filled * stride;
        // The chunk is reused, so old bytes must go before each row: `fill` need not write the
        // padding.
        std::memset(row, 0, stride);
        fill(r, row);
        // Sends a full chunk, or what is left at the last row: 300 rows at 140 per chunk go out as
        // 140, 140 and 20.
        if (++filled * stride == chunk.size() || r == height - 1) {
            if (!sink(chunk.data(), filled * stride)) {
                SetError(error, "The BMP file could not be written.");
                return 1;
            }
            filled = 0;
        }
    }
    return 0;
}

}  // namespace

// 16-bit grey and 48-bit colour lose their low bytes on the way to the file; for the other formats
// the format number is itself the bit count.
int BmpBitsPerPixel(int format) { return format == kFormat16 ? 8 : (format == kFormat48 ? 24 : format); }

size_t BmpFileStride(int format, int width) { return BmpStride(BmpBitsPerPixel(format), width); }

bool BmpFileHead(int format, int width, int height, int xDpi, int yDpi, const uint8_t* palette,
                 std::vector<uint8_t>* head, std::string* error) {
    // Refusing sizes below 1 here keeps the unsigned stride and file size sums in BmpHead
    // meaningful.
    if (!IsImageFormat(format) || width <= 0 || height <= 0) {
        SetError(error, "This image cannot be written as BMP.");
        return false;
    }
    const auto entry = [&](int i, uint8_t* bgr) {
        if (format == kFormat16 || !palette) {
            // Grey images get a ramp in which entry i is (i, i, i), so that the high byte stored
            // as an index shows as that grey. An indexed image without a palette gets black
            // entries.
            bgr[0] = bgr[1] = bgr[2] = format == kFormat16 ? uint8_t(i) : 0;
        } else {
            bgr[0] = palette[3 * i + 2];
            bgr[1] = palette[3 * i + 1];
            bgr[2] = palette[3 * i + 0];
        }
    };
    return BmpHead(width, height, BmpBitsPerPixel(format), xDpi, yDpi, entry, head, error);
}

// `first` counts pixels, not bytes, for packed formats too. Padding after the pixels is not
// written here, so the caller must have zeroed the row; an unknown format leaves it untouched.
void ImagePixelsToBmpRow(int format, const uint8_t* pixels, size_t first, int count, uint8_t* row) {
    const size_t n = size_t(count);
    switch (format) {
        case kFormat1: PackedRowFromStream(pixels, first, count, 1, row); break;
        case kFormat4: PackedRowFromStream(pixels, first, count, 4, row); break;
        case kFormat8: std::memcpy(row, pixels + first, n); break;
        case kFormat16: {
            // Samples are little-endian, so the odd byte is the high one: 0x12AB is stored as AB
            // 12 and becomes 12, cut off rather than rounded.
            const uint8_t* s = pixels + first * 2 + 1;
            for (size_t x = 0; x < n; ++x) row[x] = s[2 * x];
            break;
        }
        case kFormat24: SwapPixelBytes24(pixels + first * 3, row, n); break;
        case kFormat48: {
            const uint8_t* s = pixels + first * 6;
            for (size_t x = 0; x < n; ++x, s += 6) {
                // The high bytes of the three samples are at 1, 3 and 5; taking them from the end
                // turns RGB into the file's BGR order.
                row[3 * x] = s[5];
                row[3 * x + 1] = s[3];
                row[3 * x + 2] = s[1];
            }
            break;
        }
        default: break;
    }
}

int EncodeBmp(const CImageBuffer& image, const ByteSink& sink, std::string* error) {
    const int format = image.GetFormat();
    if (!image.GetPixels() || !IsImageFormat(format)) {
        SetError(error, "This image cannot be written as BMP.");
        return 1;
    }
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    std::vector<uint8_t> head;
    if (!BmpFileHead(format, width, height, image.GetXResolution(), image.GetYResolution(), image.GetPalette(), &head,
                     error))
        return 1;
    const uint8_t* px = image.GetPixels();
    // File row 0 is the image's last row: with height 100 it starts at pixel 99 * width. The
    // product is made in size_t because it can exceed int.
    const auto fill = [&](int fileRow, uint8_t* row) {
        ImagePixelsToBmpRow(format, px, size_t(height - 1 - fileRow) * size_t(width), width, row);
    };
    return WriteBmpFile(head, BmpFileStride(format, width), height, fill, sink, error);
}

std::vector<uint8_t> EncodeBmpToVector(const CImageBuffer& image, std::string* error) {
    std::vector<uint8_t> out;
    auto sink = [&out](const uint8_t* p, size_t n) {
        out.insert(out.end(), p, p + n);
        return true;
    };
    // A refused image may leave partial output, so it is cleared and an empty vector means
    // failure.
    if (EncodeBmp(image, sink, error) != 0) out.clear();
    return out;
}

bool ParseBmpHeaders(std::span<const uint8_t> head, uint64_t fileSize, BmpLayout* layout, std::string* error) {
    BmpFileHeader file;
    BmpInfoHeader info;
    // The size test also leaves at least 40 bytes for the info header, which is why the result of
    // reading it below is not tested.
    if (head.size() < kBmpHeadersSize || fileSize < kBmpHeadersSize || !ReadBmpFileHeader(head, &file) ||
        file.type != kBmpType) {
        SetError(error, "Not a BMP file.");
        return false;
    }
    // Only the 40-byte layout and its later versions are read here.
    ReadBmpInfoHeader(head.subspan(kBmpFileHeaderSize), &info);
    const uint32_t dataOffset = file.pixelOffset;
    const uint32_t infoSize = info.headerSize;
    const int32_t width = info.width;
    const int32_t rawHeight = info.height;
    const uint16_t bpp = info.bitCount;
    const uint32_t compression = info.compression;
    const int32_t xppm = info.xPelsPerMetre;
    const int32_t yppm = info.yPelsPerMetre;
    const uint32_t coloursUsed = info.coloursUsed;
    // This also turns away the 12-byte core header. The subtraction cannot wrap, since the file is
    // known to hold both headers.
    if (infoSize < kBmpInfoHeaderSize || infoSize > fileSize - kBmpFileHeaderSize) {
        SetError(error, "The BMP header is damaged.");
        return false;
    }
    if (compression != 0) {
        SetError(error, "Compressed BMP files are not supported.");
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
        SetError(error, "This BMP format is not supported.");
        return false;
    }
    // INT32_MIN is refused because its negation, needed below for top-down files, does not fit an
    // int32_t.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) {
        SetError(error, "The BMP image size is invalid.");
        return false;
    }
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    const size_t stride = BmpStride(bpp, width);
    const uint64_t dataBytes = uint64_t(stride) * uint64_t(height);
    if (dataBytes > kMaxImagePixelBytes) {
        SetError(error, "The BMP header declares more than 4 GiB of pixels, more than any image here can hold.");
        return false;
    }
    // The first test must come first: it keeps the subtraction in the second from wrapping.
    // Written as a sum, the check could overflow instead.
    if (dataOffset > fileSize || dataBytes > fileSize - dataOffset) {
        SetError(error, "The BMP file is shorter than its image.");
        return false;
    }
    const int tableMax = bpp <= 8 ? (1 << bpp) : 0;
    const size_t tableOffset = kBmpFileHeaderSize + infoSize;
    size_t tableEntries = 0;
    if (tableMax) {
        // Zero means the full table, 256 entries for 8 bits; a smaller count is taken as given.
        // The table has to end before the rows begin, which also puts it inside the file. For 24
        // bits the count field is ignored.
        tableEntries = coloursUsed ? coloursUsed : uint32_t(tableMax);
        if (tableEntries > size_t(tableMax) || tableOffset + tableEntries * 4 > dataOffset) {
            SetError(error, "The BMP colour table is damaged.");
            return false;
        }
    }
    // The layout is filled in only after the last check, so a refused file leaves the caller's
    // copy unchanged.
    layout->width = width;
    layout->height = height;
    layout->bitsPerPixel = bpp;
    layout->topDown = topDown;
    layout->stride = stride;
    layout->dataOffset = dataOffset;
    layout->tableOffset = tableOffset;
    layout->tableEntries = tableEntries;
    layout->xDpi = PixelsPerMetreToDpi(xppm);
    layout->yDpi = PixelsPerMetreToDpi(yppm);
    return true;
}

std::unique_ptr<CImageBuffer> CreateBmpImage(const BmpLayout& layout, std::span<const uint8_t> table,
                                             std::string* error) {
    // The table may come from a separate read, so its length is checked here again before the loop
    // below indexes it.
    if (table.size() < layout.tableEntries * 4) {
        SetError(error, "The BMP colour table is damaged.");
        return nullptr;
    }
    auto image = std::make_unique<CImageBuffer>();
    // 24 bits become three channels of 8; the indexed depths become one channel of 1, 4 or 8 bits.
    const uint16_t channels = layout.bitsPerPixel == 24 ? 3 : 1;
    const uint16_t bits = uint16_t(layout.bitsPerPixel / channels);
    try {
        // Creation can fail by returning false or by throwing; both end as a null image with an
        // error text.
        if (!image->Create(channels, bits, layout.width, layout.height, layout.xDpi, layout.yDpi)) {
            SetError(error, "Not enough memory for the BMP image.");
            return nullptr;
        }
    } catch (const ImageAllocError& e) {
        SetError(error, e.what());
        return nullptr;
    }
    // Table entries are blue, green, red and a fourth byte that is skipped; the palette holds red
    // first.
    for (size_t i = 0; i < layout.tableEntries; ++i) {
        const uint8_t* e = table.data() + 4 * i;
        image->GetPalette()[3 * i + 0] = e[2];
        image->GetPalette()[3 * i + 1] = e[1];
        image->GetPalette()[3 * i + 2] = e[0];
    }
    // The block is fresh and every byte of it is about to be written.
    platform::AdviseLargeFill(image->GetPixels(), image->GetPixelBytes());
    return image;
}

// `rows` points at file row `first`, not at the start of the pixel data, so a reader can pass one
// block at a time. At 1 and 4 bits adjacent rows can share a byte that is read and rewritten, so
// such blocks must not be decoded at the same time.
void DecodeBmpRows(const BmpLayout& layout, const uint8_t* rows, int first, int count, CImageBuffer* image) {
    uint8_t* px = image->GetPixels();
    const size_t w = size_t(layout.width);
    for (int r = first; r < first + count; ++r, rows += layout.stride) {
        // In a bottom-up file of height 100, file row 0 lands in image row 99; a top-down file
        // keeps its order.
        const size_t y = layout.topDown ? size_t(r) : size_t(layout.height - 1 - r);
        switch (layout.bitsPerPixel) {
            case 1: PackedRowToStream(rows, layout.width, 1, px, y * w); break;
            case 4: PackedRowToStream(rows, layout.width, 4, px, y * w); break;
            case 8: std::memcpy(px + y * w, rows, w); break;
            case 24: SwapPixelBytes24(rows, px + y * w * 3, w); break;
            default: break;
        }
    }
}

std::unique_ptr<CImageBuffer> DecodeBmp(std::span<const uint8_t> file, std::string* error) {
    BmpLayout layout;
    if (!ParseBmpHeaders(file, file.size(), &layout, error)) return nullptr;
    // The subspan needs no check of its own, because the parser has placed the table inside the
    // file. For 24-bit files it is empty.
    auto image = CreateBmpImage(layout, file.subspan(layout.tableOffset, layout.tableEntries * 4), error);
    if (!image) return nullptr;
    DecodeBmpRows(layout, file.data() + layout.dataOffset, 0, layout.height, image.get());
    return image;
}

namespace {

// A bitmap in memory (no file header) read as the file it would be; the layout's offsets count the
// 14 bytes a file header would take in front of it.
bool ParseDib(std::span<const uint8_t> dib, BmpLayout* layout, std::string* error) {
    if (dib.size() < kBmpInfoHeaderSize) {
        SetError(error, "The bitmap is shorter than its header.");
        return false;
    }
    // The file header a BMP file would have in front: the rows follow the header and the table.
    BmpInfoHeader info;
    ReadBmpInfoHeader(dib, &info);
    const uint32_t infoSize = info.headerSize;
    const uint16_t bpp = info.bitCount;
    const uint32_t used = info.coloursUsed;
    // Follows the same rule for a zero count as ParseBmpHeaders, so both agree on where the table
    // ends. The sum is kept in 64 bits as the count comes straight from the bitmap and may be
    // huge.
    const uint64_t entries = bpp <= 8 ? (used ? used : (uint64_t(1) << bpp)) : 0;
    const uint64_t offset = kBmpFileHeaderSize + uint64_t(infoSize) + entries * 4;
    if (offset > 0xFFFFFFFFull) {
        SetError(error, "The BMP colour table is damaged.");
        return false;
    }
    std::vector<uint8_t> head;
    LeWriter w(head);
    w.bytes("BM", 2);
    // The clamp loses nothing: ParseBmpHeaders works from the real size passed to it below and
    // does not use this field.
    w.u32(uint32_t(std::min<uint64_t>(kBmpFileHeaderSize + dib.size(), 0xFFFFFFFFull)));
    w.u32(0);
    w.u32(uint32_t(offset));
    head.insert(head.end(), dib.begin(), dib.begin() + kBmpInfoHeaderSize);
    return ParseBmpHeaders(head, kBmpFileHeaderSize + dib.size(), layout, error);
}

}  // namespace

std::unique_ptr<CImageBuffer> DecodeDib(std::span<const uint8_t> dib, std::string* error) {
    BmpLayout layout;
    if (!ParseDib(dib, &layout, error)) return nullptr;
    // Layout offsets include the 14 bytes of the made-up file header, so they are taken off again
    // to index the bitmap itself, here and for the rows below.
    auto image =
        CreateBmpImage(layout, dib.subspan(layout.tableOffset - kBmpFileHeaderSize, layout.tableEntries * 4), error);
    if (!image) return nullptr;
    DecodeBmpRows(layout, dib.data() + (layout.dataOffset - kBmpFileHeaderSize), 0, layout.height, image.get());
    return image;
}

int EncodeDibAsBmp(std::span<const uint8_t> dib, const ByteSink& sink, std::string* error) {
    BmpLayout layout;
    if (!ParseDib(dib, &layout, error)) return 1;
    // The table's entries as read, the rest black (what an image read from the bitmap holds).
    const uint8_t* table = dib.data() + (layout.tableOffset - kBmpFileHeaderSize);
    // Bitmap and file both store blue first, so entries are copied without a swap. Entries past
    // the given ones must not be read, as the rows may already start there.
    const auto entry = [&](int i, uint8_t* bgr) {
        const bool given = size_t(i) < layout.tableEntries;
        for (int c = 0; c < 3; ++c) bgr[c] = given ? table[4 * size_t(i) + size_t(c)] : 0;
    };
    std::vector<uint8_t> head;
    if (!BmpHead(layout.width, layout.height, layout.bitsPerPixel, layout.xDpi, layout.yDpi, entry, &head, error))
        return 1;
    // Each row's pixels as they are; what follows the last pixel (padding, bits of a last byte) is zero.
    const uint8_t* rows = dib.data() + (layout.dataOffset - kBmpFileHeaderSize);
    // For 10 pixels of 1 bit: 10 bits, 2 bytes used, and a last mask of 0xFF << 6, cut to 0xC0,
    // which keeps the two real pixels of the second byte.
    const size_t bits = size_t(layout.width) * size_t(layout.bitsPerPixel);
    const size_t used = (bits + 7) / 8;
    const uint8_t lastMask = bits % 8 ? uint8_t(0xFF << (8 - bits % 8)) : 0xFF;
    const auto fill = [&](int fileRow, uint8_t* row) {
        // The output is always bottom-up, so for a top-down bitmap file row 0 is taken from its
        // last row.
        const int r = layout.topDown ? layout.height - 1 - fileRow : fileRow;
        std::memcpy(row, rows + size_t(r) * layout.stride, used);
        // Clears the bits after the last pixel; the padding beyond is already zero from
        // WriteBmpFile. A positive width makes `used` at least 1.
        row[used - 1] &= lastMask;
    };
    // Bottom-up rows that already end in zeros are the file's rows byte for byte.
    const auto endsClean = [&](const uint8_t* row) {
        // Both leftover parts have to be zero, the unused bits of the last pixel byte and the
        // padding, or the direct path would write bytes that `fill` would have cleared.
        if (row[used - 1] & uint8_t(~lastMask)) return false;
        return std::all_of(row + used, row + layout.stride, [](uint8_t b) { return b == 0; });
    };
    bool asTheyLie = !layout.topDown;
    // The scan stops at the first row with stray bits, and the whole image then goes through
    // `fill`. Either path gives the same file; the direct one saves the copying.
    for (int r = 0; asTheyLie && r < layout.height; ++r) asTheyLie = endsClean(rows + size_t(r) * layout.stride);
    return WriteBmpFile(head, layout.stride, layout.height, fill, sink, error, asTheyLie ? rows : nullptr);
}

}  // namespace k470::image
