/*
 * Turns an image into a single-strip little-endian TIFF and pushes the bytes, in file order,
 * through a sink callback. The header builder refuses unsupported or oversized images before
 * anything is written, so the sink sees either nothing or a complete header first. Pixels follow
 * directly, and rows of 1-bit images are realigned to bytes where needed. The memory and stdio
 * variants only supply different sinks to the same routine.
 */
#include "common/image/TiffWriter.h"

#include "common/image/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace k470::image {

namespace {

enum TiffType : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// Bytes in one file row, where 1-bit rows round up: 13 pixels take 2 bytes. A result of 0 marks a
// format that cannot be written, which BuildTiffHeader relies on; a zero width gives 0 as well and
// is refused the same way.
size_t TiffRowBytes(int format, int width) {
    const size_t w = size_t(width);
    switch (format) {
        case kFormat1: return (w + 7) / 8;
        case kFormat8: return w;
        case kFormat16: return 2 * w;
        case kFormat24: return 3 * w;
        case kFormat48: return 6 * w;
        default: return 0;
    }
}

void SetError(std::string* error, const char* text) {
    if (error) *error = text;
}

// Bits are written as they are, so the photometric tag must say what the palette says: a 1 bit is
// white in this system's line art (black-is-zero); a palette whose first entry is the lighter one
// means the opposite.
uint16_t BilevelPhotometric(const CImageBuffer& image) {
    const uint8_t* pal = image.GetPalette();
    if (!pal) return 1;
    // Brightness is compared as the plain sum of R, G and B. White first gives 765 > 0 and so tag
    // value 0; equal sums give 1.
    const int first = pal[0] + pal[1] + pal[2];
    const int second = pal[3] + pal[4] + pal[5];
    return first > second ? 0 : 1;
}

}  // namespace

std::optional<std::vector<uint8_t>> BuildTiffHeader(const CImageBuffer& image, std::string* error) {
    const int format = image.GetFormat();
    if (!image.GetPixels() || TiffRowBytes(format, image.GetWidth()) == 0) {
        SetError(error, "This image format cannot be written as TIFF.");
        return std::nullopt;
    }
    const uint64_t stripBytes = uint64_t(TiffRowBytes(format, image.GetWidth())) * uint64_t(image.GetHeight());
    // The limit counts the header too, so the strip may hold at most 4294967039 bytes.
    if (stripBytes + kTiffPixelOffset > 0xFFFFFFFFull) {
        SetError(error, "The image is too large for a TIFF file (over 4 GiB).");
        return std::nullopt;
    }
    std::vector<uint8_t> h;
    h.reserve(kTiffPixelOffset);
    LeWriter w(h);
    w.bytes("II", 2);
    w.u16(42);
    w.u32(8);
    w.u16(16);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        w.u16(tag);
        w.u16(type);
        w.u32(count);
        // A single SHORT fills the first two bytes of the four-byte value field and zeros fill the
        // rest. Both branches write 12 bytes per entry, which the fixed offsets below depend on.
        if (type == kShort && count == 1) {
            w.u16(uint16_t(value));
            w.u16(0);
        } else {
            w.u32(value);
        }
    };
    // Sizes that do not fit a SHORT are written as LONG, which every reader accepts for these tags.
    auto size = [&](uint16_t tag, uint32_t v) { entry(tag, v > 0xFFFF ? kLong : kShort, 1, v); };
    const uint16_t channels = image.GetChannels();
    const uint16_t bits = image.GetBitsPerChannel();
    const uint32_t width = uint32_t(image.GetWidth());
    const uint32_t height = uint32_t(image.GetHeight());
    entry(254, kLong, 1, 0);
    size(256, width);
    size(257, height);
    if (channels < 3)
        entry(258, kShort, channels, bits);
    else
        entry(258, kShort, channels, 206);
    entry(259, kShort, 1, 1);
    entry(262, kShort, 1, format == kFormat1 ? BilevelPhotometric(image) : (channels == 1 ? 1 : 2));
    entry(273, kLong, 1, uint32_t(kTiffPixelOffset));
    entry(277, kShort, 1, channels);
    size(278, height);
    entry(279, kLong, 1, uint32_t(stripBytes));
    entry(282, kRational, 1, 212);
    entry(283, kRational, 1, 220);
    entry(284, kShort, 1, 1);
    entry(296, kShort, 1, 2);
    entry(315, kAscii, uint32_t(sizeof kTiffArtist), 228);
    entry(317, kShort, 1, 1);
    w.u32(0);
    // Written for single-channel images too, so that the resolutions stay at 212 and 220.
    w.u16(bits);
    w.u16(bits);
    w.u16(bits);
    // The image's own resolution; one that is not a resolution keeps the customary 300 dpi.
    auto res = [](int dpi) { return dpi > 0 ? uint32_t(dpi) : 300u; };
    w.u32(res(image.GetXResolution()));
    w.u32(1);
    w.u32(res(image.GetYResolution()));
    w.u32(1);
    // The terminating zero is included: 28 bytes from 228 end exactly at kTiffPixelOffset. A text
    // of another length would break that.
    w.bytes(kTiffArtist, sizeof kTiffArtist);
    return h;
}

