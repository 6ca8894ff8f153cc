#pragma once
// What the scan-family windows share beyond the skin: Enter never ends them (Escape does, as
// Cancel), and once shown they run their core's scanner-button auto-scan, once.

#include "panel/app/qt/SkinnedWindow.h"
#include "panel/dialogs/ScanFlow.h"

namespace k470::panel {

class ScanFamilyWindow : public SkinnedWindow {
public:
    using SkinnedWindow::SkinnedWindow;

protected:
    // The core whose auto-scan runs when the window is first shown; none runs nothing.
    virtual ScanFlow* AutoScanCore() = 0;
    // The buttons every member has (Scan, Default, Apply, Close, Cancel); false for any other id.
    static bool FamilyCommand(ScanFlow& core, int id);
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_autoScanDone = false;
};

}  // namespace k470::panel
