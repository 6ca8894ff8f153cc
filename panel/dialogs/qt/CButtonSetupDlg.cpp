/*
 * Shows the button assignments in one combo per kSetupCombos entry and leaves every decision to
 * m_controller, which reads and sets the combos through ISetupView. OnInitDialog comes last in the
 * constructor because it needs the combos in m_combos.
 */
#include "panel/dialogs/qt/CButtonSetupDlg.h"

#include "common/ui/qt/QtRect.h"

namespace k470::panel {

CButtonSetupDlg::CButtonSetupDlg(PanelState& state, QWidget* parent)
    : SkinnedWindow(parent, kSetupWidth, kSetupHeight, IDB_SETUP_BACKGROUND), m_controller(*this) {
    setObjectName(QStringLiteral("CButtonSetupDlg"));
    for (const auto& c : kSetupCombos) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString::number(c.id));
        // The texts depend on the button, so one index can mean different functions: index 0 is
        // File for button 1 but Email for button 4.
        for (int i = 0; i < 6; ++i) combo->addItem(QString::fromStdString(SetupEntryText(c.button, i)));
        combo->setGeometry(ui::toQRect(c.rect));
        // Only the user's choices are checked, not the dialog's own selections.
        connect(combo, &QComboBox::activated, this, [this, id = c.id] { m_controller.OnSelchangeButton(id); });
        m_combos[c.id] = combo;
    }
    AddButtons(kSetupButtons, [this](int id) { m_controller.OnCommand(id); });
    setFont(PanelFont(state.m_font));
    m_controller.OnInitDialog();
}

QComboBox* CButtonSetupDlg::Combo(int id) const { return m_combos.find(id); }

int CButtonSetupDlg::GetCurSel(int comboId) {
    QComboBox* c = Combo(comboId);
    return c ? c->currentIndex() : -1;
}

void CButtonSetupDlg::SetCurSel(int comboId, int index) {
    // An index the combo does not have, such as a stored 9 among six entries, clears the
    // selection.
    if (QComboBox* c = Combo(comboId)) c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

void CButtonSetupDlg::EndDialog(int result) { done(result == IDOK_APPLY ? QDialog::Accepted : QDialog::Rejected); }

}  // namespace k470::panel
