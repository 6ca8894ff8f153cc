/*
 * Builds a top-level window around one centred label, whose text SetText replaces. It has no Qt
 * parent to delete it, so whoever creates it must also destroy it; the label and layout go with
 * the window.
 */
#include "twain_source/ui/qt/CInfoDlg.h"

#include <QLabel>
#include <QVBoxLayout>

#include "twain_source/res/DsResources.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/qt/UiFont.h"

namespace k470::ds {

CInfoDlg::CInfoDlg(const platform::StringTable& strings, const UiFontSpec& font) : QWidget(nullptr, Qt::Dialog) {
    setObjectName("info");
    setWindowTitle(QString::fromStdString(strings.load(IDS_INFO_CAPTION)));
    text_ = new QLabel(this);
    text_->setObjectName(QString::number(IDC_INFO_TEXT));
    text_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_, 0, Qt::AlignCenter);
    resize(300, 100);
    applyUiFont(this, font);
}

void CInfoDlg::SetText(const QString& text) { text_->setText(text); }

}  // namespace k470::ds
