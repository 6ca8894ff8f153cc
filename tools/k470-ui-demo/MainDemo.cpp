// The main scan window over stand-ins of the data source (no scanner, no preview):
//   --state mode=simple|advanced  --state page=general|adjust|about


#include "tools/k470-ui-demo/DemoFakes.h"
#include "tools/k470-ui-demo/DemoWindows.h"
#include "twain_source/adjust/qt/AdjustImageView.h"
#include "twain_source/ui/qt/CAboutPanelDlg.h"
#include "twain_source/ui/qt/CMainScanDlg.h"

namespace k470::demo {

namespace {

struct NoScanner final : ds::IScannerPresence {
    bool IsScannerPresent() override { return false; }
};

struct State {
    NoScanner scanner;
    DemoMain main;
    DemoTasks tasks;
    ds::TaskAdjustTable table;
    ds::DsContext context;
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
        : ds::CMainScanDlg(state->scanner, DemoPorts(), pages), state_(std::move(state)) {
        statusInputs = [] {
            ds::StatusInputs in;
            in.area = ds::kPreviewArea;
            in.resolutionIndex = 4;
            return in;
        };
        const std::string page = args.value("page", "general");
        if (args.value("mode", "simple") == "advanced") {
            Controller().OnModeToggle();
            if (page == "adjust") Controller().OnAdjustImagePage();
            if (page == "about") Controller().OnAboutPage();
        }
    }

private:
    std::unique_ptr<State> state_;
};

}  // namespace

std::unique_ptr<QWidget> makeMainDemo(const DemoArgs& args) {
    auto state = std::make_unique<State>();
    state->main.working = Chart(8);
    state->main.display = Chart(8);
    auto* adjust = new ds::AdjustImageView(state->main, state->tasks, state->table, state->context);
    auto* about = new ds::CAboutPanelDlg;
    return std::make_unique<MainDemoWindow>(args, std::array<QWidget*, 3>{nullptr, adjust, about}, std::move(state));
}

}  // namespace k470::demo
