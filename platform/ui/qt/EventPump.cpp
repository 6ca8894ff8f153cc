#include "platform/ui/qt/EventPump.h"

#include <QCoreApplication>

#include <chrono>

namespace k470::platform {

namespace {

// Real time: what the user waits for is the window answering, whatever clock the scan runs on.
using Clock = std::chrono::steady_clock;

// When the calling thread last ran its events (none: the next asking runs them).
Clock::time_point& lastRun() {
    thread_local Clock::time_point last{};
    return last;
}

}  // namespace

void PumpEventsNow() {
    if (!QCoreApplication::instance()) return;
    Clock::time_point& last = lastRun();
    if (last != Clock::time_point{} && Clock::now() - last < std::chrono::milliseconds(kEventPumpIntervalMs)) return;
    QCoreApplication::processEvents();
    last = Clock::now();
}

void PumpEventsAtNextAsk() { lastRun() = Clock::time_point{}; }

}  // namespace k470::platform
