#include "twain_source/ui/qt/CResolutionDlg.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include "common/ui/SliderMath.h"
#include "common/ui/qt/CBitmapSlider.h"
#include "common/ui/qt/CSkinButton.h"
#include "common/ui/qt/SkinPalette.h"
#include "twain_source/res/DsResources.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/qt/UiFont.h"

namespace k470::ds {

CResolutionDlg::CResolutionDlg(QWidget* parent, int value, platform::IMessageSink& messages,
                               const platform::StringTable& strings, const UiFontSpec& font)
    : SkinDialog(parent, IDB_RESOLUTION_BACKGROUND, QSize(400, 175), 60), messages_(messages), strings_(strings),
      model_(value) {
    setObjectName("resolution");
    ok_ = new ui::CSkinButton(this, IDOK);
    ok_->SetBitmaps(IDB_RES_OK_NORMAL, IDB_RES_OK_DOWN, IDB_RES_OK_HOVER);
    ok_->setGeometry(145, 120, 110, 33);
    ok_->SetTooltipText(QString::fromStdString(strings.load(IDS_TIP_OK)));
    edit_ = new QLineEdit(this);
    edit_->setObjectName("edit");
    edit_->setGeometry(164, 38, 72, 20);
    ui::applySkinPalette(edit_);
    slider_ = new ui::CBitmapSlider(this);
    slider_->setObjectName("slider");
    slider_->setGeometry(133, 85, 132, 19);
    slider_->SetBitmaps(IDB_RESOLUTION_CHANNEL, IDB_RESOLUTION_THUMB);
    slider_->SetRange(kCustomResolutionMin, kCustomResolutionMax);
    applyUiFont(this, font);
    timer_.setSingleShot(true);
    showValue();
    connect(&timer_, &QTimer::timeout, this, &CResolutionDlg::OnTimer);
    connect(slider_, &ui::CBitmapSlider::hscroll, this, &CResolutionDlg::onSliderScroll);
    connect(edit_, &QLineEdit::textChanged, this, &CResolutionDlg::onEditChanged);
    connect(ok_, &QAbstractButton::clicked, this, &CResolutionDlg::accept);
}

// Writing the value back is no new entry: it does not start the timer again.
void CResolutionDlg::showValue() {
    const QSignalBlocker block(edit_);
    edit_->setText(QString::fromStdString(ResolutionModel::textOf(model_.value())));
    slider_->SetPos(model_.value());
}

void CResolutionDlg::onSliderScroll(int code) {
    model_.setValue(slider_->GetPos());
    {
        // Setting the box's text counts as a change even when the text stays the same.
        const QSignalBlocker block(edit_);
        edit_->setText(QString::number(model_.value()));
    }
    onEditChanged(edit_->text());
    // While the thumb moves nothing is checked; the release (end of track) leaves the timer running.
    if (code != ui::TB_ENDTRACK) timer_.stop();
}

void CResolutionDlg::onEditChanged(const QString& text) {
    timer_.start(ResolutionModel::validationDelayMs(text.toStdString()));
}

void CResolutionDlg::OnTimer() {
    timer_.stop();
    const auto checked = model_.check(edit_->text().toStdString(), strings_);
    if (checked.message)
        messages_.show(*checked.message, strings_.load(IDS_CAPTION), platform::MsgButtons::Ok, platform::MsgIcon::None);
    showValue();
}

void CResolutionDlg::accept() {
    // OK checks the box as the timer would: the value handed back is always in range.
    OnTimer();
    QDialog::accept();
}

}  // namespace k470::ds
