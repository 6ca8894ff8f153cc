// Image layer speed: table application, HSL, filters, geometry, statistics, resize and the BMP/TIFF
// files, each reported in bytes per second of image data.

#include "common/image/CImageFileCodec.h"
#include "platform/paths/Paths.h"
#include "common/image/CImageProcessor.h"
#include "common/image/TiffWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>

using namespace k470::image;

namespace {

// Runs the image layer's operations on seeded noise and turns the bytes handled per iteration into
// a throughput. Noise builds the whole-image inputs, while the line benchmarks fill their own
// rows. Many loops change their buffer in place, so a pass works on the result of the one before;
// where that would distort the work, the input is restored, cloned or made anew inside the loop.
// The file benchmarks at the end share one large image and the same file names in the temporary
// folder.
std::unique_ptr<CImageBuffer> Noise(uint16_t ch, uint16_t bits, int w, int h) {
    auto img = std::make_unique<CImageBuffer>();
    img->Create(ch, bits, w, h, 300, 300);
    std::mt19937 rng(1);
    auto* p = reinterpret_cast<uint32_t*>(img->GetPixels());
    // Filled four bytes at a time; if the size is not a multiple of four, the last one to three
    // bytes keep what Create left there.
    for (size_t i = 0; i < img->GetPixelBytes() / 4; ++i) p[i] = rng();
    return img;
}

void Bytes(benchmark::State& st, size_t perIteration) {
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(perIteration));
}

void ApplyPerChannel(benchmark::State& st) {
    const int bits = int(st.range(0));
    auto img = Noise(3, uint16_t(bits), 2000, 1500);
    CImageProcessor p;
    CLookupTable t(bits);
    p.LutGamma(2.2f, &t);
    for (auto _ : st)
        for (int c = 0; c < 3; ++c) p.ApplyLutRgb(img.get(), c, &t);
    Bytes(st, img->GetPixelBytes());
}
BENCHMARK(ApplyPerChannel)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void ApplyFused(benchmark::State& st) {
    const int bits = int(st.range(0));
    auto img = Noise(3, uint16_t(bits), 2000, 1500);
    CImageProcessor p;
    // Three different tables, so each channel needs its own lookup.
    CLookupTable r(bits), g(bits), b(bits);
    p.LutGamma(2.2f, &r);
    p.LutInvert(&g);
    p.LutBrightness(20, &b);
    for (auto _ : st) p.ApplyLutsRgb(img.get(), &r, &g, &b);
    Bytes(st, img->GetPixelBytes());
}
BENCHMARK(ApplyFused)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void HslLine(benchmark::State& st) {
    const int bpp = int(st.range(0));
    const int w = 5000;
    std::vector<uint8_t> source(size_t(w) * size_t(bpp / 8));
    std::mt19937 rng(2);
    for (auto& v : source) v = uint8_t(rng());
    std::vector<uint8_t> row = source;
    CImageProcessor p;
    // The row is the same noise every time: shifted again and again it would drift to white, which
    // takes the grey shortcut.
    for (auto _ : st) {
        // This copy is inside the timed loop, so the reported rate includes it.
        std::memcpy(row.data(), source.data(), row.size());
        p.AdjustHslLine(nullptr, row.data(), 30, 20, 140, bpp, size_t(w));
    }
    Bytes(st, row.size());
}
BENCHMARK(HslLine)->Arg(24)->Arg(48);

void Filter(benchmark::State& st) {
    const int bits = int(st.range(0));
    auto img = Noise(3, uint16_t(bits), 2000, 1500);
    CImageProcessor p;
    float k[9], scale;
    // Fills the nine weights and the scale once, outside the timing.
    p.GetSharpenKernel(1, k, &scale);
    for (auto _ : st) p.Filter3x3(img.get(), k, scale);
    Bytes(st, img->GetPixelBytes());
}
BENCHMARK(Filter)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

template <bool Descreen>
void LineFilter(benchmark::State& st) {
    const int code = int(st.range(0));
    const int w = 5000;
    // code serves as the pixel size in bytes. Each row has w + 2 pixels, one spare at either end,
    // so that the first and last output pixels have neighbours: 5002 pixels in for 5000 out.
    std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(size_t(w + 2) * size_t(code)));
    std::mt19937 rng(3);
    for (auto& r : rows)
        for (auto& v : r) v = uint8_t(rng());
    uint8_t* ptr[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
    std::vector<uint8_t> out(size_t(w) * size_t(code));
    CImageProcessor p;
    for (auto _ : st) {
        if (Descreen)
            p.DescreenLine(out.data(), ptr, w, 0, code, 2);
        else
            p.SharpenLine(out.data(), ptr, w, 0, code, 1);
        benchmark::DoNotOptimize(out.data());
    }
    Bytes(st, out.size());
}
BENCHMARK(LineFilter<false>)->Name("SharpenLine")->Arg(1)->Arg(3)->Arg(2)->Arg(6);
BENCHMARK(LineFilter<true>)->Name("DescreenLine")->Arg(1)->Arg(3)->Arg(2)->Arg(6);

