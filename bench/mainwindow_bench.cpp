// The main scan window's start-up as a host feels it: from CUiObject::Create to the first painted
// frame of the shown window, with MainSettings.dat, SimpleSettings.dat and Settings.dat present (the
// window opens in advanced mode). The first opening in the process is reported as its own counter
// (it loads the pictures and fonts); the timed loop is every later opening.

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/TaskPresetsFile.h"
#include "twain_source/protocol/Facades.h"
#include "twain_source/session/ModuleSession.h"
#include "twain_source/session/DsMainWindow.h"
#include "twain_source/ui/WindowSettings.h"

using namespace k470;
using namespace k470::ds;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_mainwindow";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication a(argc, argv);
    return a;
}

struct NoCallback final : CDsCallback {
    void RequestClose(int32_t) override {}
    int32_t PreviewScan(int32_t*, int32_t*, int32_t*) override { return 0; }
    int32_t ReadPreviewLines(int32_t, uint8_t*, int32_t*, int32_t*) override { return 0; }
    int32_t EndPreviewScan() override { return 1; }
    int32_t ScanJobsReady(CScanJob*, CScanJob*) override { return 1; }
    int32_t EndScanAndEnable() override { return 1; }
};

// One opening: made, shown and painted once; milliseconds.
double openOnce(NoCallback& callback) {
    const auto start = std::chrono::steady_clock::now();
    CUiObject ui(G());
    if (ui.Create(&callback, nullptr) != 0) return -1;
    ui.Show(1);
    auto* window = dynamic_cast<QWidget*>(G().m_pMainWnd);
    if (window) window->grab();  // one whole paint of the window and its children
    const auto end = std::chrono::steady_clock::now();
    ui.Destroy();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void BM_MainWindowStartUp(benchmark::State& state) {
    app();
    test::TempRoot root;
    MainSettings main = DefaultMainSettings(false);
    SetResolutionIndex(main.task, 6);
    WriteMainSettings(root.modelDir() / "MainSettings.dat", main);
    SimpleSettings simple;
    simple.simpleMode = 0;
    WriteSimpleSettings(root.modelDir() / "SimpleSettings.dat", simple);
    WriteTaskPresets(root.modelDir() / "Settings.dat", DefaultTaskPresets(false));
    InstallMainWindow(G());
    NoCallback callback;
    static const double first = openOnce(callback);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(openOnce(callback));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["first_ms"] = first;
}
BENCHMARK(BM_MainWindowStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
