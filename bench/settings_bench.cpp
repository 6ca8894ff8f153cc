// The window's settings files: an 8-frame .QPR (35,280 bytes) read, parsed, checked and applied to a
// window through the settings controller, beside a bare read of the same file and a parse from
// memory; and one session save (MainSettings.dat, SimpleSettings.dat and Param.dat, each written to a
// temporary, flushed to the disk and renamed).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "common/archive/CArchive.h"
#include "platform/paths/Paths.h"
#include "twain_source/ui/settings/tests/KnownState.h"
#include "twain_source/ui/tests/FakeSettingsWindow.h"

using namespace k470;
using namespace k470::ds;

namespace {

// Answers each request with no path, as a cancelled dialog would, so no benchmark can stop to wait
// for a user.
struct NoChooser final : IFileChooser {
    std::optional<std::filesystem::path> Open(const std::string&, const std::string&) override { return {}; }
    std::optional<std::filesystem::path> Save(const std::string&, const std::string&) override { return {}; }
};

// Member order matters here. `dir` starts empty and is filled by `makeDir()` while `ctl` is being
// initialised; `qpr` comes after `ctl` and so gets the full path. Moved above `ctl`, it would be
// just the relative name `eight.QPR`.
struct Scene {
    std::filesystem::path dir;
    test::FakeWindow win;
    TaskAdjustTable table;
    NoChooser chooser;
    platform::RecordingMessageSink sink;
    SettingsFilesController ctl{win, table, chooser, sink, makeDir()};
    std::filesystem::path qpr = dir / "eight.QPR";
    std::vector<uint8_t> bytes = settings::SerialiseQpr(settings::known::Multi(8), true);

    // Creates the folder as well as naming it, since the constructor body writes the file there.
    // The name is fixed, so two scenes alive at once would share the folder and the first to end
    // would delete it for both.
    std::filesystem::path makeDir() {
        dir = platform::paths::tempDir() / "settings";
        std::filesystem::create_directories(dir);
        return dir;
    }
    Scene() {
        win.sink = &sink;
        archive::WriteArchiveFile(qpr, bytes);
    }
    ~Scene() {
        std::error_code ec;
        // The `error_code` overload reports a failed removal without throwing, which would end the
        // process from a destructor.
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_QprLoadParseValidateApply(benchmark::State& state) {
    Scene s;
    if (s.bytes.size() != 35280) state.SkipWithError("the 8-frame file is not 35,280 bytes");
    for (auto _ : state) {
        // Emptied on each pass so that entries from earlier loads do not pile up and change the
        // cost of later ones.
        s.win.log.clear();
        if (!s.ctl.LoadScanSettings(s.qpr, true) || s.win.frames.size() != 8) state.SkipWithError("not applied");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}
BENCHMARK(BM_QprLoadParseValidateApply)->Unit(benchmark::kMicrosecond);

void BM_QprBareRead(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        const archive::ArchiveFile f = archive::ReadArchiveFile(s.qpr);
        // Makes the compiler treat the data as used, so the read cannot be dropped as dead work.
        benchmark::DoNotOptimize(f.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}
BENCHMARK(BM_QprBareRead)->Unit(benchmark::kMicrosecond);

// Parses the bytes the scene holds in memory; the file it also writes is not read here, so no disk
// time enters the loop.
void BM_QprParseFromMemory(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        const settings::QprParse p = settings::ParseQpr(s.bytes, {true, 0});
        if (!p.ok()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(p.record->frames.data());
    }
}
BENCHMARK(BM_QprParseFromMemory)->Unit(benchmark::kMicrosecond);

void BM_SessionSaveAllFiles(benchmark::State& state) {
    Scene s;
    for (auto _ : state) s.ctl.SaveSessionState();
    // Checked once after the loop, outside the timing, and before the scene's destructor removes
    // the folder.
    if (!std::filesystem::exists(SettingsFilesController::ParamFile(s.dir))) state.SkipWithError("nothing written");
}
BENCHMARK(BM_SessionSaveAllFiles)->Unit(benchmark::kMillisecond);

}  // namespace