// What the scan's read loop does to each 24-bit line: three tables, HSL per pixel, sharpen.
void PerLineChain(benchmark::State& st) {
    const int w = 5000;
    std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(size_t(w + 2) * 3));
    std::mt19937 rng(4);
    for (auto& r : rows)
        for (auto& v : r) v = uint8_t(rng());
    uint8_t* ptr[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
    std::vector<uint8_t> out(size_t(w) * 3);
    CImageProcessor p;
    CLookupTable t(8);
    p.LutGamma(2.2f, &t);
    // Points into the table's own storage, so t has to outlive the loop and stay unchanged.
    const uint8_t* lut = t.Data8().data();
    for (auto _ : st) {
        // Skips the spare pixel at the left, three bytes, so that the w real pixels are changed
        // and both edge pixels are left alone.
        uint8_t* line = rows[2].data() + 3;
        for (size_t i = 0; i < size_t(w) * 3; ++i) line[i] = lut[line[i]];
        p.AdjustHslLine(nullptr, line, 10, 10, 130, 24, size_t(w));
        // Reads the line just changed through ptr[2], so the table and HSL steps have to come
        // first. The other two rows stay raw noise.
        p.SharpenLine(out.data(), ptr, w, 0, 3, 1);
        benchmark::DoNotOptimize(out.data());
    }
    Bytes(st, out.size());
}
BENCHMARK(PerLineChain);

void Geometry(benchmark::State& st) {
    auto img = Noise(3, 8, 2000, 1500);
    CImageProcessor p;
    // Taken before the loop, so the count does not depend on what the operations do to the buffer.
    const size_t bytes = img->GetPixelBytes();
    for (auto _ : st) {
        switch (st.range(0)) {
            case 0: p.Rotate(img.get(), 90.0f); break;
            case 1: p.Mirror(img.get()); break;
            case 2: p.ThresholdRgb(img.get(), 128); break;
            case 3: {
                // Cropping the image itself would take 20 pixels off each dimension per pass, 2000
                // to 1980 to 1960, so a clone is cropped instead. The cloning is timed along with
                // it.
                auto c = img->Clone();
                p.Crop(c.get(), 10, 10, c->GetWidth() - 10, c->GetHeight() - 10);
                break;
            }
        }
    }
    Bytes(st, bytes);
}
BENCHMARK(Geometry)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void Statistics(benchmark::State& st) {
    auto img = Noise(3, uint16_t(st.range(0)), 2000, 1500);
    CImageProcessor p;
    ImageStatistics stats;
    int lo[3], hi[3];
    for (auto _ : st) {
        p.ComputeHistogram(img.get(), &stats);
        // Works from the histogram the previous call put into stats, so the two cannot be swapped.
        p.Percentiles(img.get(), &stats, 0.05f, 99.95f, lo, hi);
    }
    // Doubled because the image is handed to two calls per iteration.
    Bytes(st, img->GetPixelBytes() * 2);
}
BENCHMARK(Statistics)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// The preview re-render: resize the 413 x 585 scan to the preview area, then the adjustments.
void PreviewRender(benchmark::State& st) {
    auto scan = Noise(3, 8, 413, 585);
    CImageProcessor p;
    float k[9], scale;
    p.GetSharpenKernel(1, k, &scale);
    for (auto _ : st) {
        // A new target each time leaves the scan untouched, so every iteration starts from the
        // same pixels.
        CImageBuffer shown;
        p.Resize(&shown, scan.get(), 266, 364);
        CLookupTable t(8);
        p.LutBrightness(10, &t);
        // Brightness, contrast and gamma are gathered in one table and reach the pixels in a
        // single pass below. This step also takes the resized image, so the resize has to be done
        // by now.
        p.LutContrast(&shown, 20, &t);
        p.LutGamma(1.8f, &t);
        p.ApplyLutsRgb(&shown, &t, &t, &t);
        p.AdjustHsl(&shown, 30, 20, 10, 0);
        p.Filter3x3(&shown, k, scale);
    }
    // Counts the bytes of the scan, not of the smaller resized image, so the rate is one of input
    // consumed.
    Bytes(st, scan->GetPixelBytes());
}
BENCHMARK(PreviewRender)->Unit(benchmark::kMillisecond);

// Built at the first call and kept until the program ends: 6000 x 8000 at three bytes a pixel is
// 144 MB, too much to make again for every run.
std::unique_ptr<CImageBuffer>& Big() {
    static auto img = Noise(3, 8, 6000, 8000);
    return img;
}

void WriteFile(benchmark::State& st) {
    const bool tiff = st.range(0);
    // The name is fixed, so each iteration writes over the file of the last, and it stays on disk
    // afterwards.
    const auto path = k470::platform::paths::tempDir() / (tiff ? "bench.tif" : "bench.bmp");
    CImageFileCodec codec;
    CImageBuffer* img = Big().get();  // made before timing: its first touch is not the writer's cost
    for (auto _ : st) {
        if (tiff)
            codec.WriteTiff(img, path);
        else
            codec.WriteBmp(img, path);
    }
    Bytes(st, Big()->GetPixelBytes());
}
BENCHMARK(WriteFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ReadFile(benchmark::State& st) {
    const bool tiff = st.range(0);
    const auto path = k470::platform::paths::tempDir() / (tiff ? "bench.tif" : "bench.bmp");
    CImageFileCodec codec;
    // The file is written here, before timing, so this benchmark runs on its own without
    // WriteFile. Having just been written, it will often be read from the system's file cache
    // rather than the disk.
    if (tiff)
        codec.WriteTiff(Big().get(), path);
    else
        codec.WriteBmp(Big().get(), path);
    for (auto _ : st) {
        if (tiff) {
            // The image is declared inside the loop, so allocating and freeing it counts as part
            // of the read. ReadTiff fills a buffer it is given, while ReadBmp below hands one back
            // through the pointer.
            CImageBuffer img;
            codec.ReadTiff(path, &img);
        } else {
            std::unique_ptr<CImageBuffer> img;
            codec.ReadBmp(path, &img);
        }
    }
    Bytes(st, Big()->GetPixelBytes());
    std::filesystem::remove(path);
}
BENCHMARK(ReadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
