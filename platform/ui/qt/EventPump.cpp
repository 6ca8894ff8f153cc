#include "platform/ui/qt/EventPump.h"

#include "platform/clock/Clock.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>

namespace k470::platform {

namespace {

// When the calling thread last ran its events, in wall milliseconds (0: the next asking runs them).
uint64_t& lastRunMs() {
    thread_local uint64_t last = 0;
    return last;
}

}  // namespace

void PumpEventsNow() {
    if (!QCoreApplication::instance()) return;
    // Wall time: what the user waits for is the window answering, whatever clock the scan runs on.
    IClock& wall = realClock();
    uint64_t& last = lastRunMs();
    if (last != 0 && wall.nowMs() - last < uint64_t(kEventPumpIntervalMs)) return;
    QCoreApplication::processEvents();
    last = std::max<uint64_t>(wall.nowMs(), 1);
}

void PumpEventsAtNextAsk() { lastRunMs() = 0; }

}  // namespace k470::platform
