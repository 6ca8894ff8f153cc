#pragma once
// The data source's main window as the module makes it: the main scan window bound to the module's
// session (its callback, its preview frames, the module's flags, the scanner's presence), made in the
// source's own QApplication when the host has none.

#include <memory>

#include "twain_source/ui/IDsWindow.h"
#include "twain_source/ui/MainScanController.h"

namespace k470::ds {

struct DsGlobals;

// The scanner in the still-image device list, looked up at each ask.
class StillImagePresence final : public IScannerPresence {
public:
    bool IsScannerPresent() override;
};

// The window the module's entry installs as the session's window maker: the main scan window. Also
// gives the source's own thread its idle work.
void InstallMainWindow(DsGlobals& session);

// One main scan window over the session. Without a display: none (null) when the host hides the
// window, else it throws.
std::unique_ptr<IDsWindow> MakeMainScanWindow(DsGlobals& session);

}  // namespace k470::ds
