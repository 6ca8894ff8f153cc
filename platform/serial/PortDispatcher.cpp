/*
 * Runs a single-threaded event loop around a serial port. Each turn pumps the port and the
 * participants, then delivers at most one thing, in the order cancel, posted call, due trigger,
 * new input. When a turn delivers nothing, the loop waits for the next due time, on a virtual
 * clock, a descriptor or a short sleep. Pauses use the same pumping and waiting with the busy
 * switch on, so they can be called from inside a handler. Other threads reach the loop through the
 * cancel flag, the locked queue of posted calls and the wake pipe.
 */
#include "platform/serial/PortDispatcher.h"

#include "platform/clock/Clock.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace k470::platform::serial {

namespace {
constexpr std::size_t kLogRing = 4096;
constexpr std::size_t kTraceRing = 4096;
}  // namespace

PortDispatcher::PortDispatcher(SerialPort& port, int maxTriggers) : port_(port), maxTriggers_(maxTriggers) {
    int fds[2];
    // Non-blocking at both ends: wake() cannot hang on a full pipe, and draining stops at an empty
    // one. If the pipe cannot be made, both ends stay -1 and waits use the port's descriptor
    // alone.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

PortDispatcher::~PortDispatcher() {
    for (const int fd : {wakeRead_, wakeWrite_})
        if (fd >= 0) ::close(fd);
}

void PortDispatcher::wake() {
    const char b = 1;
    if (wakeWrite_ >= 0 && ::write(wakeWrite_, &b, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
}

uint64_t PortDispatcher::nowMs() const {
    // Reading the virtual clock must not move it, or every poll would shift the engine's timings.
    if (VirtualClock* v = virtualClock()) return v->peekMs();
    return clock().nowMs();
}

PortDispatcher::Trigger* PortDispatcher::find(int handle) {
    for (auto& t : triggers_)
        if (t.handle == handle) return &t;
    return nullptr;
}

int PortDispatcher::addTimerTrigger() {
    if (static_cast<int>(triggers_.size()) >= maxTriggers_) return -1;
    Trigger t;
    // Handles count upwards and are not reused after a removal, so a stale handle does not hit a
    // newer trigger.
    t.handle = nextHandle_++;
    t.timer = true;
    triggers_.push_back(t);
    return t.handle;
}

int PortDispatcher::addStatusTrigger(StatusTrigger kind) {
    if (static_cast<int>(triggers_.size()) >= maxTriggers_) return -1;
    Trigger t;
    t.handle = nextHandle_++;
    t.timer = false;
    t.kind = kind;
    triggers_.push_back(t);
    return t.handle;
}

void PortDispatcher::removeTrigger(int handle) {
    std::erase_if(triggers_, [handle](const Trigger& t) { return t.handle == handle; });
}

void PortDispatcher::removeAllTriggers() { triggers_.clear(); }

int PortDispatcher::triggerCount() const { return static_cast<int>(triggers_.size()); }

void PortDispatcher::setTimerTrigger(int handle, uint32_t ticks) {
    if (Trigger* t = find(handle); t && t->timer) {
        t->armed = true;
        // Ticks round up to whole milliseconds, so a timer does not fire early: 18 ticks are
        // 989.01 ms and become 990.
        t->dueMs = nowMs() + ticksToMs(ticks);
        // The arming number settles ties between triggers due at the same time, and re-arming
        // moves a trigger to the back.
        t->seq = ++armSeq_;
    }
}

void PortDispatcher::setStatusTrigger(int handle, std::size_t bytes) {
    if (Trigger* t = find(handle); t && !t->timer) {
        t->armed = true;
        t->level = bytes;
        t->seq = ++armSeq_;
    }
}

void PortDispatcher::cancelTrigger(int handle) {
    if (Trigger* t = find(handle)) t->armed = false;
}

bool PortDispatcher::setBusy(bool busy) {
    const bool was = busy_;
    busy_ = busy;
    // Callers restore this value rather than clearing the switch, which lets pauses nest.
    return was;
}

void PortDispatcher::postCancel() {
    // The flag is set before the wake-up, so the woken loop finds it. Several cancels before the
    // next delivery merge into one event.
    cancelPending_.store(true);
    wake();
}

void PortDispatcher::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(postMutex_);
        posted_.push_back(std::move(fn));
    }
    wake();
}

void PortDispatcher::removeParticipant(IDispatchParticipant* p) { std::erase(participants_, p); }

void PortDispatcher::setData(int slot, void* p) {
    if (slot >= 0 && slot < 8) slots_[slot] = p;
}

void* PortDispatcher::data(int slot) const { return slot >= 0 && slot < 8 ? slots_[slot] : nullptr; }

void PortDispatcher::addLogEntry(int type, int subtype, long data) { addLogText(type, subtype, std::to_string(data)); }

void PortDispatcher::addLogText(int type, int subtype, const std::string& text) {
    log_.push_back(std::to_string(nowMs()) + " " + std::to_string(type) + "." + std::to_string(subtype) + " " + text);
    // One entry is added at a time, so dropping one keeps the ring at its limit.
    if (log_.size() > kLogRing) log_.pop_front();
}

void PortDispatcher::setTrace(bool on, std::string owner) {
    trace_ = on;
    traceOwner_ = std::move(owner);
}

std::string PortDispatcher::traceText() const {
    std::string s = "# port trace of " + (traceOwner_.empty() ? std::string("(unnamed)") : traceOwner_) + "\n";
    for (const auto& l : trace_lines_) s += l + "\n";
    return s;
}

void PortDispatcher::traceBytes(const char* dir, std::span<const uint8_t> bytes) {
    if (!trace_ || bytes.empty()) return;
    const std::string head = std::to_string(nowMs()) + " " + dir;
    std::string hex;
    char b[4];
    for (const uint8_t c : bytes) {
        std::snprintf(b, sizeof b, " %02X", c);
        hex += b;
    }
    // Received bytes come one at a time; keep them on one line per millisecond.
    if (!trace_lines_.empty() && trace_lines_.back().starts_with(head + " ") && dir[0] == 'r')
        trace_lines_.back() += hex;
    else
        trace_lines_.push_back(head + hex);
    if (trace_lines_.size() > kTraceRing) trace_lines_.pop_front();
}

void PortDispatcher::put(std::span<const uint8_t> bytes) {
    traceBytes("tx", bytes);
    port_.write(bytes);
}

void PortDispatcher::putString(const std::string& s) {
    put(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

int PortDispatcher::getChar() {
    uint8_t c = 0;
    // The int result keeps a received 0xFF, returned as 255, apart from the -1 for no input.
    if (port_.read(std::span(&c, 1)) != 1) return -1;
    traceBytes("rx", std::span(&c, 1));
    return c;
}

void PortDispatcher::pumpAll(uint64_t now) {
    port_.pump(now);
    if (participants_.empty()) return;
    for (auto* p : participants_) p->poll(now);
    // The second pump lets the port act in the same turn on what the participants just did.
    port_.pump(now);
}

bool PortDispatcher::deliverOne(uint64_t now) {
    // handler_ is tested first, so the flag is not cleared while there is nobody to receive the
    // cancel.
    if (handler_ && cancelPending_.exchange(false)) {
        inHandler_ = true;
        handler_(kMsgCancel, 0);
        inHandler_ = false;
        return true;
    }
    {
        std::function<void()> fn;
        {
            // The lock covers only the removal from the queue. The call runs without it, so it may
            // post again itself.
            std::lock_guard<std::mutex> g(postMutex_);
            if (!posted_.empty()) {
                fn = std::move(posted_.front());
                posted_.pop_front();
            }
        }
        if (fn) {
            fn();
            return true;
        }
    }
    // Posted calls above run even without a handler; triggers and data need one.
    if (!handler_) return false;
    // The earliest due timer first; triggers armed in the same instant in arming order.
    Trigger* due = nullptr;
    for (auto& t : triggers_) {
        if (!t.armed) continue;
        bool fire = false;
        if (t.timer)
            fire = t.dueMs <= now;
        else if (t.lastFireMs == now && port_.outUsed() >= t.usedAfterFire)
            fire = false;
        else if (t.kind == StatusTrigger::OutFreeAtLeast)
            fire = port_.outFree() >= t.level;
        else
            fire = port_.outUsed() <= t.level;
        if (!fire) continue;
        // A status trigger counts as due now, so an overdue timer goes first: at 100 ms, a timer
        // due at 90 beats it, while one due at exactly 100 ties and the lower arming number wins.
        const uint64_t key = t.timer ? t.dueMs : now;
        if (!due || key < (due->timer ? due->dueMs : now) ||
            (key == (due->timer ? due->dueMs : now) && t.seq < due->seq))
            due = &t;
    }
    if (due) {
        // Disarmed before the call, so that a handler which arms the trigger again is not
        // overruled afterwards.
        due->armed = false;
        due->lastFireMs = now;
        const int h = due->handle;
        const bool status = !due->timer;
        inHandler_ = true;
        handler_(kMsgTrigger, h);
        inHandler_ = false;
        // Looked up again by handle, because the handler may have added or removed triggers and
        // left the old pointer dangling.
        if (Trigger* t = status ? find(h) : nullptr) t->usedAfterFire = port_.outUsed();
        return true;
    }
    const uint64_t rx = port_.receivedTotal();
    // Compares the running total, not the queue, so bytes a handler leaves unread raise no further
    // event until more arrive.
    if (rx != lastRx_) {
        // Recorded before the handler runs, so input arriving meanwhile still counts as new. If
        // the bytes were already read elsewhere, no event follows.
        lastRx_ = rx;
        if (port_.inAvailable() > 0) {
            inHandler_ = true;
            handler_(kMsgData, 0);
            inHandler_ = false;
            return true;
        }
    }
    return false;
}

bool PortDispatcher::step() {
    const uint64_t now = nowMs();
    pumpAll(now);
    // While busy, events are held back but the pumping above has still been done.
    if (busy_) return false;
    return deliverOne(now);
}

uint64_t PortDispatcher::nextDue(uint64_t now, bool withTimers) const {
    uint64_t next = port_.nextDueMs(now);
    for (auto* p : participants_) next = std::min(next, p->nextDueMs(now));
    // Status triggers have no time of their own; they depend on the output level. Timers are left
    // out when delivery is off, since waking for them would achieve nothing.
    if (withTimers && handler_)
        for (const auto& t : triggers_)
            if (t.armed && t.timer) next = std::min(next, t.dueMs);
    return next;
}

bool PortDispatcher::idle(uint64_t until, bool withTimers) {
    const uint64_t now = nowMs();
    uint64_t next = std::min(until, nextDue(now, withTimers));
    if (next == UINT64_MAX) return false;
    // Waits at least 1 ms, so time moves on even when something is already due but cannot be
    // delivered yet.
    if (next <= now) next = now + 1;
    if (VirtualClock* v = virtualClock()) {
        v->advance(next - now);
    } else if (port_.descriptor() >= 0) {
        DescriptorWait fds[] = {{port_.descriptor(), true, port_.waitsToWrite()}, {wakeRead_, true, false}};
        // The pipe is included only if it exists. A wait too long for 32 bits is cut short, and
        // the caller simply comes round again.
        clock().waitForDescriptors(std::span(fds, wakeRead_ >= 0 ? 2 : 1),
                                   static_cast<uint32_t>(std::min<uint64_t>(next - now, UINT32_MAX)));
        char drain[64];
        // A full 64-byte read may leave more behind, so reading goes on until a short or failed
        // read.
        while (fds[1].ready && ::read(wakeRead_, drain, sizeof drain) == static_cast<ssize_t>(sizeof drain)) {}
    } else {
        // Without a descriptor nothing can interrupt the sleep, so it is kept to 5 ms for posted
        // work to be noticed soon.
        clock().sleepMs(static_cast<uint32_t>(std::min<uint64_t>(next - now, 5)));
    }
    return true;
}

bool PortDispatcher::run(const std::function<bool()>& done) {
    while (!done()) {
        // done() is asked again after an empty turn, because pumping alone may have fulfilled it
        // and waiting would then be wrong.
        if (!step() && !done()) {
            const bool pending = cancelPending_.load() || [&] {
                std::lock_guard<std::mutex> g(postMutex_);
                return !posted_.empty();
            }();
            // Work that came in after the turn's own check is taken at once instead of after a
            // wait. While busy it cannot be delivered, so the loop waits as usual.
            if (pending && !busy_) continue;
            if (!idle(UINT64_MAX, !busy_)) return false;
        }
    }
    return true;
}

void PortDispatcher::delayMs(uint64_t ms) {
    const bool was = setBusy(true);
    const uint64_t target = nowMs() + ms;
    while (nowMs() < target) {
        pumpAll(nowMs());
        // The wait may end early at input or a wake-up, hence the loop around it. Timers that fall
        // due meanwhile stay armed and fire once delivery is back on.
        idle(target, false);
    }
    // Brings the port and participants up to the end of the pause before delivery is restored.
    pumpAll(nowMs());
    setBusy(was);
}

void PortDispatcher::processMessagesAndYield(uint64_t maxWaitMs) {
    const bool was = setBusy(true);
    pumpAll(nowMs());
    // Input already waiting skips the wait, so a caller reading byte by byte is not slowed down.
    if (port_.inAvailable() == 0) idle(nowMs() + maxWaitMs, false);
    pumpAll(nowMs());
    setBusy(was);
}

}  // namespace k470::platform::serial
