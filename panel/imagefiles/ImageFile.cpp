#include "panel/imagefiles/ImageFile.h"

#include "common/image/ByteOrder.h"
#include "panel/imagefiles/JpegCodec.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace k470::panel {

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;

// The facts of a BMP header that the reader uses, all checked against the file's size.
struct BmpLayout {
    size_t pixelOffset = 0;
    size_t tableOffset = 0;
    int tableEntries = 0;  // entries present in the file (the rest of the palette is black)
    int32_t width = 0;
    int32_t rows = 0;
    bool topDown = false;
    int bitCount = 0;
    size_t stride = 0;     // file row, padded to 4 bytes
    int32_t xPelsPerMetre = 0;
    int32_t yPelsPerMetre = 0;
};

bool checkedMul(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool checkedAdd(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

bool parseBmp(std::span<const uint8_t> f, BmpLayout& bmp) {
    if (f.size() < kFileHeaderBytes + kInfoHeaderBytes) return false;
    if (f[0] != 'B' || f[1] != 'M') return false;
    const uint8_t* p = f.data();
    const uint32_t pixelOffset = image::getU32(p + 10);
    const uint32_t infoSize = image::getU32(p + 14);
    const auto width = int32_t(image::getU32(p + 18));
    const auto height = int32_t(image::getU32(p + 22));
    const uint16_t planes = image::getU16(p + 26);
    const uint16_t bitCount = image::getU16(p + 28);
    const uint32_t compression = image::getU32(p + 30);
    const uint32_t coloursUsed = image::getU32(p + 46);
    // Larger info headers (the later versions) keep the first 40 bytes' meaning; the colour table
    // follows whatever size the header says it has.
    if (infoSize < kInfoHeaderBytes || infoSize > f.size() - kFileHeaderBytes) return false;
    if (planes != 1 || compression != 0) return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) return false;
    if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min()) return false;
    bmp.width = width;
    bmp.topDown = height < 0;
    bmp.rows = height < 0 ? -height : height;
    bmp.bitCount = bitCount;
    bmp.stride = size_t((uint64_t(width) * bitCount + 31) / 32 * 4);
    bmp.tableOffset = kFileHeaderBytes + infoSize;
    bmp.pixelOffset = pixelOffset;
    bmp.xPelsPerMetre = int32_t(image::getU32(p + 38));
    bmp.yPelsPerMetre = int32_t(image::getU32(p + 42));
    if (pixelOffset < bmp.tableOffset) return false;
    uint64_t pixelBytes = 0, end = 0;
    if (!checkedMul(bmp.stride, uint64_t(bmp.rows), pixelBytes) || !checkedAdd(pixelOffset, pixelBytes, end) ||
        end > f.size())
        return false;
    if (bitCount <= 8) {
        const uint32_t full = 1u << bitCount;
        bmp.tableEntries = int(coloursUsed == 0 ? full : std::min(coloursUsed, full));
        if (bmp.tableOffset + size_t(bmp.tableEntries) * 4 > f.size()) return false;
    }
    return true;
}

// ORs nbits from src (MSB first, whole bytes) into dst at bit position bitPos. Bits of the last
// source byte beyond nbits are row padding and are dropped, so they never reach the next row.
void appendBits(uint8_t* dst, size_t dstBytes, uint64_t bitPos, const uint8_t* src, uint64_t nbits) {
    const size_t first = size_t(bitPos / 8);
    const unsigned shift = unsigned(bitPos % 8);
    const size_t bytes = size_t((nbits + 7) / 8);
    const unsigned tail = unsigned(nbits % 8);
    for (size_t i = 0; i < bytes; ++i) {
        unsigned b = src[i];
        if (i + 1 == bytes && tail) b &= 0xFFu << (8 - tail);
        dst[first + i] |= uint8_t(b >> shift);
        if (shift && first + i + 1 < dstBytes) dst[first + i + 1] |= uint8_t(b << (8 - shift));
    }
}

}  // namespace

CImageFile::CImageFile() { pdf_.table.Reset(); }

CImageFile::~CImageFile() = default;

int CImageFile::DetectFileType(std::span<const uint8_t> head, std::string_view fileName, uint16_t& type) {
    if (head.size() >= 2) {
        const uint16_t magic = image::getU16(head.data());
        if (magic == 0x4949 || magic == 0x4D4D) {
            type = kFileTypeTiff;
            return 0;
        }
        if (magic == 0x4D42) {
            type = kFileTypeBmp;
            return 0;
        }
    }
    if (head.size() >= 3 && std::memcmp(head.data(), "GIF", 3) == 0) {
        type = kFileTypeGif;
        return 0;
    }
    if (fileName.size() >= 3) {
        std::string ext(fileName.substr(fileName.size() - 3));
        for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (ext == "JPG") {
            type = kFileTypeJpeg;
            return 0;
        }
    }
    return 1;
}

