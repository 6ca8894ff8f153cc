#pragma once
// Every modal dialog of the windows runs through an IModalRunner: exec() in the programs, a script in
// tests, so no test blocks in a dialog's event loop.

#include <QDialog>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace k470::platform {

class IModalRunner {
public:
    virtual ~IModalRunner() = default;
    // Runs the dialog modally and answers its result (QDialog::Accepted, Rejected or a done() code).
    virtual int run(QDialog& dialog) = 0;
};

class ExecModalRunner final : public IModalRunner {
public:
    int run(QDialog& dialog) override { return dialog.exec(); }
};

// Runs each dialog through the next step of its script: the step acts on the shown dialog as a user
// would (clicks, types, or ends it with a result). A dialog still open after its step, or run with no
// step left, is rejected (Escape).
class ScriptedModalRunner final : public IModalRunner {
public:
    using Step = std::function<void(QDialog&)>;
    void push(Step step) { script_.push_back(std::move(step)); }
    // A step that only ends the dialog with a result.
    void pushResult(int result);
    int run(QDialog& dialog) override;
    // The object names (or class names) of the dialogs run so far.
    const std::vector<std::string>& ran() const { return ran_; }

private:
    std::deque<Step> script_;
    std::vector<std::string> ran_;
};

}  // namespace k470::platform
