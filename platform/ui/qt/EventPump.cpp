#include "platform/ui/qt/EventPump.h"

#include <QCoreApplication>

#include <chrono>

namespace k470::platform {

void PumpEventsNow() {
    if (!QCoreApplication::instance()) return;
    // Real time: what the user waits for is the window answering, whatever clock the scan runs on.
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point last{};
    const Clock::time_point now = Clock::now();
    if (last != Clock::time_point{} && now - last < std::chrono::milliseconds(kEventPumpIntervalMs)) return;
    QCoreApplication::processEvents();
    last = Clock::now();
}

}  // namespace k470::platform
