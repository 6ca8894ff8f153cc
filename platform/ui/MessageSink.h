#pragma once
// Message boxes without a window system: the system asks an IMessageSink, which is a Qt message box in
// windowed programs, a recording sink in tests and a stderr sink in headless hosts.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace k470::platform {

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    virtual MsgAnswer show(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) = 0;
};

// The answer a box gives when nobody can answer it: the first (default) button.
MsgAnswer defaultAnswer(MsgButtons buttons);

// Writes each box to standard error and answers with the default button.
class StderrMessageSink final : public IMessageSink {
public:
    MsgAnswer show(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) override;
};

// Records every box; answers from a script of answers, then with the default button.
class RecordingMessageSink final : public IMessageSink {
public:
    struct Box {
        std::string text;
        std::string caption;
        MsgButtons buttons;
        MsgIcon icon;
    };
    MsgAnswer show(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) override;
    void scriptAnswer(MsgAnswer a);
    std::vector<Box> boxes() const;
    void clear();

private:
    mutable std::mutex m_;
    std::vector<Box> boxes_;
    std::deque<MsgAnswer> script_;
};

// Stands in front of another sink and answers boxes from a queue that a window's script fills; each box
// it answers is written to standard error. A box with no answer waiting goes to the sink behind it.
class ScriptedAnswerSink final : public IMessageSink {
public:
    explicit ScriptedAnswerSink(std::shared_ptr<IMessageSink> behind) : behind_(std::move(behind)) {}
    MsgAnswer show(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) override;
    void queue(MsgAnswer a);
    size_t waiting() const;
    // The next answer, taken from the queue (for a box of the program's own that is not a message box).
    std::optional<MsgAnswer> take();
    const std::shared_ptr<IMessageSink>& behind() const { return behind_; }

private:
    mutable std::mutex m_;
    std::deque<MsgAnswer> answers_;
    std::shared_ptr<IMessageSink> behind_;
};

// "ok", "cancel", "yes", "no", "retry", "abort" or "ignore"; false for any other word.
bool parseMsgAnswer(const std::string& word, MsgAnswer& out);

// The process-wide sink (stderr until a program or test sets another).
IMessageSink& messageSink();
std::shared_ptr<IMessageSink> currentMessageSink();
std::shared_ptr<IMessageSink> setMessageSink(std::shared_ptr<IMessageSink> sink);
// Shorthand for messageSink().show(...).
MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgButtons buttons = MsgButtons::Ok,
                     MsgIcon icon = MsgIcon::None);

}  // namespace k470::platform
