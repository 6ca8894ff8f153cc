#include "platform/clock/Clock.h"
#include "platform/serial/LoopbackPort.h"
#include "platform/serial/PortDispatcher.h"
#include "platform/serial/TermiosPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace k470::platform;
using namespace k470::platform::serial;

namespace {

struct VirtualTime : ::testing::Test {
    std::shared_ptr<IClock> previous;
    VirtualClock* vc = nullptr;
    void SetUp() override {
        auto c = std::make_shared<VirtualClock>(1000, 0);
        vc = c.get();
        previous = setClock(c);
    }
    void TearDown() override { setClock(previous); }
};

using Dispatcher = VirtualTime;

TEST_F(Dispatcher, TimersFireInDueOrderAndTheClockJumpsToThem) {
    LoopbackPort port;
    PortDispatcher d(port);
    const int a = d.addTimerTrigger();
    const int b = d.addTimerTrigger();
    std::vector<std::pair<int, uint64_t>> fired;
    d.registerHandler([&](uint32_t msg, int h) {
        EXPECT_EQ(msg, kMsgTrigger);
        fired.push_back({h, d.nowMs()});
    });
    d.setTimerTrigger(a, 1092);
    d.setTimerTrigger(b, 18);
    EXPECT_TRUE(d.run([&] { return fired.size() == 2; }));
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, b);
    EXPECT_EQ(fired[0].second, 1000 + ticksToMs(18));
    EXPECT_EQ(fired[1].first, a);
    EXPECT_EQ(fired[1].second, 1000 + 60000u);
    // Nothing armed any more: the loop reports that nothing can happen.
    EXPECT_FALSE(d.run([] { return false; }));
}

TEST_F(Dispatcher, OutputDrainsAtTheLineRateAndStatusTriggersFollowIt) {
    LoopbackPort port;
    PortDispatcher d(port);
    const int used = d.addStatusTrigger(StatusTrigger::OutUsedAtMost);
    uint64_t at = 0;
    d.registerHandler([&](uint32_t, int h) {
        if (h == used) at = d.nowMs();
    });
    std::vector<uint8_t> block(1920, 0x55);
    d.put(block);
    EXPECT_EQ(port.outUsed(), 1920u);
    EXPECT_EQ(port.outFree(), kOutCapacity - 1920);
    d.setStatusTrigger(used, 0);
    EXPECT_TRUE(d.run([&] { return at != 0; }));
    // 1920 bytes of 10 bits at 19200 bit/s: one second.
    EXPECT_NEAR(double(at - 1000), 1000.0, 21.0);
    EXPECT_EQ(port.farTake().size(), 1920u);
}

TEST_F(Dispatcher, DataEventsCancelAndPostedCallsRespectTheBusySwitch) {
    LoopbackPort port;
    PortDispatcher d(port);
    std::vector<uint32_t> msgs;
    d.postCancel();  // raised before anyone listens: kept
    const uint8_t hi[] = {'O', 'K'};
    port.farWrite(hi);
    d.setBusy(true);
    d.registerHandler([&](uint32_t m, int) {
        msgs.push_back(m);
        while (m == kMsgData && d.getChar() >= 0) {}
    });
    d.delayMs(500);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(d.nowMs(), 1500u);
    d.setBusy(false);
    bool ran = false;
    d.post([&] { ran = true; });
    d.run([&] { return msgs.size() == 2 && ran; });
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], kMsgCancel);
    EXPECT_EQ(msgs[1], kMsgData);
    EXPECT_TRUE(ran);
}

TEST_F(Dispatcher, TriggerSlotsRunOut) {
    LoopbackPort port;
    PortDispatcher d(port, 3);
    EXPECT_GT(d.addTimerTrigger(), 0);
    EXPECT_GT(d.addTimerTrigger(), 0);
    EXPECT_GT(d.addStatusTrigger(StatusTrigger::OutFreeAtLeast), 0);
    EXPECT_EQ(d.addStatusTrigger(StatusTrigger::OutUsedAtMost), -1);
    d.removeAllTriggers();
    EXPECT_EQ(d.triggerCount(), 0);
}

