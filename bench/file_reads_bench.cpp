// Reading input files in blocks: the panel's ReadBmp of an A4 page at 300 dpi (24-bit, 26 MB) and a
// registry hive of 1000 values loaded by a fresh registry, each beside a bare block read of the same
// file (the floor) and the same file read one byte at a time through a stream (how these readers used
// to take their input). ReadBmp from memory shows the decoding's own share.

#include "panel/imagefiles/ImageFile.h"
#include "platform/filemap/FileReader.h"
#include "platform/registry/Registry.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using k470::panel::CImage;
using k470::panel::CImageFile;

constexpr int kWidth = 2480, kHeight = 3508;

fs::path benchDir() {
    std::string tmpl = (fs::temp_directory_path() / "k470-bench-XXXXXX").string();
    return mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::temp_directory_path();
}

void put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Files {
    fs::path dir = benchDir();
    fs::path bmp = dir / "page.bmp";
    fs::path hive;
    Files() {
        const uint32_t stride = (kWidth * 3 + 3) / 4 * 4, pixels = stride * kHeight;
        std::vector<uint8_t> b;
        b.push_back('B'), b.push_back('M');
        put(b, 54 + pixels, 4), put(b, 0, 4), put(b, 54, 4);
        put(b, 40, 4), put(b, kWidth, 4), put(b, kHeight, 4), put(b, 1, 2), put(b, 24, 2), put(b, 0, 4);
        put(b, pixels, 4), put(b, 11811, 4), put(b, 11811, 4), put(b, 0, 4), put(b, 0, 4);
        b.resize(54 + size_t(pixels));
        for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
        std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));

        const fs::path hives = dir / "registry";
        {
            k470::platform::Registry r(hives);
            for (int i = 0; i < 1000; ++i)
                r.setString(k470::platform::Hive::LocalMachine, "Software\\K470\\Bench\\Key" + std::to_string(i % 20),
                            "value" + std::to_string(i), "a setting of some length, number " + std::to_string(i));
        }
        for (const auto& e : fs::directory_iterator(hives))
            if (e.is_regular_file() && (hive.empty() || e.file_size() > fs::file_size(hive))) hive = e.path();
    }
    ~Files() { fs::remove_all(dir); }
};

Files& files() {
    static Files f;
    return f;
}

void bytesRead(benchmark::State& state, const fs::path& file) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}

// The floor: the whole file in a few large reads.
void BM_BareBlockRead(benchmark::State& state, bool hive) {
    const fs::path file = hive ? files().hive : files().bmp;
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        if (!k470::platform::ReadWholeFile(file, bytes)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    bytesRead(state, file);
}

// The old way: one byte at a time through a stream.
void BM_ByteAtATimeRead(benchmark::State& state, bool hive) {
    const fs::path file = hive ? files().hive : files().bmp;
    for (auto _ : state) {
        std::ifstream f(file, std::ios::binary);
        std::vector<uint8_t> bytes;
        for (int c; (c = f.get()) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
        benchmark::DoNotOptimize(bytes.data());
    }
    bytesRead(state, file);
}

void BM_PanelReadBmpFile(benchmark::State& state) {
    const fs::path file = files().bmp;
    for (auto _ : state) {
        CImageFile reader;
        std::unique_ptr<CImage> image;
        if (reader.ReadBmp(file, image) != 0) state.SkipWithError(reader.GetLastError().c_str());
        benchmark::DoNotOptimize(image.get());
    }
    bytesRead(state, file);
}

void BM_PanelReadBmpMemory(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    k470::platform::ReadWholeFile(files().bmp, bytes);
    for (auto _ : state) {
        CImageFile reader;
        std::unique_ptr<CImage> image;
        if (reader.ReadBmp(bytes, image) != 0) state.SkipWithError(reader.GetLastError().c_str());
        benchmark::DoNotOptimize(image.get());
    }
    bytesRead(state, files().bmp);
}

// A registry made afresh, so its first read loads and parses the hive from the file.
void BM_RegistryHiveLoad(benchmark::State& state) {
    const fs::path hives = files().hive.parent_path();
    for (auto _ : state) {
        k470::platform::Registry r(hives);
        benchmark::DoNotOptimize(r.getString(k470::platform::Hive::LocalMachine, "Software\\K470\\Bench\\Key7", "value7"));
    }
    bytesRead(state, files().hive);
}

}  // namespace

BENCHMARK(BM_PanelReadBmpFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelReadBmpMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareBlockRead, bmp, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ByteAtATimeRead, bmp, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryHiveLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BareBlockRead, hive, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ByteAtATimeRead, hive, true)->Unit(benchmark::kMicrosecond);
