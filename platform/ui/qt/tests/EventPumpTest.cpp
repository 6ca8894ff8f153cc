#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "platform/clock/Clock.h"
#include "platform/ui/qt/EventPump.h"

using namespace k470::platform;

// A step asked on every line runs the waiting events once per interval, not on every asking: an event
// posted just after a run waits for the next interval, then runs; after PumpEventsAtNextAsk it runs at
// the next asking.
TEST(EventPump, RunsWaitingEventsAtMostOncePerInterval) {
    IClock& wall = realClock();
    int ran = 0;
    const auto post = [&] { QTimer::singleShot(0, qApp, [&] { ++ran; }); };
    wall.sleepMs(2 * kEventPumpIntervalMs);
    const uint64_t before = wall.nowMs();
    post();
    PumpEventsNow();
    ASSERT_EQ(ran, 1) << "the first asking after a pause runs the events";
    post();
    PumpEventsNow();
    // Asked again within the interval (on a busy machine the second asking may come later).
    if (wall.nowMs() - before < uint64_t(kEventPumpIntervalMs) - 1)
        EXPECT_EQ(ran, 1) << "asked at once again, the events wait";
    wall.sleepMs(kEventPumpIntervalMs + 2);
    PumpEventsNow();
    EXPECT_EQ(ran, 2);
    // A window just shown is drawn at the next asking, however soon.
    post();
    PumpEventsAtNextAsk();
    PumpEventsNow();
    EXPECT_EQ(ran, 3);
}
