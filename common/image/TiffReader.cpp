#include "common/image/TiffReader.h"

#include "common/image/ByteOrder.h"
#include "common/image/ImageLimits.h"
#include "platform/filemap/LargeFill.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace k470::image {

namespace {

int TypeSize(uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7: return 1;  // BYTE ASCII SBYTE UNDEFINED
        case 3:
        case 8: return 2;  // SHORT SSHORT
        case 4:
        case 9:
        case 11: return 4;  // LONG SLONG FLOAT
        case 5:
        case 10:
        case 12: return 8;  // RATIONAL SRATIONAL DOUBLE
        default: return 0;
    }
}

class Reader {
public:
    Reader(std::span<const uint8_t> f, bool le) : f_(f), le_(le) {}
    bool Has(uint64_t offset, uint64_t bytes) const { return offset <= f_.size() && bytes <= f_.size() - offset; }
    uint16_t U16(size_t at) const { return le_ ? getU16(&f_[at]) : getU16BE(&f_[at]); }
    uint32_t U32(size_t at) const { return le_ ? getU32(&f_[at]) : getU32BE(&f_[at]); }

private:
    std::span<const uint8_t> f_;
    bool le_;
};

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    size_t valueAt = 0;  // file position of the first value (inside the entry or at its offset)
};

// The first directory's fields the reader uses.
struct TiffFields {
    uint64_t width = 0, height = 0, bits = 0, compression = 1, photometric = 0, channels = 0;
    uint64_t rowsPerStrip = 0, planar = 1;
    double xres = 0, yres = 0;
    uint64_t resUnit = 2;
    Entry offsets, byteCounts, colourMap;
    bool tiled = false;
    uint64_t format() const { return channels * bits; }
};

// Value i of an entry as an unsigned number (BYTE, SHORT or LONG).
uint64_t Value(std::span<const uint8_t> file, const Reader& r, const Entry& e, uint32_t i) {
    const size_t at = e.valueAt + size_t(i) * size_t(TypeSize(e.type));
    switch (e.type) {
        case 1:
        case 7: return file[at];
        case 3: return r.U16(at);
        case 4: return r.U32(at);
        default: return 0;
    }
}

// Reads the directory of `count` entries at ifd (checked to lie in the file). An error text when a
// field the reader uses lies outside the file.
const char* ReadFields(std::span<const uint8_t> file, const Reader& r, uint32_t ifd, uint16_t count, TiffFields& t) {
    for (uint16_t k = 0; k < count; ++k) {
        const size_t at = ifd + 2 + size_t(k) * 12;
        Entry e;
        e.tag = r.U16(at);
        e.type = r.U16(at + 2);
        e.count = r.U32(at + 4);
        const int ts = TypeSize(e.type);
        if (ts == 0 || e.count == 0) continue;
        const uint64_t bytes = uint64_t(ts) * e.count;
        e.valueAt = bytes <= 4 ? at + 8 : r.U32(at + 8);
        if (!r.Has(e.valueAt, bytes)) {
            // Tags we never look at may point anywhere; the ones we use must lie inside the file.
            switch (e.tag) {
                case 256:
                case 257:
                case 258:
                case 259:
                case 262:
                case 273:
                case 277:
                case 278:
                case 279:
                case 282:
                case 283:
                case 284:
                case 296:
                case 320: return kTiffDamaged;
                default: continue;
            }
        }
        auto rational = [&](const Entry& re) {
            if (re.type != 5) return double(Value(file, r, re, 0));
            const uint32_t num = r.U32(re.valueAt);
            const uint32_t den = r.U32(re.valueAt + 4);
            return den ? double(num) / double(den) : 0.0;
        };
        switch (e.tag) {
            case 256: t.width = Value(file, r, e, 0); break;
            case 257: t.height = Value(file, r, e, 0); break;
            case 258: t.bits = Value(file, r, e, 0); break;
            case 259: t.compression = Value(file, r, e, 0); break;
            case 262: t.photometric = Value(file, r, e, 0); break;
            case 273: t.offsets = e; break;
            case 277: t.channels = Value(file, r, e, 0); break;
            case 278: t.rowsPerStrip = Value(file, r, e, 0); break;
            case 279: t.byteCounts = e; break;
            case 282: t.xres = rational(e); break;
            case 283: t.yres = rational(e); break;
            case 284: t.planar = Value(file, r, e, 0); break;
            case 296: t.resUnit = Value(file, r, e, 0); break;
            case 320: t.colourMap = e; break;
            case 322:
            case 323:
            case 324:
            case 325: t.tiled = true; break;
            default: break;
        }
    }
    return nullptr;
}

