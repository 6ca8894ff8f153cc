#pragma once
// The large-scan warning (dialog 10178): its picture carries the whole text; OK goes on, Cancel or
// Escape abandons the scan, and the check box switches the warning off for the next scans. The job
// builder asks through ConfirmLargeScan (its user prompt), which runs the dialog modally.

#include "common/ui/qt/SkinDialog.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/qt/ModalRunner.h"
#include "twain_source/ui/ConfirmModel.h"
#include "twain_source/ui/UiFontSpec.h"

namespace k470::ui {
class CSkinButton;
}

namespace k470::ds {

class CConfirmDlg : public ui::SkinDialog {
    Q_OBJECT
public:
    CConfirmDlg(QWidget* parent, const platform::StringTable& strings, const UiFontSpec& font);

    void SetCheckFlag(int flag);
    int GetCheckFlag() const { return model_.GetCheckFlag(); }
    // Whether the warning is still wanted, and the warning itself (true: go on with the scan).
    bool ConfirmationWanted() const { return model_.GetCheckFlag() != 0; }
    bool ConfirmLargeScan(platform::IModalRunner& runner) { return runner.run(*this) == QDialog::Accepted; }

    ui::CSkinButton* okButton() const { return ok_; }
    ui::CSkinButton* cancelButton() const { return cancel_; }
    ui::CSkinButton* checkButton() const { return check_; }

public slots:
    void accept() override;
    void reject() override;

private:
    void showCheck();

    ConfirmModel model_;
    ui::CSkinButton* ok_;
    ui::CSkinButton* cancel_;
    ui::CSkinButton* check_;
};

}  // namespace k470::ds
