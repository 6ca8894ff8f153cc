// Reads of whole input files in blocks: the panel's ReadBmp of an A4 300 dpi colour page and a fresh
// registry's first value read of a 1000-value hive, each beside its anchor from the same run, the bare
// block read of the same file (ReadWholeFile). A reader that went one byte at a time would sit far
// above its anchor; one that reads in blocks sits at the anchor plus its own decoding.
//   taskset -c 3 build-bench/bin/bench_buffered_reads

#include "panel/imagefiles/ImageFile.h"
#include "platform/paths/Paths.h"
#include "platform/filemap/FileReader.h"
#include "platform/registry/Registry.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path benchDir() {
    static int n = 0;
    return k470::platform::paths::ensureDir(k470::platform::paths::tempDir() / ("reads-" + std::to_string(n++)));
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An uncompressed 24-bit bottom-up BMP of A4 at 300 dpi with a ramp in it.
fs::path writeA4Bmp(const fs::path& dir) {
    constexpr uint32_t w = 2480, h = 3508, row = w * 3;  // a multiple of 4: no padding
    std::vector<uint8_t> b(54 + size_t(row) * h);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, w);
    put32(b, 22, h);
    b[26] = 1;
    b[28] = 24;
    put32(b, 34, row * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < row; ++x) b[54 + size_t(y) * row + x] = static_cast<uint8_t>(x + y);
    const fs::path file = dir / "page.bmp";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return file;
}

struct BmpFixture {
    fs::path dir = benchDir();
    fs::path file = writeA4Bmp(dir);
    ~BmpFixture() { fs::remove_all(dir); }
};
BmpFixture& bmp() {
    static BmpFixture f;
    return f;
}

// Each fixture is made before the timed loop: its file writing is no part of the figure.
void BM_PanelReadBmp(benchmark::State& state) {
    const fs::path file = bmp().file;
    k470::panel::CImageFile reader;
    for (auto _ : state) {
        std::unique_ptr<k470::panel::CImage> image;
        if (reader.ReadBmp(file, image) != 0) {
            state.SkipWithError("ReadBmp failed");
            break;
        }
        benchmark::DoNotOptimize(image.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(bmp().file)));
}
BENCHMARK(BM_PanelReadBmp)->Unit(benchmark::kMillisecond);

// The decoding on its own, from bytes already in memory.
void BM_PanelDecodeBmpFromMemory(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    k470::platform::ReadWholeFile(bmp().file, bytes);
    k470::panel::CImageFile reader;
    for (auto _ : state) {
        std::unique_ptr<k470::panel::CImage> image;
        reader.ReadBmp(bytes, image);
        benchmark::DoNotOptimize(image.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PanelDecodeBmpFromMemory)->Unit(benchmark::kMillisecond);

void BM_AnchorReadWholeBmp(benchmark::State& state) {
    const fs::path file = bmp().file;
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        k470::platform::ReadWholeFile(file, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(bmp().file)));
}
BENCHMARK(BM_AnchorReadWholeBmp)->Unit(benchmark::kMillisecond);

// A registry made afresh reads its hive from the file at its first value.
struct HiveFixture {
    fs::path dir = benchDir();
    HiveFixture() {
        k470::platform::Registry r(dir);
        for (int i = 0; i < 1000; ++i)
            r.setDword(k470::platform::Hive::LocalMachine, "Software\\K470\\Bench", "v" + std::to_string(i), i);
    }
    ~HiveFixture() { fs::remove_all(dir); }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(e.path());
        return out;
    }
};
HiveFixture& hive() {
    static HiveFixture f;
    return f;
}

void BM_RegistryFirstRead(benchmark::State& state) {
    const fs::path dir = hive().dir;
    for (auto _ : state) {
        k470::platform::Registry r(dir);
        benchmark::DoNotOptimize(r.getDword(k470::platform::Hive::LocalMachine, "Software\\K470\\Bench", "v999"));
    }
}
BENCHMARK(BM_RegistryFirstRead)->Unit(benchmark::kMicrosecond);

void BM_AnchorReadWholeHive(benchmark::State& state) {
    const auto files = hive().files();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& f : files) {
            std::vector<uint8_t> b;
            k470::platform::ReadWholeFile(f, b);
            bytes += int64_t(b.size());
            benchmark::DoNotOptimize(b.data());
        }
    }
    state.SetBytesProcessed(bytes);
    state.counters["hive_files"] = double(files.size());
}
BENCHMARK(BM_AnchorReadWholeHive)->Unit(benchmark::kMicrosecond);

}  // namespace