// The formats the reader takes (and the fields they need); an error text for any other.
const char* CheckFormat(const TiffFields& t, const TiffReadOptions& options) {
    if (t.compression != 1) return kTiffCompressed;
    if (t.tiled || (t.planar != 1 && t.channels > 1)) return kTiffFormatUnsupported;
    const uint64_t format = t.format();
    // The layouts the writer makes: 1-, 8- and 16-bit single samples, 8- and 16-bit RGB. Another split
    // of the same total (one 48-bit sample, three 16-bit samples of a 16-bit pixel) is no image here.
    const bool layout = (t.channels == 1 && (t.bits == 1 || t.bits == 8 || t.bits == 16)) ||
                        (t.channels == 3 && (t.bits == 8 || t.bits == 16));
    if (!layout || !IsImageFormat(int(format))) return kTiffFormatUnsupported;
    if (t.channels == 3 && t.photometric != 2) return kTiffFormatUnsupported;
    if (t.channels == 1 && t.photometric > 1 && !(format == 8 && t.photometric == 3)) return kTiffFormatUnsupported;
    if (format == 8 && t.photometric == 3 && !options.acceptPalette) return kTiffPaletteUnsupported;
    if (t.width == 0 || t.height == 0 || t.width > INT32_MAX || t.height > INT32_MAX) return kTiffDamaged;
    if (t.offsets.count == 0 || (t.offsets.type != 3 && t.offsets.type != 4)) return kTiffDamaged;
    if (format == 8 && t.photometric == 3 && (t.colourMap.count < 768 || t.colourMap.type != 3)) return kTiffDamaged;
    return nullptr;
}

void FillPalette(const TiffFields& t, const Reader& r, uint8_t* pal) {
    if (t.format() == 1) {
        const bool whiteIsZero = t.photometric == 0;
        for (int i = 0; i < 3; ++i) {
            pal[i] = whiteIsZero ? 255 : 0;
            pal[3 + i] = whiteIsZero ? 0 : 255;
        }
    } else if (t.format() == 8) {
        if (t.photometric == 3) {
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 3; ++c)
                    pal[3 * i + c] = uint8_t(r.U16(t.colourMap.valueAt + 2 * (size_t(c) * 256 + i)) >> 8);
        } else {
            for (int i = 0; i < 256; ++i)
                pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(t.photometric == 0 ? 255 - i : i);
        }
    }
}

// File rows are byte-aligned; the image's bit stream runs on across rows.
void CopyBitRows(const uint8_t* src, uint64_t firstRow, uint64_t rows, size_t w, size_t rowBytes, uint8_t* px) {
    for (uint64_t y = 0; y < rows; ++y) {
        const size_t start = size_t(firstRow + y) * w;
        const uint8_t* row = src + y * rowBytes;
        if (start % 8 == 0) {
            std::memcpy(px + start / 8, row, w / 8);
            if (w % 8) {
                const uint8_t keep = uint8_t(0xFF << (8 - w % 8));
                px[(start + w) / 8] = uint8_t(row[w / 8] & keep);
            }
            continue;
        }
        for (size_t x = 0; x < w; ++x) {
            const size_t n = start + x;
            if (row[x / 8] & (0x80 >> (x % 8))) px[n / 8] |= uint8_t(0x80 >> (n % 8));
        }
    }
}

}  // namespace

