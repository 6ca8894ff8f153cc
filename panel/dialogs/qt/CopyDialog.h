#pragma once
// The copy dialog's window: frameless 350 x 463 over picture 150 with the scan lists, the brightness
// slider and edit, the two size choices, the printer, paper, copies, quality and mode controls, and
// the family's buttons. All handling is CCopyDlg's.

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include <map>
#include <memory>

#include "common/ui/qt/CBitmapSlider.h"
#include "common/ui/qt/ControlMap.h"
#include "panel/dialogs/qt/ScanFamilyWindow.h"
#include "panel/dialogs/CCopyDlg.h"
#include "panel/dialogs/ScanFileSystem.h"

namespace k470::panel {

class CopyDialog : public ScanFamilyWindow, public ICopyView {
public:
    CopyDialog(PanelState& state, std::unique_ptr<imaging::ImagingControl> control,
               std::unique_ptr<print::PrintBackend> printers, QWidget* parent);
    ~CopyDialog() override;

    CCopyDlg& Core() { return *m_core; }
    QComboBox* Combo(int id) const;
    QLineEdit* Edit(int id) const;
    ui::CBitmapSlider* Slider() const { return m_slider; }
    QSpinBox* Spin() const { return m_spin; }
    bool TimerActive(int id) const;

    void SetDialogEnabled(bool on) override { setEnabled(on); }
    void EndDialog(int result) override { done(result == IDCANCEL_SCANTO ? QDialog::Rejected : QDialog::Accepted); }
    void Refresh() override;
    void SetTimer(int id, unsigned ms) override;
    void KillTimer(int id) override;

protected:
    // Not when its printer lists could not be filled.
    ScanFlow* AutoScanCore() override { return m_initialised ? m_core.get() : nullptr; }

private:
    void OnCommand(int id);

    PanelState& m_state;
    std::unique_ptr<imaging::ImagingControl> m_control;
    std::unique_ptr<print::PrintBackend> m_printers;
    PosixScanFileSystem m_fs;
    std::unique_ptr<CCopyDlg> m_core;
    k470::ui::ControlMap<QComboBox> m_combos;
    k470::ui::ControlMap<QLineEdit> m_edits;
    k470::ui::ControlMap<QTimer> m_timers;
    ui::CBitmapSlider* m_slider = nullptr;
    QSpinBox* m_spin = nullptr;
    bool m_initialised = false;
    bool m_refreshing = false;
};

std::unique_ptr<CopyDialog> MakeCopyDialog(PanelState& state, QWidget* parent,
                                           std::unique_ptr<imaging::ImagingControl> control,
                                           std::unique_ptr<print::PrintBackend> printers);

}  // namespace k470::panel
