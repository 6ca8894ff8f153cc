// The main scan window over stand-ins of the data source:
//   --state mode=simple|advanced  --state page=general|adjust|about  --state preview=1
// Without a preview no scanner is present; with one, a fake data source serves the synthetic chart
// to the window's Preview button, and the window keeps its files in a folder of its own.

#include "tools/k470-ui-demo/DemoFakes.h"
#include "tools/k470-ui-demo/DemoWindows.h"
#include "twain_source/adjust/qt/AdjustImageView.h"
#include "twain_source/ui/qt/CAboutPanelDlg.h"
#include "twain_source/ui/qt/CMainScanDlg.h"
#include "twain_source/ui/qt/CTaskButtonsDlg.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

#include "platform/ui/MessageSink.h"
#include "twain_source/ui/PreviewController.h"
#include "twain_source/ui/qt/CMainPreview.h"

namespace k470::demo {

namespace {

struct DemoScanner final : ds::IScannerPresence {
    bool present = false;
    bool IsScannerPresent() override { return present; }
};

// A data source whose preview scan is the chart, stretched over the preview of the document size.
struct ChartCallback final : ds::CDsCallback {
    std::unique_ptr<CImageBuffer> chart = Chart(8);
    int32_t width = 0, height = 0, served = 0;
    void RequestClose(int32_t) override {}
    int32_t PreviewScan(int32_t* bits, int32_t* w, int32_t* h) override {
        int32_t w1200 = 0, h1200 = 0;
        ds::PreviewController::PreviewSize1200(0, &w1200, &h1200);
        width = w1200 * ds::PreviewController::kPreviewDpi / 1200;
        height = h1200 * ds::PreviewController::kPreviewDpi / 1200;
        served = 0;
        *bits = 24, *w = width, *h = height;
        return 1;
    }
    int32_t ReadPreviewLines(int32_t size, uint8_t* buf, int32_t* got, int32_t* end) override {
        const int cw = chart->GetWidth(), ch = chart->GetHeight();
        const uint8_t* row = chart->GetPixels() + size_t(served * ch / height) * size_t(cw) * 3;
        const int n = std::min(width, size / 3);
        for (int x = 0; x < n; ++x) std::memcpy(buf + 3 * x, row + 3 * (x * cw / width), 3);
        *got = 3 * n;
        *end = ++served >= height;
        return 1;
    }
    int32_t EndPreviewScan() override { return 1; }
    int32_t ScanJobsReady(ds::CScanJob*, ds::CScanJob*) override { return 1; }
    int32_t EndScanAndEnable() override { return 1; }
};

struct State {
    DemoScanner scanner;
    ChartCallback callback;
    QTemporaryDir folder;
    DemoMain main;
    DemoTasks tasks;
    ds::TaskAdjustTable table;
    ds::DsContext context;
    ds::TaskSettings task;
};

// The demo keeps no settings and closes nothing.
ds::MainScanPorts DemoPorts() {
    ds::MainScanPorts p;
    p.saveSession = [] {};
    p.requestClose = [](int32_t) {};
    return p;
}

class MainDemoWindow : public ds::CMainScanDlg {
public:
    explicit MainDemoWindow(const DemoArgs& args, std::array<QWidget*, 3> pages, std::unique_ptr<State> state)
        : ds::CMainScanDlg(state->scanner, DemoPorts(), pages, state->task), state_(std::move(state)) {
        const bool preview = args.value("preview", "0") == "1";
        if (preview) {
            // Opens as the data source opens it, over an empty folder, then previews the chart. The
            // demo answers the window's boxes itself (their default button) rather than waiting.
            platform::setMessageSink(std::make_shared<platform::RecordingMessageSink>());
            state_->scanner.present = true;
            SetDataFolder(state_->folder.path().toStdString());
            Create(&state_->callback, nullptr);
        } else {
            statusInputs = [] {
                ds::StatusInputs in;
                in.area = ds::kPreviewArea;
                in.resolutionIndex = 4;
                return in;
            };
        }
        const std::string page = args.value("page", "general");
        if (args.value("mode", "simple") == "advanced") {
            Controller().OnModeToggle();
            if (page == "adjust") Controller().OnAdjustImagePage();
            if (page == "about") Controller().OnAboutPage();
        }
        if (preview) Controller().IsSimpleMode() ? Preview().Commands().OnPreview() : Preview().Commands().OnPreview2();
    }

private:
    std::unique_ptr<State> state_;
};

// The task buttons dialog over a Settings.dat that does not exist (the defaults), shown modeless.
class TasksDemoWindow : public ds::CTaskButtonsDlg {
public:
    TasksDemoWindow(std::unique_ptr<QTemporaryDir> dir, std::unique_ptr<ds::TaskPresetModel> model, bool basicDepthHost)
        : ds::CTaskButtonsDlg(*model, basicDepthHost), dir_(std::move(dir)), model_(std::move(model)) {}

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ds::TaskPresetModel> model_;
};

}  // namespace

std::unique_ptr<QWidget> makeTasksDemo(const DemoArgs& args) {
    auto dir = std::make_unique<QTemporaryDir>();
    const bool hc = args.value("hc", "0") == "1";
    auto model = std::make_unique<ds::TaskPresetModel>(dir->filePath("Settings.dat").toStdString(), hc);
    return std::make_unique<TasksDemoWindow>(std::move(dir), std::move(model), hc);
}

std::unique_ptr<QWidget> makeMainDemo(const DemoArgs& args) {
    auto state = std::make_unique<State>();
    state->main.working = Chart(8);
    state->main.display = Chart(8);
    auto* adjust = new ds::AdjustImageView(state->main, state->tasks, state->table, state->context, state->task);
    auto* about = new ds::CAboutPanelDlg;
    return std::make_unique<MainDemoWindow>(args, std::array<QWidget*, 3>{nullptr, adjust, about}, std::move(state));
}

}  // namespace k470::demo