int DecodeTiffInto(std::span<const uint8_t> file, const TiffReadOptions& options, std::string* error, int* littleEndian,
                   CImageBuffer* target) {
    auto fail = [error](const char* text) -> int {
        if (error) *error = text;
        return 0;
    };
    if (!target) return fail(kTiffDamaged);
    if (file.size() < 8) return fail(kTiffDamaged);
    const bool le = file[0] == 'I' && file[1] == 'I';
    if (!le && !(file[0] == 'M' && file[1] == 'M')) return fail(kTiffFormatUnsupported);
    if (littleEndian) *littleEndian = le ? 1 : 0;
    Reader r(file, le);
    if (r.U16(2) != 42) return fail(kTiffFormatUnsupported);
    const uint32_t ifd = r.U32(4);
    if (!r.Has(ifd, 2)) return fail(kTiffDamaged);
    const uint16_t count = r.U16(ifd);
    if (!r.Has(uint64_t(ifd) + 2, uint64_t(count) * 12)) return fail(kTiffDamaged);

    TiffFields t;
    if (const char* e = ReadFields(file, r, ifd, count, t)) return fail(e);
    if (const char* e = CheckFormat(t, options)) return fail(e);
    const uint64_t format = t.format();
    const uint64_t width = t.width, height = t.height;

    const size_t rowBytes = format == 1 ? size_t((width + 7) / 8) : size_t(width) * size_t(format / 8);
    const uint64_t rowsPerStrip = (t.rowsPerStrip == 0 || t.rowsPerStrip > height) ? height : t.rowsPerStrip;
    // Every strip lies in the file (below), so only a file this large could declare more.
    if (uint64_t(rowBytes) > kMaxImagePixelBytes / height) return fail(kTiffTooLarge);
    const uint64_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    if (t.offsets.count < strips) return fail(kTiffDamaged);
    for (uint64_t s = 0; s < strips; ++s) {
        const uint64_t rows = std::min<uint64_t>(rowsPerStrip, height - s * rowsPerStrip);
        if (!r.Has(Value(file, r, t.offsets, uint32_t(s)), rows * rowBytes)) return fail(kTiffDamaged);
    }
    // Sizes come from the geometry (the strip byte counts are not used): every strip is checked
    // against the file above.

    // Dots per inch; centimetre units are converted.
    auto dpi = [resUnit = t.resUnit](double v) { return int(std::lround(resUnit == 3 ? v * 2.54 : v)); };
    // Everything is checked: from here on only memory can fail, so the target is changed now.
    CImageBuffer* image = target;
    try {
        if (!image->Create(uint16_t(t.channels), uint16_t(t.bits), int(width), int(height), dpi(t.xres), dpi(t.yres)))
            return fail("Not enough memory for the TIFF image.");
    } catch (const ImageAllocError& e) {
        return fail(e.what());
    }
    uint8_t* px = image->GetPixels();
    // The block is fresh and every byte of it is about to be written.
    platform::AdviseLargeFill(px, image->GetPixelBytes());
    FillPalette(t, r, image->GetPalette());
    for (uint64_t s = 0; s < strips; ++s) {
        const uint64_t firstRow = s * rowsPerStrip;
        const uint64_t rows = std::min<uint64_t>(rowsPerStrip, height - firstRow);
        const uint8_t* src = file.data() + Value(file, r, t.offsets, uint32_t(s));
        if (format == 1) {
            CopyBitRows(src, firstRow, rows, size_t(width), rowBytes, px);
        } else {
            const size_t bytes = size_t(rows) * rowBytes;
            uint8_t* dst = px + size_t(firstRow) * rowBytes;
            std::memcpy(dst, src, bytes);
            if (!le && t.bits == 16)
                for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(dst[i], dst[i + 1]);
        }
    }
    return 1;
}

std::unique_ptr<CImageBuffer> DecodeTiff(std::span<const uint8_t> file, const TiffReadOptions& options,
                                         std::string* error, int* littleEndian) {
    auto image = std::make_unique<CImageBuffer>();
    if (!DecodeTiffInto(file, options, error, littleEndian, image.get())) return nullptr;
    return image;
}

}  // namespace k470::image
