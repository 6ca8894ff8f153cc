#pragma once
// Test helpers of the fax engine: a BMP writer, an in-memory line reader for the converter, and
// the decoder oracle (the APF pages wrapped in TIFF and decoded by libtiff through platform/codecs).

#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/apf/ApfFormat.h"
#include "fax_sender/engine/convert/ApfWriter.h"
#include "fax_sender/engine/convert/FaxConverter.h"
#include "fax_sender/engine/tiff/ApfTiff.h"
#include "platform/codecs/FaxTiff.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace k470::kelvane::test {

inline std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Rgb {
    uint8_t r, g, b;
};

// A BMP file written field by field. bpp 1 and 8 use the palette (index from pixel().r); 24 and 32
// store the colour. Bottom-up unless topDown.
struct BmpPicture {
    int width = 0;
    int height = 0;
    int bpp = 24;
    bool topDown = false;
    std::vector<Rgb> palette;  // for 1 and 8
    std::function<Rgb(int x, int y)> pixel;
};

inline void put16(std::vector<uint8_t>& v, std::size_t at, uint16_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
inline void put32(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

inline std::vector<uint8_t> makeBmp(const BmpPicture& s) {
    const std::size_t stride = ((std::size_t(s.width) * s.bpp + 31) / 32) * 4;
    const std::size_t paletteBytes = s.palette.size() * 4;
    const std::size_t offset = 14 + 40 + paletteBytes;
    std::vector<uint8_t> f(offset + stride * s.height, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, uint32_t(offset));
    put32(f, 14, 40);
    put32(f, 18, uint32_t(s.width));
    put32(f, 22, uint32_t(s.topDown ? -s.height : s.height));
    put16(f, 26, 1);
    put16(f, 28, uint16_t(s.bpp));
    put32(f, 34, uint32_t(stride * s.height));
    put32(f, 46, uint32_t(s.palette.size()));
    for (std::size_t i = 0; i < s.palette.size(); ++i) {
        f[54 + 4 * i] = s.palette[i].b;
        f[54 + 4 * i + 1] = s.palette[i].g;
        f[54 + 4 * i + 2] = s.palette[i].r;
    }
    for (int y = 0; y < s.height; ++y) {
        const int fileRow = s.topDown ? y : s.height - 1 - y;
        uint8_t* row = f.data() + offset + stride * fileRow;
        for (int x = 0; x < s.width; ++x) {
            const Rgb c = s.pixel(x, y);
            switch (s.bpp) {
                case 1:
                    if (c.r & 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
                    break;
                case 8: row[x] = c.r; break;
                case 24:
                    row[3 * x] = c.b;
                    row[3 * x + 1] = c.g;
                    row[3 * x + 2] = c.r;
                    break;
                case 32:
                    row[4 * x] = c.b;
                    row[4 * x + 1] = c.g;
                    row[4 * x + 2] = c.r;
                    break;
            }
        }
    }
    return f;
}

// Pages of raster lines delivered to the converter from memory.
struct LinesInput : TFaxInputState {
    std::vector<std::vector<std::vector<uint8_t>>> pages;
    std::size_t page = 0;
    std::size_t line = 0;
};

inline int linesGetLine(TAbsFaxCvt& rec, uint8_t* raster, int& byteCount, bool& endOfPage, bool& morePages) {
    auto& in = static_cast<LinesInput&>(*rec.inputState);
    const auto& lines = in.pages.at(in.page);
    if (in.line >= lines.size()) {
        endOfPage = true;
        morePages = in.page + 1 < in.pages.size();
        ++in.page;
        in.line = 0;
        return ecOK;
    }
    endOfPage = false;
    morePages = false;
    std::memcpy(raster, lines[in.line].data(), std::min<std::size_t>(lines[in.line].size(), kRasterLineSize));
    ++in.line;
    byteCount = int(rec.lineWidth / 8);
    return ecOK;
}

inline FaxCvtPtr makeLinesConverter(std::vector<std::vector<std::vector<uint8_t>>> pages) {
    auto in = std::make_unique<LinesInput>();
    in->pages = std::move(pages);
    FaxCvtPtr rec;
    acInitFaxConverter(rec, std::move(in), linesGetLine, nullptr, nullptr, "");
    return rec;
}

using DecodedPage = platform::codecs::faxtiff::DecodedFaxPage;
using Decoded = platform::codecs::faxtiff::DecodedFaxTiff;

// Decodes every page of a TIFF through libtiff, counting its warnings and errors.
inline Decoded decodeTiff(const std::filesystem::path& path) {
    return platform::codecs::faxtiff::DecodeFaxTiff(path.string());
}

// Wraps an APF file's pages in a TIFF beside it and decodes them.
inline Decoded decodeApf(const std::filesystem::path& apf) {
    const std::filesystem::path tif = apf.string() + ".tif";
    std::string error;
    if (writeApfAsTiff(apf.string(), tif.string(), error) != ecOK) {
        Decoded d;
        d.errors = 1;
        d.messages = error;
        return d;
    }
    return decodeTiff(tif);
}

// Two APF files as one, the pages of the second after those of the first, each page keeping its
// own header (so pages of different resolutions can share a file).
inline void joinApf(const std::filesystem::path& a, const std::filesystem::path& b, const std::filesystem::path& out) {
    std::vector<uint8_t> first = readFile(a);
    const std::vector<uint8_t> second = readFile(b);
    if (first.size() < kFaxHeaderSize || second.size() < kFaxHeaderSize)
        throw std::runtime_error("not an APF file: " + (first.size() < kFaxHeaderSize ? a : b).string());
    putLe16(first.data() + 32, static_cast<uint16_t>(getLe16(first.data() + 32) + getLe16(second.data() + 32)));
    first.insert(first.end(), second.begin() + static_cast<std::ptrdiff_t>(kFaxHeaderSize), second.end());
    writeFile(out, first);
}

// Number of pixels where two rows differ (length differences count in full).
inline std::size_t mismatches(const std::vector<bool>& a, const std::vector<bool>& b) {
    std::size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace k470::kelvane::test
