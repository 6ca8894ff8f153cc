// Conversion of a full fine page (1728 x 2200) from BMP to APF, beside libtiff's own Group 3
// encoder coding the same raster. Counters: pages per second.
#include "fax_sender/engine/FaxErrors.h"
#include "platform/paths/Paths.h"
#include "fax_sender/engine/convert/BmpInput.h"
#include "fax_sender/engine/convert/FaxConverterComponent.h"
#include "platform/codecs/FaxTiff.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace k470::kelvane;
namespace fs = std::filesystem;

namespace {

// Times two ways of coding the same synthetic fax page. makePage writes one BMP per bit depth, and
// both benchmarks start from it. convertPage hands the file's path to the converter and times
// ConvertToFile alone. libtiffEncode first has codedRaster pull the page through the BMP reader
// and add the margin, all before timing starts, then times creating, filling and closing a TIFF
// from those lines.
constexpr int kWidth = 1728;
constexpr int kHeight = 2200;

fs::path benchDir() {
    static const fs::path dir = [] {
        fs::path d = k470::platform::paths::tempDir() / "fax-bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Stores x at byte offset at, lowest byte first as BMP headers need: 1728 (0x6C0) becomes C0 06 00
// 00. The vector must already hold at + 4 bytes, since nothing here grows it.
void put32(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A page like a scanned letter: lines of "text" strokes on white, for 1 bit; a photo-like
// gradient with texture for 24 bits.
fs::path makePage(int bpp) {
    const fs::path path = benchDir() / (bpp == 1 ? "page1.bmp" : "page24.bmp");
    // A page already on disk is reused without a look at its content, so a changed pattern or size
    // shows only once the old file is gone.
    if (fs::exists(path)) return path;
    // BMP rows are padded to a multiple of four bytes: 1728 pixels take 216 bytes at 1 bit and
    // 5184 at 24 bits.
    const std::size_t stride = ((std::size_t(kWidth) * bpp + 31) / 32) * 4;
    const std::size_t palette = bpp == 1 ? 8 : 0;
    const std::size_t offset = 54 + palette;
    // The zero fill matters: header fields not set below stay 0, and at 1 bit every pixel starts
    // as palette entry 0, black, so the loop only has to set the white ones.
    std::vector<uint8_t> f(offset + stride * kHeight, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, uint32_t(offset));
    put32(f, 14, 40);
    put32(f, 18, kWidth);
    put32(f, 22, kHeight);
    f[26] = 1;
    f[28] = uint8_t(bpp);
    if (bpp == 1) {
        put32(f, 46, 2);
        f[58] = f[59] = f[60] = 255;  // entry 0 black, entry 1 white
    }
    for (int y = 0; y < kHeight; ++y) {
        // A positive height in the header means the bottom row is stored first, so y = 0 goes to
        // the last stride of the file.
        uint8_t* row = f.data() + offset + stride * (kHeight - 1 - y);
        for (int x = 0; x < kWidth; ++x) {
            const bool inText = (y / 40) % 2 == 0 && x > 100 && x < 1600;
            // Two patterns are joined. At x = 101, y = 0 the first gives 707 % 23 = 17, no ink,
            // but the second gives 101 / 9 = 11, and 11 % 11 = 0 makes it ink.
            const bool ink = inText && ((x * 7 + y * 3) % 23 < 5 || (x / 9 + y / 5) % 11 == 0);
            if (bpp == 1) {
                if (!ink) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            } else {
                const uint8_t v = uint8_t(255 * x / kWidth);
                row[3 * x] = uint8_t(v ^ (y & 31));
                row[3 * x + 1] = uint8_t(255 * y / kHeight);
                row[3 * x + 2] = ink ? 0 : 200;
            }
        }
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return path;
}

void convertPage(benchmark::State& state, int bpp) {
    const fs::path bmp = makePage(bpp);
    TFxFaxConverter c;
    c.InputDocumentType = idBmp;
    c.optionByte() = optionBit(coHalfHeight) | optionBit(coYield) | optionBit(coYieldOften);
    c.Resolution = frHigh;
    c.setDocumentFile(bmp.string());
    for (auto _ : state) c.ConvertToFile();
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The raster lines the converter codes (margin included), taken from the BMP reader once.
std::vector<std::vector<uint8_t>> codedRaster(int bpp) {
    FaxCvtPtr rec;
    bcInitBmpConverter(rec);
    acOptionsOff(*rec, fcCenterImage);
    bcOpenFile(*rec, makePage(bpp).string());
    std::vector<std::vector<uint8_t>> lines;
    for (;;) {
        // A fresh zeroed buffer for each call keeps bits of the previous line from showing
        // through.
        std::vector<uint8_t> raster(kRasterLineSize, 0);
        int n = 0;
        bool end = false, more = false;
        bcGetBitmapRasterLine(*rec, raster.data(), n, end, more);
        // The end flag is tested before the line is used, so whatever came with it is dropped.
        if (end) break;
        // Shift right by the 50-pixel margin, cut at the line width.
        std::vector<uint8_t> line(kWidth / 8, 0);
        // Source bit 0 lands on pixel 50, which is byte 6, mask 0x20. The last source pixel kept
        // is 1677, at pixel 1727; the 50 after it fall off the right edge.
        for (int x = 50; x < kWidth; ++x)
            if ((raster[(x - 50) / 8] >> (7 - (x - 50) % 8)) & 1) line[x / 8] |= uint8_t(0x80 >> (x % 8));
        lines.push_back(std::move(line));
    }
    bcCloseFile(*rec);
    bcDoneBmpConverter(rec);
    return lines;
}

void libtiffEncode(benchmark::State& state, int bpp) {
    const auto lines = codedRaster(bpp);
    const std::string path = (benchDir() / "libtiff.tif").string();
    // The page height is the number of lines the reader delivered, not kHeight, so the row
    // callback stays within lines.
    const k470::platform::codecs::faxtiff::FaxPageFormat format{kWidth, uint32_t(lines.size()), true};
    for (auto _ : state) {
        std::string error;
        auto t = k470::platform::codecs::faxtiff::FaxTiffWriter::Create(path, error);
        // The encoder may scribble on its input: each row is copied into the writer's line.
        t->WriteRasterPage(format, [&](uint32_t y, uint8_t* line) { std::memcpy(line, lines[y].data(), kWidth / 8); });
        t->Close();
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(convertPage, bmp_1bit_fine_1728x2200, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libtiffEncode, libtiff_g3_same_raster_1bit, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertPage, bmp_24bit_fine_1728x2200, 24)->Unit(benchmark::kMillisecond);
// Here too libtiff gets the reader's one-bit lines, so turning 24-bit colour into black and white
// is not part of its time.
BENCHMARK_CAPTURE(libtiffEncode, libtiff_g3_same_raster_24bit, 24)->Unit(benchmark::kMillisecond);
