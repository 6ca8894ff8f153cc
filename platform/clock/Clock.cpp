#include "platform/clock/Clock.h"

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace k470::platform {

uint32_t RealClock::tickCount() { return static_cast<uint32_t>(nowMs()); }

uint64_t RealClock::nowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

void RealClock::sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool RealClock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                        const std::function<bool()>& pred) {
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

namespace {
// One poll over the descriptors; -1 waits without end.
bool pollDescriptors(std::span<DescriptorWait> fds, int timeoutMs) {
    std::vector<pollfd> p;
    p.reserve(fds.size());
    for (auto& d : fds) {
        d.ready = false;
        p.push_back({d.fd, static_cast<short>((d.readable ? POLLIN : 0) | (d.writable ? POLLOUT : 0)), 0});
    }
    int n = 0;
    do n = ::poll(p.data(), p.size(), timeoutMs);
    while (n < 0 && errno == EINTR);
    for (std::size_t i = 0; n > 0 && i < fds.size(); ++i) fds[i].ready = p[i].revents != 0;
    return n > 0;
}
}  // namespace

bool RealClock::waitForDescriptors(std::span<DescriptorWait> fds, uint32_t timeoutMs) {
    return pollDescriptors(fds, timeoutMs > INT32_MAX ? -1 : static_cast<int>(timeoutMs));
}

bool VirtualClock::waitForDescriptors(std::span<DescriptorWait> fds, uint32_t timeoutMs) {
    if (pollDescriptors(fds, 0)) return true;
    now_.fetch_add(timeoutMs);
    std::this_thread::yield();
    return false;
}

VirtualClock::VirtualClock(uint64_t startMs, uint32_t readStepMs) : now_(startMs), readStep_(readStepMs) {}

uint32_t VirtualClock::tickCount() { return static_cast<uint32_t>(now_.fetch_add(readStep_.load())); }

uint64_t VirtualClock::nowMs() { return now_.fetch_add(readStep_.load()); }

uint64_t VirtualClock::peekMs() const { return now_.load(); }

void VirtualClock::sleepMs(uint32_t ms) {
    now_.fetch_add(ms);
    // Let other threads (a reader thread, a simulated device) run as a real sleep would.
    std::this_thread::yield();
}

void VirtualClock::advance(uint64_t ms) { now_.fetch_add(ms); }

void VirtualClock::setReadStep(uint32_t ms) { readStep_.store(ms); }

bool VirtualClock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                           const std::function<bool()>& pred) {
    // Each real millisecond of waiting stands for a larger virtual slice, so a 30 s time-out
    // ends after well under a second of real time while a producer thread still gets to run.
    constexpr uint32_t kSliceMs = 50;
    uint64_t waited = 0;
    while (!pred()) {
        if (waited >= timeoutMs) return false;
        cv.wait_for(lock, std::chrono::milliseconds(1));
        if (pred()) return true;
        const uint64_t step = std::min<uint64_t>(kSliceMs, timeoutMs - waited);
        now_.fetch_add(step);
        waited += step;
    }
    return true;
}

namespace {
std::mutex g_clockMutex;
std::atomic<IClock*> g_raw{nullptr};
// Replaced clocks stay alive: another thread may still be inside a call on one. The list itself is
// never destroyed, for the same reason at process exit: a device thread may still wait on a clock.
std::vector<std::shared_ptr<IClock>>& keptClocks() {
    static auto& kept = *new std::vector<std::shared_ptr<IClock>>;
    return kept;
}

std::shared_ptr<IClock> makeDefaultClock() {
    const char* which = std::getenv("K470_CLOCK");
    if (which && std::strcmp(which, "virtual") == 0) return std::make_shared<VirtualClock>();
    return std::make_shared<RealClock>();
}
}  // namespace

IClock& realClock() {
    static auto& real = *new RealClock;  // never destroyed, as the kept clocks
    return real;
}

IClock& clock() {
    if (IClock* c = g_raw.load(std::memory_order_acquire)) return *c;
    std::lock_guard<std::mutex> g(g_clockMutex);
    if (!g_raw.load()) {
        keptClocks().push_back(makeDefaultClock());
        g_raw.store(keptClocks().back().get(), std::memory_order_release);
    }
    return *g_raw.load();
}

std::shared_ptr<IClock> setClock(std::shared_ptr<IClock> c) {
    std::lock_guard<std::mutex> g(g_clockMutex);
    std::shared_ptr<IClock> old;
    for (auto& k : keptClocks())
        if (k.get() == g_raw.load()) old = k;
    if (c) keptClocks().push_back(c);
    g_raw.store(c.get(), std::memory_order_release);
    return old;
}

VirtualClock* virtualClock() { return dynamic_cast<VirtualClock*>(&clock()); }

void Event::set() {
    {
        std::lock_guard<std::mutex> g(m_);
        set_ = true;
    }
    cv_.notify_all();
}

void Event::reset() {
    std::lock_guard<std::mutex> g(m_);
    set_ = false;
}

bool Event::wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> l(m_);
    const bool ok = clock().waitFor(cv_, l, timeoutMs, [this] { return set_; });
    if (ok && !manual_) set_ = false;
    return ok;
}

}  // namespace k470::platform
