#pragma once
// Every dialog the panel opens, registered into its factory in one place: the button setup here, and
// the scan-to dialogs as they are built.

#include "panel/app/qt/FunctionDialogs.h"

namespace k470::panel {

void RegisterPanelDialogs(FunctionDialogs& dialogs);

}  // namespace k470::panel
