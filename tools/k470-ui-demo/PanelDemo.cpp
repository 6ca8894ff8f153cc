// The button panel's windows: the panel strip, the button setup dialog and the scan-to dialogs. They open no dialog of
// their own here (the panel's factory has no makers), so a click on a function button does nothing.

#include "panel/app/qt/CPanelDlg.h"
#include "panel/app/qt/FunctionDialogs.h"
#include "panel/dialogs/qt/CButtonSetupDlg.h"
#include "panel/dialogs/qt/CopyDialog.h"
#include "panel/dialogs/qt/ScanToDialogBase.h"
#include "panel/print/qt/QtPrintBackend.h"
#include "platform/args/NumberArg.h"
#include "platform/paths/Paths.h"
#include "panel/imaging/FakeAcquirer.h"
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

// The scan-to windows over a fake acquirer (nothing is scanned here): --type N selects a file type,
// --usedate 1 switches the date folder on.
namespace k470::demo {

namespace {
std::unique_ptr<QWidget> makeScanTo(const DemoArgs& args, panel::PanelFunction f) {
    panel::InitPanelSkin();
    auto control = std::make_unique<panel::imaging::ImagingControl>(
        std::make_unique<panel::imaging::FakeAcquirer>(short(panel::imaging::kCancelled)));
    std::unique_ptr<panel::ScanToDialogBase> w;
    switch (f) {
        case panel::PanelFunction::Application:
            w = panel::MakeScanAppDialog(DemoPanelState(), nullptr, std::move(control));
            break;
        case panel::PanelFunction::Ocr:
            w = panel::MakeScanOcrDialog(DemoPanelState(), nullptr, std::move(control));
            break;
        case panel::PanelFunction::Email:
            w = panel::MakeScanEmailDialog(DemoPanelState(), nullptr, std::move(control));
            break;
        case panel::PanelFunction::Fax:
            w = panel::MakeScanFaxDialog(DemoPanelState(), nullptr, std::move(control));
            break;
        default: w = panel::MakeScanFileDialog(DemoPanelState(), nullptr, std::move(control)); break;
    }
    if (const std::string type = args.value("type"); !type.empty())
        w->Core().OnSelchangeFileType(uint32_t(platform::args::WholeNumber(type, "--state type", 0, 1000)));
    if (args.value("usedate") == "1" || args.has("usedate")) {
        if (!w->Core().Settings().useDate) w->Core().OnUseDate();
    }
    return w;
}
}  // namespace

std::unique_ptr<QWidget> makeScanFileDemo(const DemoArgs& args) { return makeScanTo(args, panel::PanelFunction::File); }
std::unique_ptr<QWidget> makeScanAppDemo(const DemoArgs& args) {
    return makeScanTo(args, panel::PanelFunction::Application);
}
std::unique_ptr<QWidget> makeScanOcrDemo(const DemoArgs& args) { return makeScanTo(args, panel::PanelFunction::Ocr); }
std::unique_ptr<QWidget> makeScanEmailDemo(const DemoArgs& args) {
    return makeScanTo(args, panel::PanelFunction::Email);
}
std::unique_ptr<QWidget> makeScanFaxDemo(const DemoArgs& args) { return makeScanTo(args, panel::PanelFunction::Fax); }

// The copy dialog printing into a PDF folder of the demo's own (so its printer and paper lists are
// filled); --fit 1 chooses fit to paper.
std::unique_ptr<QWidget> makeCopyDemo(const DemoArgs& args) {
    panel::InitPanelSkin();
    auto control = std::make_unique<panel::imaging::ImagingControl>(
        std::make_unique<panel::imaging::FakeAcquirer>(short(panel::imaging::kCancelled)));
    auto w =
        panel::MakeCopyDialog(DemoPanelState(), nullptr, std::move(control),
                              std::make_unique<panel::print::PdfPrintBackend>(platform::paths::tempDir() / "copies"));
    if (args.value("fit") == "1") w->Core().OnFitToPaper();
    return w;
}

}  // namespace k470::demo
