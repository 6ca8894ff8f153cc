#pragma once
// The scan-to dialogs' window: frameless 350 x 463 over the member's background picture, the combos
// and edits at their places, the skin buttons and the use-date toggle. All handling is the core's
// (ScanFlow and its members); this class only shows the model and forwards the widgets' signals.

#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/ui/qt/ControlMap.h"
#include "panel/dialogs/qt/ScanFamilyWindow.h"
#include "panel/dialogs/ScanFlow.h"
#include "panel/dialogs/ScanToLayout.h"

namespace k470::panel {

class ScanToDialogBase : public ScanFamilyWindow, public IScanToView {
public:
    // Asks for a folder; the default is QFileDialog::getExistingDirectory.
    using FolderChooser = std::function<std::optional<std::string>(QWidget* parent, const std::string& start)>;

    ScanToDialogBase(PanelState& state, const ScanToConfig& config, std::unique_ptr<imaging::ImagingControl> control,
                     QWidget* parent);
    ~ScanToDialogBase() override;

    QComboBox* Combo(int id) const;
    QLineEdit* Edit(int id) const;
    ScanFlow& Core() { return *m_core; }
    const ScanToConfig& Config() const { return m_config; }
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    void SetDialogEnabled(bool on) override { setEnabled(on); }
    void EndDialog(int result) override { done(result == IDCANCEL_SCANTO ? QDialog::Rejected : QDialog::Accepted); }
    void Refresh() override;

protected:
    // The member makes its core over the context once the widgets exist, then calls Start.
    ScanFlowContext Context();
    void Start(std::unique_ptr<ScanFlow> core);
    virtual void OnCommand(int id);
    ScanFlow* AutoScanCore() override { return m_core.get(); }

    PanelState& m_state;
    const ScanToConfig& m_config;
    std::unique_ptr<imaging::ImagingControl> m_control;
    PosixScanFileSystem m_fs;
    std::unique_ptr<ScanFlow> m_core;
    k470::ui::ControlMap<QComboBox> m_combos;
    k470::ui::ControlMap<QLineEdit> m_edits;
    ui::CSkinButton* m_useDate = nullptr;
    FolderChooser m_chooseFolder;
    bool m_refreshing = false;
};

// The members, each with its own core.
std::unique_ptr<ScanToDialogBase> MakeScanFileDialog(PanelState& state, QWidget* parent,
                                                     std::unique_ptr<imaging::ImagingControl> control);
std::unique_ptr<ScanToDialogBase> MakeScanAppDialog(PanelState& state, QWidget* parent,
                                                    std::unique_ptr<imaging::ImagingControl> control);
std::unique_ptr<ScanToDialogBase> MakeScanOcrDialog(PanelState& state, QWidget* parent,
                                                    std::unique_ptr<imaging::ImagingControl> control);
std::unique_ptr<ScanToDialogBase> MakeScanEmailDialog(PanelState& state, QWidget* parent,
                                                      std::unique_ptr<imaging::ImagingControl> control);
std::unique_ptr<ScanToDialogBase> MakeScanFaxDialog(PanelState& state, QWidget* parent,
                                                    std::unique_ptr<imaging::ImagingControl> control);

}  // namespace k470::panel
