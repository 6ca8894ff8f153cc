/*
 * Fills the dialog registry with a factory for the button setup and one for each of six panel
 * functions. Nothing is built at registration: a dialog, its imaging control and its acquirer come
 * into being when the registered factory is called. The caller supplies the parent and the panel
 * state at that point.
 */
#include "panel/quintaven/PanelDialogRegistry.h"

#include "panel/dialogs/qt/CButtonSetupDlg.h"
#include "panel/dialogs/qt/CopyDialog.h"
#include "panel/dialogs/qt/ScanToDialogBase.h"
#include "panel/print/qt/QtPrintBackend.h"
#include "panel/imaging/TwainAcquirer.h"

namespace k470::panel {

void RegisterPanelDialogs(FunctionDialogs& dialogs) {
    dialogs.RegisterButtonSetup(
        [](QWidget* parent, PanelState& state) { return std::make_unique<CButtonSetupDlg>(state, parent); });
    // Each scan-to dialog has its own imaging control, acquiring through the source manager.
    auto control = [] { return std::make_unique<imaging::ImagingControl>(std::make_unique<imaging::TwainAcquirer>()); };
    // The control maker is captured by value because it is a local here, and the factory may be
    // called after this function has returned.
    dialogs.Register(PanelFunction::File, [control](QWidget* parent, PanelState& state) -> std::unique_ptr<QDialog> {
        return MakeScanFileDialog(state, parent, control());
    });
    dialogs.Register(PanelFunction::Application,
                     [control](QWidget* parent, PanelState& state) -> std::unique_ptr<QDialog> {
                         return MakeScanAppDialog(state, parent, control());
                     });
    dialogs.Register(PanelFunction::Ocr, [control](QWidget* parent, PanelState& state) -> std::unique_ptr<QDialog> {
        return MakeScanOcrDialog(state, parent, control());
    });
    dialogs.Register(PanelFunction::Email, [control](QWidget* parent, PanelState& state) -> std::unique_ptr<QDialog> {
        return MakeScanEmailDialog(state, parent, control());
    });
    // Copy also needs a print backend. K470_PRINTER is read as each copy dialog is made, not at
    // registration.
    dialogs.Register(PanelFunction::Copy, [control](QWidget* parent, PanelState& state) -> std::unique_ptr<QDialog> {
        return MakeCopyDialog(state, parent, control(), print::MakePrintBackend());
    });
    dialogs.Register(PanelFunction::Fax, [control](QWidget* parent, PanelState& state) -> std::unique_ptr<QDialog> {
        return MakeScanFaxDialog(state, parent, control());
    });
}

}  // namespace k470::panel
