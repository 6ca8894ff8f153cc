// A scanned A4 page at 300 dpi (2480 x 3508, 24-bit) to a one-page PDF, in pages per second:
// the whole path (JPEG coding + writer), the JPEG coding alone, and the writer wrapping a JPEG that
// already exists (what a JPEG-to-PDF wrapper does), which shows the writer's own cost.
#include "panel/imagefiles/ImageFile.h"

#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>

namespace {

using k470::panel::CImage;
using k470::panel::CImageFile;

// Counts the bytes written and keeps none, so the disk does not enter the figures.
class CountingBuffer : public std::streambuf {
public:
    size_t bytes = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        bytes += size_t(n);
        return n;
    }
    int overflow(int c) override {
        ++bytes;
        return c;
    }
};

// A smooth page with some detail, like a photograph, so the JPEG has realistic work to do.
const CImage& page() {
    static const std::unique_ptr<CImage> img = [] {
        auto p = std::make_unique<CImage>();
        p->Create(3, 8, 2480, 3508, 300, 300);
        uint8_t* px = p->GetPixels();
        for (int y = 0; y < 3508; ++y)
            for (int x = 0; x < 2480; ++x) {
                uint8_t* q = px + (size_t(y) * 2480 + size_t(x)) * 3;
                q[0] = uint8_t(x / 10 + ((x * y) >> 9));
                q[1] = uint8_t(y / 14 + ((x ^ y) & 15));
                q[2] = uint8_t((x + y) / 24);
            }
        return p;
    }();
    return *img;
}

void writeOnePage(CImageFile& file, CImage& img, std::vector<uint8_t> jpeg, std::ostream& out) {
    file.SetPdfStart(1);
    file.SetPdfFinish(0);
    file.SetPageJpeg(std::move(jpeg));
    if (file.WritePdf(&img, out, 1) != 1) throw std::runtime_error(file.GetLastError());
    file.SetPdfFinish(1);
    if (file.WritePdf(&img, out, 1) != 1) throw std::runtime_error(file.GetLastError());
}

void BM_PdfPageFromPixels(benchmark::State& state) {
    CImage& img = const_cast<CImage&>(page());
    CountingBuffer sink;
    std::ostream out(&sink);
    for (auto _ : state) {
        CImageFile file;
        std::vector<uint8_t> jpeg;
        if (file.MakeJpeg(img, jpeg) != 0) state.SkipWithError("JPEG failed");
        writeOnePage(file, img, std::move(jpeg), out);
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes/page"] = double(sink.bytes) / double(state.iterations());
}
BENCHMARK(BM_PdfPageFromPixels)->Unit(benchmark::kMillisecond);

void BM_JpegCodingOnly(benchmark::State& state) {
    const CImage& img = page();
    CImageFile file;
    for (auto _ : state) {
        std::vector<uint8_t> jpeg;
        file.MakeJpeg(img, jpeg);
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JpegCodingOnly)->Unit(benchmark::kMillisecond);

void BM_PdfWrapExistingJpeg(benchmark::State& state) {
    CImage& img = const_cast<CImage&>(page());
    CImageFile maker;
    std::vector<uint8_t> jpeg;
    maker.MakeJpeg(img, jpeg);
    CountingBuffer sink;
    std::ostream out(&sink);
    for (auto _ : state) {
        CImageFile file;
        writeOnePage(file, img, jpeg, out);
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["jpeg bytes"] = double(jpeg.size());
}
BENCHMARK(BM_PdfWrapExistingJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
