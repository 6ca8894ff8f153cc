#pragma once
// The one clock of the system: millisecond tick counts, sleeps and timed waits.
// Every wait in the product goes through here, so tests and the simulators can run on virtual time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace k470::platform {

// A descriptor to wait on and what to wait for.
struct DescriptorWait {
    int fd = -1;
    bool readable = true;
    bool writable = false;
    bool ready = false;  // set by the wait
};

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start; wraps after 49.7 days like the tick count it replaces.
    virtual uint32_t tickCount() = 0;
    // Milliseconds since an arbitrary start, never wrapping.
    virtual uint64_t nowMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    // Waits until pred() holds or timeoutMs has passed on this clock; the caller holds lock.
    // Returns pred() at the end.
    virtual bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                         const std::function<bool()>& pred) = 0;
    // Waits until one of the descriptors is ready as asked or timeoutMs has passed on this clock;
    // marks the ready ones and answers whether one is.
    virtual bool waitForDescriptors(std::span<DescriptorWait> fds, uint32_t timeoutMs) = 0;
    virtual bool isVirtual() const = 0;
};

class RealClock final : public IClock {
public:
    uint32_t tickCount() override;
    uint64_t nowMs() override;
    void sleepMs(uint32_t ms) override;
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                 const std::function<bool()>& pred) override;
    bool waitForDescriptors(std::span<DescriptorWait> fds, uint32_t timeoutMs) override;
    bool isVirtual() const override { return false; }

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Virtual time: sleeps advance it at once, and every read of the tick count advances it by a small
// step, so a busy wait on the tick count ends after a bounded number of reads instead of real time.
// Timed waits give other threads a short real slice, then move virtual time on.
class VirtualClock final : public IClock {
public:
    explicit VirtualClock(uint64_t startMs = 0, uint32_t readStepMs = 1);
    uint32_t tickCount() override;
    uint64_t nowMs() override;
    void sleepMs(uint32_t ms) override;
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                 const std::function<bool()>& pred) override;
    // Looks once without waiting; when nothing is ready the time-out passes at once.
    bool waitForDescriptors(std::span<DescriptorWait> fds, uint32_t timeoutMs) override;
    bool isVirtual() const override { return true; }

    void advance(uint64_t ms);
    void setReadStep(uint32_t ms);
    uint64_t peekMs() const;  // current virtual time without advancing it

private:
    std::atomic<uint64_t> now_;
    std::atomic<uint32_t> readStep_;
};

// The process-wide clock: K470_CLOCK=real|virtual picks it at first use (real when unset).
IClock& clock();
// Replaces the process-wide clock (tests, simulators); returns the previous one.
std::shared_ptr<IClock> setClock(std::shared_ptr<IClock> clock);
// The process-wide clock as a VirtualClock, or nullptr when it is real.
VirtualClock* virtualClock();
// Wall time, whatever the process-wide clock is: a host's time-out measures how long its user waits,
// not how far the simulated scanner's time has run.
IClock& realClock();

// Shorthands for the process-wide clock.
inline uint32_t tickCount() { return clock().tickCount(); }
inline void sleepMs(uint32_t ms) { clock().sleepMs(ms); }

// Wrap-safe tick arithmetic.
inline uint32_t ticksSince(uint32_t start, uint32_t now) { return now - start; }
inline bool tickReached(uint32_t deadline, uint32_t now) { return static_cast<int32_t>(now - deadline) >= 0; }

// A deadline on the process-wide clock (or on the one given).
class Deadline {
public:
    explicit Deadline(uint32_t timeoutMs, IClock& on = clock())
        : clock_(&on), start_(on.tickCount()), timeout_(timeoutMs) {}
    bool expired() const { return ticksSince(start_, clock_->tickCount()) >= timeout_; }
    uint32_t elapsedMs() const { return ticksSince(start_, clock_->tickCount()); }
    uint32_t remainingMs() const {
        const uint32_t e = elapsedMs();
        return e >= timeout_ ? 0 : timeout_ - e;
    }

private:
    IClock* clock_;
    uint32_t start_;
    uint32_t timeout_;
};

// An auto- or manual-reset event with a timed wait on the process-wide clock.
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false) : manual_(manualReset), set_(initiallySet) {}
    void set();
    void reset();
    // True when the event was set within timeoutMs.
    bool wait(uint32_t timeoutMs);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool set_;
};

}  // namespace k470::platform
