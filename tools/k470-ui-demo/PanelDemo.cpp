// The button panel's windows: the panel strip and the button setup dialog. They open no dialog of
// their own here (the panel's factory has no makers), so a click on a function button does nothing.

#include "panel/app/qt/CPanelDlg.h"
#include "panel/app/qt/FunctionDialogs.h"
#include "panel/dialogs/qt/CButtonSetupDlg.h"
#include "panel/res/PanelSkin.h"
#include "platform/ui/qt/ModalRunner.h"
#include "tools/k470-ui-demo/DemoWindows.h"

namespace k470::demo {

namespace {
// The demo shows one window per process; the panel's values live as long as it.
panel::PanelState& DemoPanelState() {
    static panel::PanelState state;
    return state;
}
}  // namespace

std::unique_ptr<QWidget> makePanelDemo(const DemoArgs&) {
    panel::InitPanelSkin();
    static platform::ExecModalRunner runner;
    static panel::FunctionDialogs dialogs(DemoPanelState(), runner);
    auto w = std::make_unique<panel::CPanelDlg>(DemoPanelState(), dialogs);
    dialogs.SetParent(w.get());
    return w;
}

std::unique_ptr<QWidget> makeButtonSetupDemo(const DemoArgs&) {
    panel::InitPanelSkin();
    return std::make_unique<panel::CButtonSetupDlg>(DemoPanelState());
}

}  // namespace k470::demo
