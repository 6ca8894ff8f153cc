// Crop, quarter turn, half turn and mirror of an A4 page at 300 dpi (24 and 48 bits) beside their
// anchors from the same run: a memcpy of the bytes a crop keeps, and libvips' crop, rot and flip on the
// same pixels (one worker thread, so CPU time compares like with like). Run pinned to one core:
//   taskset -c 3 build-bench/bin/bench_geometry
// Without libvips the anchor rows are skipped with the reason; the memcpy anchor always runs.

#include "common/image/CImageProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#ifdef K470_HAVE_VIPS
#include <vips/vips.h>
#endif

using namespace k470::image;

namespace {

constexpr int kWidth = 2480, kHeight = 3508;  // A4 at 300 dpi
// The crop keeps the page less a 100-pixel border, as a frame drawn inside the preview does.
constexpr int kBorder = 100;

int bitsOf(const benchmark::State& st) { return int(st.range(0)); }

const std::vector<uint8_t>& page(int bits) {
    static std::vector<uint8_t> p8, p16;
    auto& p = bits == 8 ? p8 : p16;
    if (p.empty()) {
        p.resize(size_t(kWidth) * kHeight * 3 * size_t(bits / 8));
        std::mt19937 rng(7);
        for (auto& b : p) b = uint8_t(rng());
    }
    return p;
}

void fill(CImageBuffer& img, int bits) {
    img.Create(3, uint16_t(bits), kWidth, kHeight, 300, 300);
    std::memcpy(img.GetPixels(), page(bits).data(), img.GetPixelBytes());
}

void bytes(benchmark::State& st, size_t n) { st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n)); }

size_t croppedBytes(int bits) { return size_t(kWidth - 2 * kBorder) * (kHeight - 2 * kBorder) * 3 * size_t(bits / 8); }

void Crop(benchmark::State& st) {
    const int bits = bitsOf(st);
    CImageBuffer img;
    CImageProcessor p;
    for (auto _ : st) {
        st.PauseTiming();
        fill(img, bits);
        st.ResumeTiming();
        p.Crop(&img, kBorder, kBorder, kWidth - kBorder, kHeight - kBorder);
        benchmark::DoNotOptimize(img.GetPixels());
    }
    bytes(st, croppedBytes(bits));
}

// The anchor of a crop: the kept rows copied once into a block that is already there.
void CropAnchorMemcpy(benchmark::State& st) {
    const int bits = bitsOf(st);
    const auto& src = page(bits);
    const size_t px = 3 * size_t(bits / 8);
    const size_t row = size_t(kWidth - 2 * kBorder) * px;
    std::vector<uint8_t> dst(croppedBytes(bits), 1);
    for (auto _ : st) {
        for (int y = kBorder; y < kHeight - kBorder; ++y)
            std::memcpy(dst.data() + size_t(y - kBorder) * row, src.data() + (size_t(y) * kWidth + kBorder) * px, row);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    bytes(st, croppedBytes(bits));
}

template <int Op>
void Turn(benchmark::State& st) {
    const int bits = bitsOf(st);
    CImageBuffer img;
    fill(img, bits);
    CImageProcessor p;
    for (auto _ : st) {
        if (Op == 90)
            p.Rotate(&img, 90.0f);
        else if (Op == 180)
            p.Rotate(&img, 180.0f);
        else
            p.Mirror(&img);
        benchmark::DoNotOptimize(img.GetPixels());
    }
    bytes(st, img.GetPixelBytes());
}

#ifdef K470_HAVE_VIPS
bool vipsReady() {
    static const bool ok = [] {
        if (VIPS_INIT("bench_geometry") != 0) return false;
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        return true;
    }();
    return ok;
}

// libvips on the same page; the result is written to memory so that every pixel is computed.
template <int Op>
void Vips(benchmark::State& st) {
    const int bits = bitsOf(st);
    if (!vipsReady()) {
        st.SkipWithError("libvips did not start");
        return;
    }
    const auto& src = page(bits);
    VipsImage* in = vips_image_new_from_memory(src.data(), src.size(), kWidth, kHeight, 3,
                                               bits == 8 ? VIPS_FORMAT_UCHAR : VIPS_FORMAT_USHORT);
    size_t done = 0;
    for (auto _ : st) {
        VipsImage* out = nullptr;
        int rc = -1;
        if (Op == 0)
            rc = vips_crop(in, &out, kBorder, kBorder, kWidth - 2 * kBorder, kHeight - 2 * kBorder, nullptr);
        else if (Op == 90)
            rc = vips_rot(in, &out, VIPS_ANGLE_D90, nullptr);
        else if (Op == 180)
            rc = vips_rot(in, &out, VIPS_ANGLE_D180, nullptr);
        else
            rc = vips_flip(in, &out, VIPS_DIRECTION_HORIZONTAL, nullptr);
        if (rc != 0) {
            st.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        void* mem = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(mem);
        done = size;
        g_free(mem);
        g_object_unref(out);
    }
    g_object_unref(in);
    bytes(st, done);
}
#else
template <int Op>
void Vips(benchmark::State& st) {
    st.SkipWithError("libvips is not installed (libvips-dev): the anchor is skipped");
}
#endif

}  // namespace

#define K470_GEOMETRY(fn, name) \
    BENCHMARK(fn)->Name(name)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()
K470_GEOMETRY(Crop, "Crop/ours");
K470_GEOMETRY(CropAnchorMemcpy, "Crop/anchor_memcpy");
K470_GEOMETRY(Vips<0>, "Crop/anchor_vips");
K470_GEOMETRY(Turn<90>, "Rotate90/ours");
K470_GEOMETRY(Vips<90>, "Rotate90/anchor_vips_rot");
K470_GEOMETRY(Turn<180>, "Rotate180/ours");
K470_GEOMETRY(Vips<180>, "Rotate180/anchor_vips_rot");
K470_GEOMETRY(Turn<1>, "Mirror/ours");
K470_GEOMETRY(Vips<1>, "Mirror/anchor_vips_flip");
