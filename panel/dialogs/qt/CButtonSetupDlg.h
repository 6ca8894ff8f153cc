#pragma once
// The button assignment dialog: frameless 350 x 463, four combos (one per scanner button) and Close,
// Default, Apply and Cancel. Its handlers live in ButtonSetupController.

#include <QComboBox>

#include <map>

#include "common/ui/qt/ControlMap.h"
#include "panel/app/qt/SkinnedWindow.h"
#include "panel/dialogs/ButtonSetupController.h"

namespace k470::panel {

class CButtonSetupDlg final : public SkinnedWindow, public ISetupView {
public:
    explicit CButtonSetupDlg(PanelState& state, QWidget* parent = nullptr);

    QComboBox* Combo(int id) const;
    ButtonSetupController& Controller() { return m_controller; }

    int GetCurSel(int comboId) override;
    void SetCurSel(int comboId, int index) override;
    void EndDialog(int result) override;
    void FocusDialog() override { setFocus(); }

private:
    k470::ui::ControlMap<QComboBox> m_combos;
    ButtonSetupController m_controller;
};

}  // namespace k470::panel
