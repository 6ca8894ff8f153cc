// The panel's hand-overs: a held A4 300 dpi colour page printed fitted to A4 into the PDF printer (the
// page drawn into the print device and the PDF written, ms per copy), and the MIME message around a
// 20 MB attachment (MB of attachment per second).
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "panel/imaging/ImagingControl.h"
#include "panel/print/PrintSize.h"
#include "panel/print/qt/QtPrintBackend.h"
#include "platform/mail/MimeMessage.h"
#include "platform/paths/Paths.h"

namespace {

namespace fs = std::filesystem;
using namespace k470::panel;

void EnsureGuiApp() {
    static int argc = 1;
    static char name[] = "bench_handover";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

// A smooth colour page with some detail, 2480 x 3508 at 300 dpi.
std::unique_ptr<k470::image::CImageBuffer> A4Page() {
    auto p = std::make_unique<k470::image::CImageBuffer>();
    p->Create(3, 8, 2480, 3508, 300, 300);
    uint8_t* px = p->GetPixels();
    for (int y = 0; y < 3508; ++y)
        for (int x = 0; x < 2480; ++x, px += 3) {
            px[0] = uint8_t(x / 10 + ((x * y) & 7));
            px[1] = uint8_t(y / 14);
            px[2] = uint8_t((x + y) / 24);
        }
    return p;
}

void BM_CopyToPdfPrinter(benchmark::State& state) {
    EnsureGuiApp();
    imaging::ImagingControl control(nullptr);
    control.hold(A4Page());
    const fs::path folder = k470::platform::paths::tempDir() / "bench-copies";
    print::PdfPrintBackend printer(folder);
    const auto device = printer.Metrics(print::PdfPrintBackend::kPrinterName, 9);
    const auto size = print::ComputePrintSize({2480, 3508, 300, 300, true, false, *device});
    print::PrintJob job;
    job.printer = print::PdfPrintBackend::kPrinterName;
    job.paperId = 9;
    job.page = &control;
    job.target = {1, 1, size->width, size->height};
    for (auto _ : state) {
        if (printer.Print(job) != print::PrintResult::Printed) state.SkipWithError("the copy was not printed");
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyToPdfPrinter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MimeMessage20MB(benchmark::State& state) {
    const size_t size = 20u << 20;
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t((i * 2654435761u) >> 13);
    k470::platform::mail::MimeMessage message;
    message.Attach({"Email0001.Jpg", "image/jpeg", std::move(data)});
    size_t out = 0;
    for (auto _ : state) {
        const std::string rendered = message.Render();
        out = rendered.size();
        benchmark::DoNotOptimize(rendered.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["message_MB"] = double(out) / 1e6;
}
BENCHMARK(BM_MimeMessage20MB)->Unit(benchmark::kMillisecond);

}  // namespace
