#pragma once
// The event loop of a serial port: the fax engine's only way to wait. It owns timer triggers
// (fire once after n ticks), status triggers (fire once when the output queue has at least n bytes
// free, or at most n bytes used), the data event (new input), a queued cancel event and posted
// calls, and delivers them one at a time to a registered handler. Pauses and polls run the loop
// with delivery switched off (the busy switch), so whatever shares the loop -- the port itself and
// a simulated modem on a loopback port -- keeps running while the handler is never re-entered.
//
// Time is the process clock (platform/clock). On the virtual clock, when nothing can run the loop
// jumps straight to the next due time, so a 60-second time-out takes microseconds.
//
// A status trigger re-armed in the instant it fired waits until the queue level may have changed:
// time has moved on, or the port let out bytes since the handler returned (a port that writes at
// its pump). A handler that re-arms it without sending cannot spin the loop.
//
// Ticks are the engine's time unit: 1 tick = 1/18.2 s.
//
// Dispatch log (one line per entry, "<ms> <type>.<subtype> <data>" or "<ms> <type>.<subtype> <text>")
// and port trace (one line per chunk, "<ms> <dir> <hex bytes>", dir "tx" or "rx"; both rings keep the
// newest entries) are plain text for people and tests.

#include "platform/serial/SerialPort.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace k470::platform::serial {

inline constexpr uint32_t kMsgData = 0x7E01;
inline constexpr uint32_t kMsgTrigger = 0x7E02;
inline constexpr uint32_t kMsgCancel = 0x7EA0;

inline constexpr uint64_t ticksToMs(uint64_t ticks) { return (ticks * 10000 + 181) / 182; }
inline constexpr uint64_t msToTicks(uint64_t ms) { return ms * 182 / 10000; }

enum class StatusTrigger { OutFreeAtLeast = 3, OutUsedAtMost = 4 };

// Something that shares the loop (a simulated modem on the far end of a loopback port).
class IDispatchParticipant {
public:
    virtual ~IDispatchParticipant() = default;
    virtual void poll(uint64_t nowMs) = 0;
    virtual uint64_t nextDueMs(uint64_t nowMs) const = 0;  // UINT64_MAX: nothing planned
};

class PortDispatcher {
public:
    // handler(message, trigger handle); trigger 0 is the data event (and the cancel).
    using Handler = std::function<void(uint32_t msg, int trigger)>;

    explicit PortDispatcher(SerialPort& port, int maxTriggers = 16);
    ~PortDispatcher();
    PortDispatcher(const PortDispatcher&) = delete;
    PortDispatcher& operator=(const PortDispatcher&) = delete;

    SerialPort& port() { return port_; }

    // Triggers. Handles are > 0; -1 when no slot is free.
    int addTimerTrigger();
    int addStatusTrigger(StatusTrigger kind);
    void removeTrigger(int handle);
    void removeAllTriggers();
    int triggerCount() const;
    void setTimerTrigger(int handle, uint32_t ticks);      // fire once after ticks
    void setStatusTrigger(int handle, std::size_t bytes);  // fire once at the level
    void cancelTrigger(int handle);                        // disarm

    void registerHandler(Handler h) { handler_ = std::move(h); }
    void deregisterHandler() { handler_ = nullptr; }
    bool handlerRegistered() const { return static_cast<bool>(handler_); }

    // Busy switch: true stops event delivery. Answers the previous setting.
    bool setBusy(bool busy);
    bool busy() const { return busy_; }

    // Thread-safe: a cancel event taken at the next turn, before any other event.
    void postCancel();
    // Runs fn on the loop's thread at a later turn (after the current handler returned).
    void post(std::function<void()> fn);
    // Thread-safe: ends the loop's current wait, so a condition set from another thread is seen.
    void wake();

    void addParticipant(IDispatchParticipant* p) { participants_.push_back(p); }
    void removeParticipant(IDispatchParticipant* p);

    // Data pointers by slot.
    void setData(int slot, void* p);
    void* data(int slot) const;

    // Dispatch log.
    void setLogging(bool on) { logging_ = on; }
    bool logging() const { return logging_; }
    void addLogEntry(int type, int subtype, long data);
    void addLogText(int type, int subtype, const std::string& text);
    std::vector<std::string> dispatchLog() const { return {log_.begin(), log_.end()}; }
    // Port trace: every byte written and read, with the owner's name in the header line.
    void setTrace(bool on, std::string owner = {});
    std::string traceText() const;

    // Port operations that also trace.
    void put(std::span<const uint8_t> bytes);
    void putString(const std::string& s);
    int getChar();  // -1 when nothing waits
    bool charReady() { return port_.inAvailable() > 0; }

    // One turn: pump the port and the participants, then deliver at most one event when delivery
    // is on. Answers whether something was delivered or run.
    bool step();
    // Runs until done() holds or nothing can ever happen again (answers false then).
    bool run(const std::function<bool()>& done);
    // Pauses: the loop keeps going with delivery off.
    void delayMs(uint64_t ms);
    void delayTicks(uint32_t ticks) { delayMs(ticksToMs(ticks)); }
    // One polling step for routines that read the port themselves: let the loop move, then wait
    // until something may have changed (at most maxWaitMs).
    void processMessagesAndYield(uint64_t maxWaitMs = 5);

    uint64_t nowMs() const;
    uint64_t nowTicks() const { return msToTicks(nowMs()); }

private:
    struct Trigger {
        int handle = 0;
        bool timer = true;
        StatusTrigger kind = StatusTrigger::OutFreeAtLeast;
        bool armed = false;
        uint64_t dueMs = 0;
        std::size_t level = 0;
        uint64_t seq = 0;
        uint64_t lastFireMs = UINT64_MAX;
        std::size_t usedAfterFire = 0;  // the port's output level when the handler returned
    };
    Trigger* find(int handle);
    void pumpAll(uint64_t now);
    bool deliverOne(uint64_t now);
    uint64_t nextDue(uint64_t now, bool withTimers) const;
    // Waits for time to pass up to 'until' (or the next due event); false when nothing is due. On a
    // device with a descriptor the wait also ends at input, at room for held output and at wake().
    bool idle(uint64_t until, bool withTimers);
    void traceBytes(const char* dir, std::span<const uint8_t> bytes);

    SerialPort& port_;
    int maxTriggers_;
    std::vector<Trigger> triggers_;
    int nextHandle_ = 1;
    uint64_t armSeq_ = 0;
    Handler handler_;
    bool busy_ = false;
    bool inHandler_ = false;
    std::atomic<bool> cancelPending_{false};
    int wakeRead_ = -1, wakeWrite_ = -1;  // a pipe: a byte in it ends the descriptor wait
    std::mutex postMutex_;
    std::deque<std::function<void()>> posted_;
    std::vector<IDispatchParticipant*> participants_;
    void* slots_[8] = {};
    uint64_t lastRx_ = 0;
    bool logging_ = false;
    std::deque<std::string> log_;
    bool trace_ = false;
    std::string traceOwner_;
    std::deque<std::string> trace_lines_;
};

}  // namespace k470::platform::serial
