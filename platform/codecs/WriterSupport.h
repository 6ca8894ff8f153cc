#pragma once
// Small pieces the writers share: error text, little-endian fields, the facts of a packed bitmap.

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace k470::platform::codecs::detail {

inline bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

inline void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline uint32_t GetLe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline uint32_t PixelsPerMetre(int dpi) { return dpi > 0 ? uint32_t(std::lround(dpi / 0.0254)) : 0; }

// What the metafile writers need of a packed bitmap, checked against its size.
struct DibFacts {
    int width = 0;
    int height = 0;        // rows (the header's sign says bottom-up or top-down)
    size_t infoBytes = 0;  // header and colour table
    size_t bitsBytes = 0;  // rows
    int xDpi = 0;
    int yDpi = 0;
    uint32_t tableEntries = 0;
};

inline bool ReadDibFacts(std::span<const uint8_t> dib, DibFacts* f, std::string* error) {
    if (dib.size() < 40) return Fail(error, "The bitmap is shorter than its header.");
    const uint8_t* p = dib.data();
    const uint32_t headerSize = GetLe(p, 4);
    const int32_t width = int32_t(GetLe(p + 4, 4));
    const int32_t height = int32_t(GetLe(p + 8, 4));
    const uint32_t bpp = GetLe(p + 14, 2);
    const uint32_t compression = GetLe(p + 16, 4);
    const uint32_t used = GetLe(p + 32, 4);
    if (headerSize < 40 || headerSize > dib.size() || width <= 0 || height == 0 || height == INT32_MIN ||
        compression != 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24))
        return Fail(error, "The bitmap header is not one of an uncompressed bitmap.");
    const uint64_t entries = bpp <= 8 ? (used ? used : (1u << bpp)) : 0;
    if (entries > (1u << (bpp <= 8 ? bpp : 0)) && bpp <= 8) return Fail(error, "The bitmap colour table is damaged.");
    const uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
    const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
    const uint64_t info = headerSize + entries * 4;
    if (info + stride * rows > dib.size()) return Fail(error, "The bitmap is shorter than its rows.");
    f->width = width;
    f->height = int(rows);
    f->infoBytes = size_t(info);
    f->bitsBytes = size_t(stride * rows);
    f->xDpi = int(std::lround(int32_t(GetLe(p + 24, 4)) * 0.0254));
    f->yDpi = int(std::lround(int32_t(GetLe(p + 28, 4)) * 0.0254));
    f->tableEntries = uint32_t(entries);
    return true;
}

// The header and colour table with the table's length stated: some metafile players read no colour
// table from a bitmap whose header leaves the count to its depth.
inline std::vector<uint8_t> DibInfoWithTableCount(std::span<const uint8_t> dib, const DibFacts& f) {
    std::vector<uint8_t> info(dib.begin(), dib.begin() + long(f.infoBytes));
    if (f.tableEntries)
        for (int i = 0; i < 4; ++i) info[size_t(32 + i)] = uint8_t(f.tableEntries >> (8 * i));
    return info;
}

}  // namespace k470::platform::codecs::detail
