// The adjustment page's costs a user feels: building the tables of an 8-task 16-bit scan, and one
// preview re-render after a slider move, beside the image operations the re-render is made of.

#include <benchmark/benchmark.h>

#include <cstring>

#include "common/image/CImageProcessor.h"
#include "twain_source/adjust/AdjustPanels.h"
#include "twain_source/adjust/tests/AdjustFakes.h"

namespace {

using namespace k470::ds;
using k470::ds::testing::FakeMain;
using k470::ds::testing::FakeTasks;
using k470::ds::testing::RampImage;
using k470::ds::testing::RecordingHost;

// The panels, the records and the eight jobs are made once, before the timed loop, so each pass
// measures only the rebuilding of the tables from unchanged settings. BuildScanTables gets a bare
// pointer with no count, so the number of jobs has to stay in step with the records pushed here.
void BM_BuildScanTables8Tasks16Bit(benchmark::State& state) {
    FakeMain main;
    main.hasPreview = 1;
    main.working = RampImage(8, 425, 585);  // an A4 preview at 50 dpi
    FakeTasks tasks;
    tasks.multi = 1;
    TaskAdjustTable table;
    DsContext context;
    TaskSettings task;
    RecordingHost views[4];
    AdjustPanels panels(main, tasks, table, context, task, {&views[0], &views[1], &views[2], &views[3]});
    std::vector<CScanJob> jobs(8);
    for (int i = 0; i < 8; ++i) {
        TaskAdjustRecord rec;
        rec.autoLevel = 1;
        for (int c = 0; c < 4; ++c) {
            // Brightness differs by channel (0, 5, 10, 15) while the other values are the same for
            // all four.
            rec.values.brightness[c] = 5 * c;
            rec.values.contrast[c] = 10;
            rec.values.gamma[c] = 1.2f;
            rec.values.inputShadow[c] = 8;
        }
        tasks.records.push_back(rec);
        jobs[size_t(i)].SetTaskMode(i, 4);  // colour, 48 bits
        jobs[size_t(i)].SetTaskBitsPerPixel(i, 48);
    }
    for (auto _ : state) panels.Tables().BuildScanTables(jobs.data());
    state.SetLabel("8 colour tasks, 16-bit tables, contrast and levels on a 50 dpi A4 preview");
}
BENCHMARK(BM_BuildScanTables8Tasks16Bit)->Unit(benchmark::kMillisecond);

constexpr int kPreviewW = 1200, kPreviewH = 1700;

// The lightness is set once before the timed loop, so a pass is one refresh with the setting
// already in place.
void BM_PreviewRefreshAfterASlider(benchmark::State& state) {
    FakeMain main;
    main.hasPreview = 1;
    main.modeSelection = 3;
    main.working = RampImage(8, kPreviewW, kPreviewH);
    main.original = RampImage(8, kPreviewW, kPreviewH);
    FakeTasks tasks;
    TaskAdjustTable table;
    DsContext context;
    TaskSettings task;
    RecordingHost views[4];
    AdjustPanels panels(main, tasks, table, context, task, {&views[0], &views[1], &views[2], &views[3]});
    panels.Hsb().SetLightness(0, 150);
    for (auto _ : state) {
        panels.RefreshPreview();
        // Emptied on each pass so the fake's list of calls cannot grow with the number of
        // iterations.
        main.calls.clear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPreviewW * kPreviewH * 3);
}
BENCHMARK(BM_PreviewRefreshAfterASlider)->Unit(benchmark::kMillisecond);

// The anchor: the same copy, lightness and sharpen filter called directly.
void BM_AdjustHslPlusFilter3x3(benchmark::State& state) {
    auto src = RampImage(8, kPreviewW, kPreviewH);
    auto dst = RampImage(8, kPreviewW, kPreviewH);
    k470::image::CImageProcessor ip;
    float kernel[9];
    float scale;
    // The kernel and its scale are worked out once, outside the timed loop.
    ip.GetSharpenKernel(1, kernel, &scale);
    for (auto _ : state) {
        // Both steps below change dst in place, so it is restored from src first; otherwise each
        // pass would lighten and sharpen the previous result again.
        std::memcpy(dst->GetPixels(), src->GetPixels(), src->GetPixelBytes());
        // The slider's 150 becomes an offset from 128, here 22, to match the lightness set in
        // BM_PreviewRefreshAfterASlider.
        ip.AdjustHsl(dst.get(), 0, 0, 150 - 128, 0);
        ip.Filter3x3(dst.get(), kernel, scale);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPreviewW * kPreviewH * 3);
}
BENCHMARK(BM_AdjustHslPlusFilter3x3)->Unit(benchmark::kMillisecond);

}  // namespace
