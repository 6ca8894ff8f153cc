/*
 * Runs dialogs without an event loop: each is shown, given to one queued step and ended before run
 * returns.
 */
#include "platform/ui/qt/ModalRunner.h"

namespace k470::platform {

void ScriptedModalRunner::pushResult(int result) {
    push([result](QDialog& d) { d.done(result); });
}

int ScriptedModalRunner::run(QDialog& dialog) {
    ran_.push_back(dialog.objectName().isEmpty() ? dialog.metaObject()->className()
                                                 : dialog.objectName().toStdString());
    // The same dialog may run again, so its earlier result must not survive.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    if (!script_.empty()) {
        Step step = std::move(script_.front());
        // Removed before it runs, so a step may push or run more.
        script_.pop_front();
        step(dialog);
    }
    if (dialog.isVisible()) dialog.reject();
    return dialog.result();
}

}  // namespace k470::platform
