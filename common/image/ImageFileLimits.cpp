#include "common/image/ImageFileLimits.h"

#include "common/image/BmpCodec.h"
#include "common/image/ByteOrder.h"
#include "platform/filemap/FileReader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace k470::image {

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// a * b, or nothing when it passes 64 bits (a header can name sizes no file could hold).
std::optional<uint64_t> Times(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// The raw pixels of rows of `width` samples of `bits` bits each (rows padded to whole bytes).
std::optional<uint64_t> RowsBytes(uint64_t width, uint64_t bits, uint64_t height, uint64_t extraPerRow = 0) {
    if (width == 0 || bits == 0 || height == 0) return 0;
    const auto rowBits = Times(width, bits);
    if (!rowBits) return std::nullopt;
    return Times(*rowBits / 8 + (*rowBits % 8 ? 1 : 0) + extraPerRow, height);
}

struct Declared {
    std::optional<uint64_t> pixels;  // nothing: more than 64 bits can count
    bool coded = false;              // compressed: its file may be smaller than its pixels
};

std::optional<Declared> TiffDeclared(const platform::FileReader& file, const uint8_t* head, std::string* error) {
    const bool le = head[0] == 'I';
    auto u16 = [le](const uint8_t* p) { return le ? getU16(p) : getU16BE(p); };
    auto u32 = [le](const uint8_t* p) { return le ? getU32(p) : getU32BE(p); };
    const uint32_t ifd = u32(head + 4);
    uint8_t countBytes[2];
    if (!file.ReadAt(ifd, countBytes, 2)) {
        SetError(error, "The TIFF file ends before its first directory.");
        return std::nullopt;
    }
    std::vector<uint8_t> entries(size_t(u16(countBytes)) * 12);
    if (!file.ReadAt(uint64_t(ifd) + 2, entries.data(), entries.size())) {
        SetError(error, "The TIFF file ends inside its first directory.");
        return std::nullopt;
    }
    uint64_t width = 0, height = 0, bits = 1, samples = 1, compression = 1;
    for (size_t at = 0; at < entries.size(); at += 12) {
        const uint8_t* e = entries.data() + at;
        const uint16_t tag = u16(e), type = u16(e + 2);
        const uint32_t count = u32(e + 4);
        if (type != 3 && type != 4) continue;  // the sizes read here are SHORT or LONG
        // The first value: in the entry when the values fit there, else at the offset it holds.
        uint8_t value[4];
        std::memcpy(value, e + 8, 4);
        if (uint64_t(count) * (type == 3 ? 2 : 4) > 4 && !file.ReadAt(u32(e + 8), value, 4)) {
            SetError(error, "The TIFF file ends before a value of its directory.");
            return std::nullopt;
        }
        const uint64_t v = type == 3 ? u16(value) : u32(value);
        switch (tag) {
            case 256: width = v; break;
            case 257: height = v; break;
            case 258: bits = v; break;
            case 259: compression = v; break;
            case 277: samples = v; break;
            default: break;
        }
    }
    const auto sampleBits = Times(bits, samples);
    return Declared{sampleBits ? RowsBytes(width, *sampleBits, height) : std::nullopt, compression != 1};
}

// Segments are walked by their lengths, so APP segments of any size before the frame are skipped
// without being read; a frame that has not begun within the room for headers is none.
std::optional<Declared> JpegDeclared(const platform::FileReader& file, std::string* error) {
    uint64_t at = 2;
    while (at < std::min(file.Size(), kImageHeaderRoom)) {
        uint8_t m[2];
        if (!file.ReadAt(at, m, 2) || m[0] != 0xFF) break;
        if (m[1] == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        uint8_t len[2];
        if (!file.ReadAt(at + 2, len, 2)) break;
        const bool frame = m[1] >= 0xC0 && m[1] <= 0xCF && m[1] != 0xC4 && m[1] != 0xC8 && m[1] != 0xCC;
        if (frame) {
            uint8_t sof[6];
            if (!file.ReadAt(at + 4, sof, 6)) break;
            const uint64_t depth = sof[0] > 8 ? 16 : 8;
            const uint64_t height = getU16BE(sof + 1), width = getU16BE(sof + 3), components = sof[5];
            return Declared{RowsBytes(width, depth * components, height), true};
        }
        if (m[1] == 0xD9 || m[1] == 0xDA) break;  // the end, or scan data before any frame
        at += 2 + getU16BE(len);
    }
    SetError(error, "The JPEG file has no frame header.");
    return std::nullopt;
}

// The kind of file by its first bytes, and the pixels its header declares.
std::optional<Declared> DeclaredPixels(const platform::FileReader& file, std::string* error) {
    uint8_t head[26] = {};
    const size_t got = size_t(std::min<uint64_t>(file.Size(), sizeof head));
    if (!file.ReadAt(0, head, got)) {
        SetError(error, "The file cannot be read.");
        return std::nullopt;
    }
    auto starts = [&](const char* magic, size_t n) { return got >= n && std::memcmp(head, magic, n) == 0; };
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return TiffDeclared(file, head, error);
    if (starts("\xFF\xD8", 2)) return JpegDeclared(file, error);
    if (starts("\x89PNG\r\n\x1A\n", 8) && got >= 26 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        // Colour types 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA; each row starts with a filter byte.
        static constexpr uint64_t kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
        const uint64_t samples = head[25] < 7 ? kSamples[head[25]] : 0;
        return Declared{RowsBytes(getU32BE(head + 16), uint64_t(head[24]) * samples, getU32BE(head + 20), 1), true};
    }
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return Declared{RowsBytes(getU16(head + 6), 8, getU16(head + 8)), true};
    SetError(error, "The file is not a BMP, TIFF, JPEG, PNG or GIF image.");
    return std::nullopt;
}

// What a reader may take of the file; `rowsEnd`: the bound is where a BMP's rows end, and bytes
// after them are no part of the image (some writers pad their files).
struct Bound {
    uint64_t bytes = 0;
    bool rowsEnd = false;
};

Bound ImageBound(const platform::FileReader& file, std::string* error) {
    uint8_t bm[kBmpHeadersSize];
    const size_t got = size_t(std::min<uint64_t>(file.Size(), sizeof bm));
    if (got >= 2 && file.ReadAt(0, bm, got) && bm[0] == 'B' && bm[1] == 'M') {
        // The BMP reader's own checks: a size it declares is one it holds, and no larger than any image here.
        BmpLayout layout;
        if (!ParseBmpHeaders({bm, got}, file.Size(), &layout, error)) return {};
        return {layout.dataOffset + uint64_t(layout.stride) * uint64_t(layout.height), true};
    }
    const auto declared = DeclaredPixels(file, error);
    if (!declared) return {};
    if (declared->pixels && *declared->pixels == 0) {
        SetError(error, "The image's header declares an empty image.");
        return {};
    }
    if (!declared->pixels || *declared->pixels > kMaxImagePixelBytes) {
        SetError(error, "The image's header declares more than 4 GiB of pixels, more than any image here can hold.");
        return {};
    }
    const uint64_t pixels = *declared->pixels;
    if (!declared->coded && pixels > file.Size()) {
        SetError(error, "The file is shorter than the image its header declares.");
        return {};
    }
    return {(declared->coded ? 2 * pixels : pixels) + kImageHeaderRoom, false};
}

}  // namespace

uint64_t DeclaredImageFileBytes(const platform::FileReader& file, std::string* error) {
    return ImageBound(file, error).bytes;
}

bool ReadImageFile(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error) {
    out.clear();
    std::string why;
    auto fail = [&](const std::string& reason) {
        out.clear();
        SetError(error, reason);
        return false;
    };
    platform::FileReader file;
    if (!file.Open(path, &why)) return fail(why);
    const Bound bound = ImageBound(file, &why);
    if (bound.bytes == 0) return fail(why);
    if (file.Size() > bound.bytes && !bound.rowsEnd)
        return fail("The file holds " + std::to_string(file.Size()) + " bytes, more than the " +
                    std::to_string(bound.bytes) + " its image's header allows.");
    const uint64_t take = std::min(file.Size(), bound.bytes);
    if (take > SIZE_MAX) return fail("The image is too large for this system's memory.");
    out.resize(size_t(take));
    if (!file.ReadAt(0, out.data(), out.size(), &why)) return fail(why);
    return true;
}

}  // namespace k470::image
