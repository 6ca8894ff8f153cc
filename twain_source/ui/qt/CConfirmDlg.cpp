/*
 * Shows a warning made of one background picture with OK, Cancel and a picture check box, whose
 * state lives in a ConfirmModel. A click goes to the model first; then the check picture is chosen
 * again or the modal run ends through QDialog. The caller sets the flag before the run and reads
 * it back afterwards.
 */
#include "twain_source/ui/qt/CConfirmDlg.h"

#include "common/ui/qt/CSkinButton.h"
#include "twain_source/res/DsResources.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/qt/UiFont.h"

namespace k470::ds {

CConfirmDlg::CConfirmDlg(QWidget* parent, const platform::StringTable& strings, const UiFontSpec& font)
    : SkinDialog(parent, IDB_CONFIRM_BACKGROUND, QSize(410, 220), 60) {
    setObjectName("confirm");
    cancel_ = new ui::CSkinButton(this, IDCANCEL);
    cancel_->SetTooltipText(QString::fromStdString(strings.load(IDS_TIP_CLOSE)));
    cancel_->SetBitmaps(IDB_CANCEL_NORMAL, IDB_CANCEL_DOWN, IDB_CANCEL_HOVER);
    cancel_->setGeometry(249, 178, 110, 33);
    ok_ = new ui::CSkinButton(this, IDOK);
    ok_->SetTooltipText(QString::fromStdString(strings.load(IDS_TIP_OK)));
    ok_->SetBitmaps(IDB_OK_NORMAL, IDB_OK_DOWN, IDB_OK_HOVER);
    ok_->setGeometry(57, 178, 110, 33);
    check_ = new ui::CSkinButton(this, IDC_CONFIRM_CHECK);
    check_->setGeometry(79, 120, 16, 16);
    showCheck();
    applyUiFont(this, font);
    connect(ok_, &QAbstractButton::clicked, this, &CConfirmDlg::accept);
    connect(cancel_, &QAbstractButton::clicked, this, &CConfirmDlg::reject);
    connect(check_, &QAbstractButton::clicked, this, [this] {
        model_.onCheckClicked();
        showCheck();
    });
}

void CConfirmDlg::SetCheckFlag(int flag) {
    model_.SetCheckFlag(flag);
    showCheck();
}

void CConfirmDlg::showCheck() {
    const int id = model_.checkPicture();
    // One picture fills all four button states, so hovering or pressing never changes the look;
    // only the model does.
    check_->SetBitmaps(id, id, id, id);
}

void CConfirmDlg::accept() {
    model_.onOk();
    QDialog::accept();
}

void CConfirmDlg::reject() {
    model_.onCancel();
    // The picture is chosen again after onCancel, so it fits the model if the dialog is shown
    // again.
    showCheck();
    QDialog::reject();
}

}  // namespace k470::ds
