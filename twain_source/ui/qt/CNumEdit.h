#pragma once
// An edit box that only keeps a number within its range (the gamma box of the basic adjustment
// panel). A keystroke that makes the text something else puts the previous value back and selects
// it; a lone sign is left as an unfinished entry; the space bar types nothing. The rules are NumText.
// Qt hands keystrokes over one by one, so there is no queue of typed-ahead characters to discard.

#include <QLineEdit>

#include "twain_source/ui/NumText.h"

namespace k470::ds {

class CNumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CNumEdit(QWidget* parent = nullptr);

    float GetValue() const { return rules_.valueOf(text().toStdString()); }
    int SetValue(float v);
    int IsValid() const { return rules_.check(text().toStdString()); }
    int IsValidText(const QString& t) const { return rules_.check(t.toStdString()); }
    void ChangeAmount(int steps);
    void SetRange(float mn, float mx) { rules_.setRange(mn, mx); }
    void GetRange(float* mn, float* mx) const;
    void SetDelta(float d) { rules_.setDelta(d); }
    float GetDelta() const { return rules_.delta(); }
    void SetVerbose(int v) { rules_.setVerbose(v); }
    int GetVerbose() const { return rules_.verbose(); }
    const NumText& rules() const { return rules_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    NumText rules_;
};

}  // namespace k470::ds
