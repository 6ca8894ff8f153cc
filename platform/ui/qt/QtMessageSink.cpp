/*
 * Turns a message request into a modal QMessageBox and the clicked button back into a MsgAnswer.
 * The sink supplies the active window and an exec runner, while showMessageBox takes both from its
 * caller, so a scripted runner goes through the same mapping.
 */
#include "platform/ui/qt/QtMessageSink.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/ui/qt/ModalRunner.h"

namespace k470::platform {

namespace {

QMessageBox::StandardButtons buttonsOf(MsgButtons b) {
    switch (b) {
        case MsgButtons::Ok: return QMessageBox::Ok;
        case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MsgButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
        case MsgButtons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    // Serves values outside the enumerators; with no default label above, a compiler can warn when
    // a new enumerator has no case.
    return QMessageBox::Ok;
}

QMessageBox::Icon iconOf(MsgIcon i) {
    switch (i) {
        case MsgIcon::None: return QMessageBox::NoIcon;
        case MsgIcon::Information: return QMessageBox::Information;
        case MsgIcon::Warning: return QMessageBox::Warning;
        case MsgIcon::Error: return QMessageBox::Critical;
        case MsgIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MsgAnswer showMessageBox(QWidget* parent, IModalRunner& runner, const std::string& text, const std::string& caption,
                         MsgButtons buttons, MsgIcon icon) {
    // The box lives in this stack frame, so the runner must be finished with it when run returns.
    QMessageBox box(iconOf(icon), QString::fromStdString(caption), QString::fromStdString(text), buttonsOf(buttons),
                    parent);
    runner.run(box);
    // The button, not the dialog's result: a runner may end the box in its own way.
    switch (box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton) {
        case QMessageBox::Ok: return MsgAnswer::Ok;
        case QMessageBox::Yes: return MsgAnswer::Yes;
        case QMessageBox::No: return MsgAnswer::No;
        case QMessageBox::Retry: return MsgAnswer::Retry;
        case QMessageBox::Abort: return MsgAnswer::Abort;
        case QMessageBox::Ignore: return MsgAnswer::Ignore;
        case QMessageBox::Cancel: return MsgAnswer::Cancel;
        // With no button clicked, a YesNo or AbortRetryIgnore box answers Cancel too, which is not
        // among its buttons.
        default:
            // Closed by the window's close button or Escape: the answer Escape would give.
            return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    }
}

MsgAnswer QtMessageSink::show(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) {
    // exec blocks in a nested event loop until the box closes, so other events of this thread,
    // timers included, run before show returns.
    ExecModalRunner exec;
    return showMessageBox(QApplication::activeWindow(), exec, text, caption, buttons, icon);
}

}  // namespace k470::platform
