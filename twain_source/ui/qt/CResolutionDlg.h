#pragma once
// The custom resolution dialog (10152): an edit box and a slider over 50..24000 dpi that follow each
// other. A typed value is checked 800 ms after the last change (at once from six characters on) and
// again at OK: outside the range the user is told the range and the nearer limit is put in.

#include <QTimer>

#include "common/ui/qt/SkinDialog.h"
#include "platform/ui/MessageSink.h"
#include "platform/ui/StringTable.h"
#include "twain_source/ui/ResolutionModel.h"
#include "twain_source/ui/UiFontSpec.h"

class QLineEdit;

namespace k470::ui {
class CBitmapSlider;
class CSkinButton;
}  // namespace k470::ui

namespace k470::ds {

class CResolutionDlg : public ui::SkinDialog {
    Q_OBJECT
public:
    CResolutionDlg(QWidget* parent, int value, platform::IMessageSink& messages, const platform::StringTable& strings,
                   const UiFontSpec& font);

    int value() const { return model_.value(); }
    QLineEdit* edit() const { return edit_; }
    ui::CBitmapSlider* slider() const { return slider_; }
    ui::CSkinButton* okButton() const { return ok_; }
    // Timer 111: tests look at it and fire it instead of waiting.
    QTimer& validationTimer() { return timer_; }

public slots:
    void OnTimer();
    void accept() override;

private:
    void onSliderScroll(int code);
    void onEditChanged(const QString& text);
    void showValue();

    platform::IMessageSink& messages_;
    const platform::StringTable& strings_;
    ResolutionModel model_;
    QLineEdit* edit_;
    ui::CBitmapSlider* slider_;
    ui::CSkinButton* ok_;
    QTimer timer_;
};

}  // namespace k470::ds