TEST(LoopbackPortTest, XoffHoldsOutputOnlyWithSoftwareFlow) {
    LoopbackPort port;
    const uint8_t xoff[] = {0x13};
    const uint8_t xon[] = {0x11};
    port.setSoftwareFlow(true);
    port.farWrite(xoff);
    EXPECT_EQ(port.inAvailable(), 0u);
    const uint8_t data[] = {1, 2, 3};
    port.write(data);
    port.pump(0);
    port.pump(100);
    EXPECT_EQ(port.outUsed(), 3u);
    port.farWrite(xon);
    port.pump(200);
    EXPECT_EQ(port.outUsed(), 0u);
    port.setSoftwareFlow(false);
    port.farWrite(xoff);
    EXPECT_EQ(port.inAvailable(), 1u);
}

// A pty whose slave side the port opens; master is the far end.
void openPty(TermiosPort& port, int flags, int& master) {
    master = posix_openpt(flags);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string err;
    ASSERT_TRUE(port.open(ptsname(master), err)) << err;
}

// The process on virtual time (from 1000 ms) with a port on a pty, all undone at the end.
struct PtyOnVirtualTime {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(1000, 0);
    std::shared_ptr<IClock> previous = setClock(clock);
    TermiosPort port;
    int master = -1;
    ~PtyOnVirtualTime() {
        port.close();
        if (master >= 0) ::close(master);
        setClock(previous);
    }
};

TEST(TermiosPortTest, PtyHasNoModemLinesButCarriesBytesBothWays) {
    TermiosPort port;
    int master = -1;
    ASSERT_NO_FATAL_FAILURE(openPty(port, O_RDWR | O_NOCTTY, master));
    port.setDtr(true);
    EXPECT_FALSE(port.modemLinesSupported());
    EXPECT_FALSE(port.carrier());
    const uint8_t at[] = {'A', 'T', '\r'};
    port.write(at);
    char buf[16] = {};
    ssize_t n = 0;
    for (int i = 0; i < 200 && n <= 0; ++i) {
        n = ::read(master, buf, sizeof buf);
        if (n <= 0) realClock().sleepMs(1);  // the pty answers in real time
    }
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::string(buf, 3), "AT\r");  // raw: CR not turned into LF
    ASSERT_EQ(::write(master, "\r\nOK\r\n", 6), 6);
    std::size_t got = 0;
    for (int i = 0; i < 200 && got < 6; ++i) {
        port.pump(0);
        got = port.inAvailable();
        if (got < 6) realClock().sleepMs(1);  // the pty answers in real time
    }
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(port.receivedTotal(), 6u);
    port.close();
    ::close(master);
}

// A modem on a pty says XOFF: with software flow on, what still reaches it after the XOFF is at most
// what a UART would have had on its way (the port lets a pty's output out at the line's speed in
// pieces), not the whole queue; XON lets the rest go. The loop waits on the descriptor meanwhile.
TEST(TermiosPortTest, XoffOnAPtyHoldsOutputWithinAFewBytes) {
    auto previous = setClock(std::make_shared<RealClock>());
    TermiosPort port;
    int master = -1;
    ASSERT_NO_FATAL_FAILURE(openPty(port, O_RDWR | O_NOCTTY | O_NONBLOCK, master));
    port.setSoftwareFlow(true);
    PortDispatcher disp(port);
    const std::vector<uint8_t> data(3000, 0x55);
    disp.put(data);
    std::size_t got = 0;
    auto take = [&] {
        uint8_t buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) got += static_cast<std::size_t>(n);
    };
    // The far end reads like a modem filling its buffer, then says XOFF.
    while (got < 400) {
        disp.delayMs(5);
        take();
    }
    const uint8_t xoff = 0x13, xon = 0x11;
    ASSERT_EQ(::write(master, &xoff, 1), 1);
    const std::size_t atXoff = got;
    disp.delayMs(10);
    take();
    const std::size_t settled = got;
    disp.delayMs(300);
    take();
    EXPECT_LE(got - atXoff, 128u) << "bytes after XOFF";
    EXPECT_EQ(got, settled) << "output went on under XOFF";
    EXPECT_GT(port.outUsed(), 0u);
    ASSERT_EQ(::write(master, &xon, 1), 1);
    for (Deadline by(10000, realClock()); got < data.size() && !by.expired();) {
        disp.delayMs(20);
        take();
    }
    EXPECT_EQ(got, data.size());
    EXPECT_EQ(port.outUsed(), 0u);
    port.close();
    ::close(master);
    setClock(previous);
}

