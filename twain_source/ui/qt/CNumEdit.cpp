/*
 * Passes typed text, steps and set values through one NumText, which decides what the box may
 * hold, and copies any text it hands back into the line edit.
 */
#include "twain_source/ui/qt/CNumEdit.h"

#include <QKeyEvent>

#include "common/ui/qt/SkinPalette.h"

namespace k470::ds {

CNumEdit::CNumEdit(QWidget* parent) : QLineEdit(parent) { ui::applySkinPalette(this); }

int CNumEdit::SetValue(float v) {
    const auto t = rules_.textFor(v);
    if (!t) return 0;
    setText(QString::fromStdString(*t));
    return 1;
}

void CNumEdit::ChangeAmount(int steps) {
    if (const auto t = rules_.changeAmount(text().toStdString(), steps)) setText(QString::fromStdString(*t));
}

void CNumEdit::GetRange(float* mn, float* mx) const {
    if (mn) *mn = rules_.minimum();
    if (mx) *mx = rules_.maximum();
}

void CNumEdit::keyPressEvent(QKeyEvent* e) {
    if (e->text() == QStringLiteral(" ")) {
        e->accept();
        return;
    }
    // The base class edits first and the result is judged afterwards, so the old text has to be
    // taken before that call to be there for afterKeystroke().
    const std::string before = text().toStdString();
    QLineEdit::keyPressEvent(e);
    const std::string after = text().toStdString();
    // Only typing is checked (moving the caret changes nothing).
    if (after == before && e->text().isEmpty()) return;
    const NumText::Typed t = rules_.afterKeystroke(before, after);
    if (t.text != after) setText(QString::fromStdString(t.text));
    if (t.selectAll) selectAll();
}

}  // namespace k470::ds
