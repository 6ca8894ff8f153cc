#include "panel/quintaven/PanelDialogRegistry.h"

#include "panel/dialogs/qt/CButtonSetupDlg.h"

namespace k470::panel {

void RegisterPanelDialogs(FunctionDialogs& dialogs) {
    dialogs.RegisterButtonSetup(
        [](QWidget* parent, PanelState& state) { return std::make_unique<CButtonSetupDlg>(state, parent); });
    // The scan-to dialogs join here: dialogs.Register(PanelFunction::File, maker) and so on.
}

}  // namespace k470::panel