int CImageFile::DetectFileType(const std::filesystem::path& file, uint16_t& type) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return 1;
    uint8_t head[3] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return DetectFileType(std::span<const uint8_t>(head, size_t(in.gcount())), file.filename().string(), type);
}

int CImageFile::ReadBmp(const std::filesystem::path& file, std::unique_ptr<CImage>& image) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        lastError_ = kBmpFormatError;
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadBmp(bytes, image);
}

int CImageFile::ReadBmp(std::span<const uint8_t> f, std::unique_ptr<CImage>& image) {
    BmpLayout bmp;
    if (!parseBmp(f, bmp)) {
        lastError_ = kBmpFormatError;
        return 1;
    }
    const bool expandToRgb = bmp.bitCount == 8 && !keepPalette_;
    const uint16_t channels = (bmp.bitCount == 24 || expandToRgb) ? 3 : 1;
    const uint16_t bits = bmp.bitCount == 24 ? 8 : uint16_t(bmp.bitCount);
    auto out = std::make_unique<CImage>();
    // The header's pels-per-metre go into the image's resolution as they stand.
    out->Create(channels, bits, bmp.width, bmp.rows, bmp.xPelsPerMetre, bmp.yPelsPerMetre);

    // The file's colour table as RGB triplets; entries the file does not have stay black.
    uint8_t table[256 * 3] = {};
    for (int i = 0; i < bmp.tableEntries; ++i) {
        const uint8_t* q = f.data() + bmp.tableOffset + size_t(i) * 4;
        table[i * 3 + 0] = q[2];
        table[i * 3 + 1] = q[1];
        table[i * 3 + 2] = q[0];
    }
    if (uint8_t* palette = out->GetPalette()) std::memcpy(palette, table, out->GetPaletteBytes());

    uint8_t* dst = out->GetPixels();
    const size_t dstBytes = out->GetPixelBytes();
    const size_t w = size_t(bmp.width);
    for (int32_t y = 0; y < bmp.rows; ++y) {
        const int32_t fileRow = bmp.topDown ? y : bmp.rows - 1 - y;
        const uint8_t* src = f.data() + bmp.pixelOffset + size_t(fileRow) * bmp.stride;
        switch (bmp.bitCount) {
        case 1:
        case 4: {
            // Rows join into one continuous stream: row y starts at bit y * width * bits.
            const uint64_t rowBits = uint64_t(w) * uint64_t(bmp.bitCount);
            appendBits(dst, dstBytes, uint64_t(y) * rowBits, src, rowBits);
            break;
        }
        case 8:
            if (expandToRgb) {
                uint8_t* d = dst + size_t(y) * w * 3;
                for (size_t x = 0; x < w; ++x) std::memcpy(d + x * 3, table + size_t(src[x]) * 3, 3);
            } else {
                std::memcpy(dst + size_t(y) * w, src, w);
            }
            break;
        case 24: {
            uint8_t* d = dst + size_t(y) * w * 3;
            for (size_t x = 0; x < w; ++x) {
                d[x * 3 + 0] = src[x * 3 + 2];
                d[x * 3 + 1] = src[x * 3 + 1];
                d[x * 3 + 2] = src[x * 3 + 0];
            }
            break;
        }
        }
    }
    image = std::move(out);
    return 0;
}

int CImageFile::MakeJpeg(const CImage& image, std::vector<uint8_t>& jpeg) {
    const int bpp = image.GetBitsPerPixel();
    if ((bpp != 8 && bpp != 24) || !image.GetPixels()) return 1;
    const size_t w = size_t(image.GetWidth());
    const uint8_t* pixels = image.GetPixels();
    jpeg::RowSource rows;
    uint8_t grey[256];
    if (bpp == 8) {
        // Indices go through the palette unless it is the plain grey ramp, so a paletted page
        // keeps its tones; colours become their luminance.
        const uint8_t* palette = image.GetPalette();
        for (int i = 0; i < 256; ++i) {
            const uint8_t* rgb = palette + i * 3;
            grey[i] = uint8_t((19 * rgb[0] + 38 * rgb[1] + 7 * rgb[2]) / 64);
        }
        rows = [&](int y, uint8_t* row) {
            const uint8_t* src = pixels + size_t(y) * w;
            for (size_t x = 0; x < w; ++x) row[x] = grey[src[x]];
        };
    } else {
        rows = [&](int y, uint8_t* row) { std::memcpy(row, pixels + size_t(y) * w * 3, w * 3); };
    }
    std::string error;
    if (!jpeg::Encode(image.GetWidth(), image.GetHeight(), bpp == 8 ? 1 : 3, jpeg::kDefaultQuality, rows, jpeg,
                      error))
        return 1;
    return 0;
}

}  // namespace k470::panel
