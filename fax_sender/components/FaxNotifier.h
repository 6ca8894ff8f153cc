#pragma once
// Carries the send engine's notices from the thread its dispatcher runs on to the window thread, in
// the order they happen: the next-fax question, status, log and error wait until the window has
// handled them (the engine needs the answer, and the window reads the records meanwhile); the
// finish, already posted by the engine to run after it returned, is queued to the window.

#include "fax_sender/engine/record/FaxRecord.h"

#include <deque>
#include <functional>
#include <mutex>

namespace k470::kelvane {

// The notice numbers of the original message window, kept for the dispatch log and for readers.
enum FaxMessage : uint32_t {
    fmCancel = 32416,
    fmNextFax = 32417,
    fmStatus = 32418,
    fmLog = 32419,
    fmName = 32420,
    fmAccept = 32421,
    fmError = 32422,
    fmFinish = 32423,
};

// The window thread as the notifier sees it.
class IWindowThread {
public:
    virtual ~IWindowThread() = default;
    // Runs fn on the window thread and returns when it has run.
    virtual void send(const std::function<void()>& fn) = 0;
    // Runs fn on the window thread later.
    virtual void post(std::function<void()> fn) = 0;
};

// For a window on the dispatcher's own thread (tests, headless runs): sends run at once, posts wait
// in a queue until runPosted(), which the owner calls outside the dispatcher's loop.
class SameThreadWindow final : public IWindowThread {
public:
    void send(const std::function<void()>& fn) override { fn(); }
    void post(std::function<void()> fn) override;
    bool hasPosted() const;
    // Runs what was posted, in order, including what those calls post in turn.
    void runPosted();

private:
    mutable std::mutex m_;
    std::deque<std::function<void()>> posted_;
};

class TFxCustomAbstractFax;

class FaxNotifier final : public IFaxNotices {
public:
    FaxNotifier(TFxCustomAbstractFax& fax, IWindowThread& window) : fax_(fax), window_(window) {}

    bool nextFax(TFaxData& fax) override;
    void status(TFaxData& fax, bool first, bool last) override;
    void log(TFaxData& fax, TFaxLogCode code) override;
    void error(TFaxData& fax, int code) override;
    void finish(TFaxData& fax, int code) override;

private:
    TFxCustomAbstractFax& fax_;
    IWindowThread& window_;
};

}  // namespace k470::kelvane
