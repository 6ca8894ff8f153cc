// Scan-to-File from Scan to the file on disk: an A4 colour page at 300 dpi through the whole stack
// (source manager, data source, driver, simulated K470 on virtual time), written as Jpg and as Pdf by
// the dialog's core. Wall time per scan, split into the acquisition and the writing (counters, ms).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "panel/dialogs/CScanFileDlg.h"
#include "panel/imaging/TwainAcquirer.h"
#include "platform/registry/Registry.h"
#include "platform/testsupport/TestRoot.h"

namespace {

namespace fs = std::filesystem;
namespace im = k470::panel::imaging;
using Clock = std::chrono::steady_clock;

// Times the acquisitions it passes on.
class TimedAcquirer final : public im::IAcquirer {
public:
    // The sum behind `seconds` belongs to the caller and must outlive this object. Time is added,
    // never reset, so one variable can collect over several acquirers.
    explicit TimedAcquirer(double* seconds) : seconds_(seconds) {}
    short acquire(const im::AcquireSettings& s, std::unique_ptr<k470::image::CImageBuffer>* page) override {
        const auto t0 = Clock::now();
        // The clock is read on both sides of the inner call alone, and a failing acquisition is
        // timed too; its result code goes back unchanged.
        const short r = inner_.acquire(s, page);
        *seconds_ += std::chrono::duration<double>(Clock::now() - t0).count();
        return r;
    }

private:
    im::TwainAcquirer inner_;
    double* seconds_;
};

struct NullView : k470::panel::IScanToView {
    void SetDialogEnabled(bool) override {}
    void EndDialog(int) override {}
    void Refresh() override {}
};

// Runs once per registered format; `fileType` goes unchanged into the `Filetype` setting, for
// example 2 for the Jpg case.
void BM_ScanToFileA4Colour300(benchmark::State& state, uint32_t fileType) {
    static int argc = 1;
    static char name[] = "bench_scanto";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process and keeps references to `argc` and `argv`, so
    // all of them are static and the second format reuses them.
    static QCoreApplication app(argc, argv);
    k470::test::TempRoot root{k470::test::TempRoot::Options{.virtualClock = true, .withDeliverables = true}};
    // The path lies inside the temporary root, so the root must exist first, and the variable is
    // cleared again before the root goes.
    setenv("K470_TWAIN_DIR", (root.path() / "windows" / "twain_32").c_str(), 1);
    setenv("K470_UI_SCRIPT", "", 1);
    const fs::path out = root.path() / "out";
    fs::create_directories(out);
    auto& reg = k470::platform::registry();
    const std::string key = "Software\\K470\\Quintaven\\File";
    reg.setString(k470::platform::Hive::LocalMachine, key, "Filepath", out.string() + "/");
    reg.setDword(k470::platform::Hive::LocalMachine, key, "Filetype", fileType);
    reg.setDword(k470::platform::Hive::LocalMachine, key, "Imagequality", 4);  // 300 dpi
    reg.setDword(k470::platform::Hive::LocalMachine, key, "Scanmode", 0);      // colour
    reg.setDword(k470::platform::Hive::LocalMachine, key, "Usedate", 1);
    double acquireSeconds = 0, totalSeconds = 0;
    for (auto _ : state) {
        // Each pass builds a fresh control and dialog. The benchmark's own wall time includes that
        // set-up, while `totalSeconds` covers only `OnScan`.
        im::ImagingControl control(std::make_unique<TimedAcquirer>(&acquireSeconds));
        control.setSourceName(k470::panel::kScannerName);
        k470::panel::PanelState panel;
        k470::panel::PosixScanFileSystem fsys;
        k470::platform::RecordingMessageSink sink;
        NullView view;
        // Declared last, so it is destroyed before the control, file system, sink, panel state and
        // view it was given.
        k470::panel::CScanFileDlg dlg(k470::panel::ScanFlowContext{control, fsys, sink, panel}, view);
        dlg.InitLists();
        const auto t0 = Clock::now();
        dlg.OnScan();
        totalSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        if (!dlg.ScanDone()) {
            state.SkipWithError("the scan did not complete");
            break;
        }
        // These three are overwritten on each pass, so the report shows the last page; the size is
        // in units of 1,000,000 bytes.
        state.counters["width"] = control.width();
        state.counters["height"] = control.height();
        state.counters["file_MB"] = double(fs::file_size(dlg.LastOutput())) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["acquire_ms"] = 1000 * acquireSeconds / n;
    // Everything `OnScan` does outside `acquire` counts as writing. With 2 passes, 5 s in total
    // and 3 s acquiring, this gives 1000 * 2 / 2 = 1000 ms.
    state.counters["write_ms"] = 1000 * (totalSeconds - acquireSeconds) / n;
    unsetenv("K470_TWAIN_DIR");
}

}  // namespace

BENCHMARK_CAPTURE(BM_ScanToFileA4Colour300, Jpg, 2u)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanToFileA4Colour300, Pdf, 9u)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
