/*
 * Gives the scan windows their common command dispatch, their handling of Enter and the one
 * auto-scan after the first show. Derived windows supply the core through AutoScanCore.
 */
#include "panel/dialogs/qt/ScanFamilyWindow.h"

#include <QKeyEvent>
#include <QTimer>

namespace k470::panel {

bool ScanFamilyWindow::FamilyCommand(ScanFlow& core, int id) {
    switch (id) {
        case IDC_SCANTO_SCAN: core.OnScan(); return true;
        case IDC_SCANTO_DEFAULT: core.OnDefault(); return true;
        case IDC_SCANTO_APPLY: core.OnApply(); return true;
        case IDC_SCANTO_CLOSE:
        case IDCANCEL_SCANTO: core.OnClose(); return true;
        default: return false;
    }
}

void ScanFamilyWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    SkinnedWindow::keyPressEvent(event);
}

void ScanFamilyWindow::showEvent(QShowEvent* event) {
    SkinnedWindow::showEvent(event);
    if (m_autoScanDone) return;
    // Set before the core is asked for, so a window without a core on its first show does not try
    // again later. The queued call asks once more, and Qt drops it if the window is destroyed
    // first.
    m_autoScanDone = true;
    // Once the window runs its loop: a dialog opened from a scanner button scans at once.
    if (AutoScanCore())
        QTimer::singleShot(0, this, [this] {
            if (ScanFlow* core = AutoScanCore()) core->RunAutoScan();
        });
}

}  // namespace k470::panel
