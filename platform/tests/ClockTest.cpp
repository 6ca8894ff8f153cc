/*
 * Checks tick arithmetic, deadlines and events without waiting in real time. The tests that need
 * time to pass install a virtual clock through setClock, which moves on as it is read or slept on.
 * The clock is shared state, so each of them puts the previous one back at its end.
 */
#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace k470::platform;

TEST(Clock, TickArithmeticIsWrapSafe) {
    struct Case {
        // The third case crosses the 32-bit wrap: 0x100 ticks up to zero and 0x100 beyond it make
        // 0x200.
        uint32_t start, now, elapsed;
    } cases[] = {{0, 0, 0}, {100, 250, 150}, {0xFFFFFF00u, 0x00000100u, 0x200}, {0xFFFFFFFFu, 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ticksSince(c.start, c.now), c.elapsed);
        EXPECT_TRUE(tickReached(c.start + c.elapsed, c.now));
        EXPECT_FALSE(tickReached(c.start + c.elapsed + 1, c.now));
    }
}

TEST(Clock, BusyWaitOnVirtualTickCountEndsAfterBoundedReads) {
    auto vc = std::make_shared<VirtualClock>(0xFFFF0000u);  // starts near the wrap point on purpose
    auto old = setClock(vc);
    const uint32_t start = tickCount();
    uint64_t reads = 0;
    while (ticksSince(start, tickCount()) < 30000) ++reads;
    setClock(old);
    // One millisecond per read: 30 s of busy waiting is 30,000 reads, not 30 s of real time.
    EXPECT_GE(reads, 29990u);
    EXPECT_LE(reads, 30000u);
}

TEST(Clock, VirtualSleepAdvancesTimeAndDeadlinesExpire) {
    auto vc = std::make_shared<VirtualClock>(0, 0);
    auto old = setClock(vc);
    Deadline d(30000);
    EXPECT_FALSE(d.expired());
    sleepMs(29999);
    EXPECT_FALSE(d.expired());
    EXPECT_EQ(d.remainingMs(), 1u);
    sleepMs(1);
    EXPECT_TRUE(d.expired());
    setClock(old);
}

TEST(Clock, EventTimesOutOnVirtualTimeAndWakesWhenSet) {
    auto vc = std::make_shared<VirtualClock>(0, 0);
    auto old = setClock(vc);
    Event ev;
    const uint64_t before = vc->peekMs();
    EXPECT_FALSE(ev.wait(30000));
    EXPECT_GE(vc->peekMs() - before, 30000u);

    // The thread may set the event before or after the wait begins; the wait has to succeed in
    // either order.
    std::thread t([&] { ev.set(); });
    EXPECT_TRUE(ev.wait(60000));
    t.join();
    // Auto-reset: the wake-up was consumed.
    EXPECT_FALSE(ev.wait(0));
    setClock(old);
}