bool WriteTiffPixels1(const CImageBuffer& image, const ByteSink& sink) {
    const size_t width = size_t(image.GetWidth());
    const size_t rowBytes = (width + 7) / 8;
    const uint8_t* src = image.GetPixels();
    // Each row already starts on a byte here, so the stream equals the file layout. Zero width
    // also leaves here, before the division by rowBytes.
    if (width % 8 == 0) return sink(src, rowBytes * size_t(image.GetHeight()));
    // Rows start anywhere inside a byte of the stream: shift each to a byte boundary. Rows are
    // gathered into chunks so the sink is not called per row.
    std::vector<uint8_t> chunk;
    // About 1 MiB per chunk: width 1700 gives 213-byte rows and 4922 rows. The minimum of 1 covers
    // rows longer than that.
    const size_t rowsPerChunk = std::max<size_t>(1, (size_t(1) << 20) / rowBytes);
    chunk.reserve(rowsPerChunk * rowBytes);
    for (int y = 0; y < image.GetHeight(); ++y) {
        const size_t at = chunk.size();
        chunk.resize(at + rowBytes);
        ExtractBitRun(src, size_t(y) * width, width, chunk.data() + at);
        if (chunk.size() >= rowsPerChunk * rowBytes) {
            if (!sink(chunk.data(), chunk.size())) return false;
            chunk.clear();
        }
    }
    return chunk.empty() || sink(chunk.data(), chunk.size());
}

int WriteTiffTo(const CImageBuffer& image, const ByteSink& sink, std::string* error) {
    auto header = BuildTiffHeader(image, error);
    if (!header) return 1;
    bool ok = sink(header->data(), header->size());
    if (ok) {
        if (image.GetFormat() == kFormat1)
            ok = WriteTiffPixels1(image, sink);
        else
            ok = sink(image.GetPixels(), image.GetPixelBytes());
    }
    if (!ok) {
        SetError(error, "The TIFF file could not be written.");
        return 1;
    }
    return 0;
}

std::vector<uint8_t> EncodeTiff(const CImageBuffer& image, std::string* error) {
    std::vector<uint8_t> out;
    // This sink never reports failure, so an empty result means the header was refused.
    auto sink = [&out](const uint8_t* p, size_t n) {
        out.insert(out.end(), p, p + n);
        return true;
    };
    if (WriteTiffTo(image, sink, error) != 0) out.clear();
    return out;
}

int WriteTiffFile(const CImageBuffer& image, std::FILE* file, std::string* error) {
    if (!file) {
        SetError(error, "No file to write.");
        return 1;
    }
    auto sink = [file](const uint8_t* p, size_t n) { return std::fwrite(p, 1, n, file) == n; };
    if (WriteTiffTo(image, sink, error) != 0) return 1;
    // Buffered bytes may fail to reach the disk only now, so success is reported after the flush.
    // The stream stays open for the caller.
    if (std::fflush(file) != 0) {
        SetError(error, "The TIFF file could not be written.");
        return 1;
    }
    return 0;
}

}  // namespace k470::image
