#pragma once
// The main button panel: a frameless 556 x 120 strip titled "Quintaven" with the eight skinned
// buttons. Its handlers live in PanelController; this window paints, forwards clicks and queues the
// scanner buttons.

#include <QIcon>

#include "panel/app/PanelController.h"
#include "panel/app/qt/SkinnedWindow.h"

namespace k470::panel {

class CPanelDlg final : public SkinnedWindow, public IPanelView {
public:
    CPanelDlg(PanelState& state, IFunctionDialogs& dialogs, PanelController::Trace trace = {},
              QWidget* parent = nullptr);

    PanelController& Controller() { return m_controller; }

    void PostHardwareButton(int button) override;
    void RestoreAndRaise() override;
    void ClosePanel() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    PanelController m_controller;
};

}  // namespace k470::panel
