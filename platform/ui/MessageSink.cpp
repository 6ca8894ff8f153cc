/*
 * Routes message boxes to a replaceable sink and hands back the button chosen. messageBox asks the
 * process-wide sink, which is created as the stderr one on first use. Sinks either answer with the
 * default for the button set or take the next answer from a first-in, first-out queue filled
 * beforehand. Each queue has its own mutex, separate from the one guarding the installed sink.
 */
#include "platform/ui/MessageSink.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace k470::platform {

MsgAnswer defaultAnswer(MsgButtons b) {
    switch (b) {
        case MsgButtons::Ok:
        case MsgButtons::OkCancel: return MsgAnswer::Ok;
        case MsgButtons::YesNo:
        case MsgButtons::YesNoCancel: return MsgAnswer::Yes;
        case MsgButtons::RetryCancel: return MsgAnswer::Retry;
        case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
    }
    // Reached only when b holds a value outside the cases above.
    return MsgAnswer::Ok;
}

MsgAnswer StderrMessageSink::show(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return defaultAnswer(buttons);
}

MsgAnswer RecordingMessageSink::show(const std::string& text, const std::string& caption, MsgButtons buttons,
                                     MsgIcon icon) {
    // One lock covers both recording and taking the answer, so with concurrent callers the n-th
    // recorded box still gets the n-th scripted answer.
    std::lock_guard<std::mutex> g(m_);
    boxes_.push_back({text, caption, buttons, icon});
    if (!script_.empty()) {
        // The answer is not checked against the buttons: a queued Cancel is returned even for an
        // Ok box.
        const MsgAnswer a = script_.front();
        script_.pop_front();
        return a;
    }
    return defaultAnswer(buttons);
}

void RecordingMessageSink::scriptAnswer(MsgAnswer a) {
    std::lock_guard<std::mutex> g(m_);
    script_.push_back(a);
}

std::vector<RecordingMessageSink::Box> RecordingMessageSink::boxes() const {
    std::lock_guard<std::mutex> g(m_);
    return boxes_;
}

void RecordingMessageSink::clear() {
    std::lock_guard<std::mutex> g(m_);
    boxes_.clear();
    script_.clear();
}

namespace {

constexpr std::pair<const char*, MsgAnswer> kAnswerWords[] = {
    {"ok", MsgAnswer::Ok},       {"cancel", MsgAnswer::Cancel}, {"yes", MsgAnswer::Yes},       {"no", MsgAnswer::No},
    {"retry", MsgAnswer::Retry}, {"abort", MsgAnswer::Abort},   {"ignore", MsgAnswer::Ignore},
};

const char* answerWord(MsgAnswer a) {
    for (const auto& [word, answer] : kAnswerWords)
        if (answer == a) return word;
    return "?";
}

}  // namespace

// The match is exact and case-sensitive: "yes" gives Yes, while "YES" returns false and leaves out
// unchanged.
bool parseMsgAnswer(const std::string& word, MsgAnswer& out) {
    for (const auto& [w, answer] : kAnswerWords)
        if (word == w) {
            out = answer;
            return true;
        }
    return false;
}

MsgAnswer ScriptedAnswerSink::show(const std::string& text, const std::string& caption, MsgButtons buttons,
                                   MsgIcon icon) {
    // Copied out under the lock so that printing and the sink behind run without it.
    std::optional<MsgAnswer> scripted;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!answers_.empty()) {
            scripted = answers_.front();
            answers_.pop_front();
        }
    }
    if (scripted) {
        std::fprintf(stderr, "box \"%s: %s\" answered %s\n", caption.c_str(), text.c_str(), answerWord(*scripted));
        return *scripted;
    }
    // The sink behind may block in a modal box: it is asked outside the lock.
    return behind_ ? behind_->show(text, caption, buttons, icon) : defaultAnswer(buttons);
}

void ScriptedAnswerSink::queue(MsgAnswer a) {
    std::lock_guard<std::mutex> g(m_);
    answers_.push_back(a);
}

// Draws on the same queue as show, so an answer taken here is no longer there for a later box.
std::optional<MsgAnswer> ScriptedAnswerSink::take() {
    std::lock_guard<std::mutex> g(m_);
    if (answers_.empty()) return std::nullopt;
    const MsgAnswer a = answers_.front();
    answers_.pop_front();
    return a;
}

size_t ScriptedAnswerSink::waiting() const {
    std::lock_guard<std::mutex> g(m_);
    return answers_.size();
}

namespace {
std::mutex g_mutex;
std::shared_ptr<IMessageSink> g_sink;
}  // namespace

// The reference does not keep the sink alive; a caller that must outlast a setMessageSink holds
// the pointer from currentMessageSink instead.
IMessageSink& messageSink() {
    std::lock_guard<std::mutex> g(g_mutex);
    if (!g_sink) g_sink = std::make_shared<StderrMessageSink>();
    return *g_sink;
}

std::shared_ptr<IMessageSink> currentMessageSink() {
    std::lock_guard<std::mutex> g(g_mutex);
    if (!g_sink) g_sink = std::make_shared<StderrMessageSink>();
    return g_sink;
}

// Passing null brings back the stderr sink at the next use. The result is null if no sink was
// installed or used before.
std::shared_ptr<IMessageSink> setMessageSink(std::shared_ptr<IMessageSink> sink) {
    std::lock_guard<std::mutex> g(g_mutex);
    auto old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}

MsgAnswer messageBox(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) {
    std::shared_ptr<IMessageSink> sink;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        if (!g_sink) g_sink = std::make_shared<StderrMessageSink>();
        // This copy keeps the sink alive if another thread replaces it during show, and with the
        // lock released show may itself call messageBox.
        sink = g_sink;
    }
    return sink->show(text, caption, buttons, icon);
}

}  // namespace k470::platform