// Software flow turned off while the last paced piece is still on its way at the port's speed: the
// driver keeps XON/XOFF on until that piece is out, as a real driver holding those bytes would stop
// them at the far end's XOFF; with nothing on its way it goes off at once.
TEST(TermiosPortTest, XonXoffStaysOnUntilThePacedBytesAreOut) {
    PtyOnVirtualTime pty;
    ASSERT_NO_FATAL_FAILURE(openPty(pty.port, O_RDWR | O_NOCTTY | O_NONBLOCK, pty.master));
    auto& port = pty.port;
    VirtualClock& clock = *pty.clock;
    const auto ixon = [&] {
        termios t{};
        EXPECT_EQ(tcgetattr(port.descriptor(), &t), 0);
        return (t.c_iflag & IXON) != 0;
    };
    port.setSpeed(9600);  // 960 bytes a second
    port.setSoftwareFlow(false);
    EXPECT_FALSE(ixon()) << "nothing on its way";
    port.setSoftwareFlow(true);
    port.write(std::vector<uint8_t>(960, 0x55));
    port.pump(clock.peekMs());
    EXPECT_EQ(port.outUsed(), 0u) << "a whole piece goes at once on an idle line";
    port.setSoftwareFlow(false);
    EXPECT_TRUE(ixon());
    EXPECT_EQ(port.nextDueMs(1000), 2000u);
    clock.advance(999);
    port.pump(clock.peekMs());
    EXPECT_TRUE(ixon()) << "still on its way";
    clock.advance(1);
    port.pump(clock.peekMs());
    EXPECT_FALSE(ixon());
}

// A sender that tops the queue up in small bursts, as the page sender does: the port lets each
// burst out at its next pump, and a trigger re-armed in that instant fires again as soon as the
// port has let the bursts out, so the line is kept busy at its rate; nothing waits for an unrelated
// wake-up. The line's time is virtual, the pty real.
TEST(TermiosPortTest, SmallBurstsKeepAPacedLineBusyAndReachTheFarEndInOrder) {
    PtyOnVirtualTime pty;
    ASSERT_NO_FATAL_FAILURE(openPty(pty.port, O_RDWR | O_NOCTTY | O_NONBLOCK, pty.master));
    auto& port = pty.port;
    VirtualClock& clock = *pty.clock;
    const int master = pty.master;
    port.setSoftwareFlow(true);
    PortDispatcher d(port);
    const int free = d.addStatusTrigger(StatusTrigger::OutFreeAtLeast);
    std::vector<uint8_t> sent, got;
    d.registerHandler([&](uint32_t, int h) {
        if (h != free || sent.size() >= 6000) return;
        for (int line = 0; line < 10; ++line) {
            std::vector<uint8_t> bytes(20);
            for (auto& b : bytes) b = static_cast<uint8_t>(sent.size() * 7 + line);
            sent.insert(sent.end(), bytes.begin(), bytes.end());
            d.put(bytes);
        }
        d.setStatusTrigger(free, 4096);
    });
    d.setStatusTrigger(free, 4096);
    const auto take = [&] {
        uint8_t buf[8192];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
    };
    EXPECT_TRUE(d.run([&] {
        take();
        return sent.size() >= 6000 && port.outUsed() == 0;
    }));
    take();
    EXPECT_EQ(got, sent);
    // 6000 bytes at 1920 a second, the first 2048 at once: about two seconds of line, not a
    // second per burst.
    EXPECT_LT(clock.peekMs() - 1000, 2300u);
}

}  // namespace
