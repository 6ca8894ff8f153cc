#pragma once
// A static that shows either its text (at 32, 10) or, when a number is set, the number (at the
// top-left). The film frame cells show their numbers with it.

#include <QString>
#include <QWidget>

#include "platform/ui/StringTable.h"

namespace k470::ds {

class CTextLabel : public QWidget {
public:
    explicit CTextLabel(QWidget* parent = nullptr) : QWidget(parent) {}
    void LoadText(uint32_t id, const platform::StringTable& strings);
    void SetText(const QString& text) { text_ = text; }
    // A negative number shows the text again; callers repaint.
    void SetNumber(int n) { number_ = n; }
    const QString& text() const { return text_; }
    int number() const { return number_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    int number_ = -1;
};

}  // namespace k470::ds
