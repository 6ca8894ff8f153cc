#pragma once
// The information window (10157): modeless, caption "Info", one text (10076) centred in it. The main
// window fills and shows it when it refuses a shutdown or a suspend during a scan.

#include <QWidget>

#include "platform/ui/StringTable.h"
#include "twain_source/ui/UiFontSpec.h"

class QLabel;

namespace k470::ds {

class CInfoDlg : public QWidget {
public:
    CInfoDlg(const platform::StringTable& strings, const UiFontSpec& font);
    void SetText(const QString& text);
    QLabel* textControl() const { return text_; }

private:
    QLabel* text_;
};

}  // namespace k470::ds
