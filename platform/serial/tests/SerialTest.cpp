#include "platform/clock/Clock.h"
#include "platform/serial/LoopbackPort.h"
#include "platform/serial/PortDispatcher.h"
#include "platform/serial/TermiosPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

using namespace k470::platform;
using namespace k470::platform::serial;

namespace {

struct VirtualTime : ::testing::Test {
    std::shared_ptr<IClock> previous;
    VirtualClock* vc = nullptr;
    void SetUp() override
    {
        auto c = std::make_shared<VirtualClock>(1000, 0);
        vc = c.get();
        previous = setClock(c);
    }
    void TearDown() override { setClock(previous); }
};

using Dispatcher = VirtualTime;

TEST_F(Dispatcher, TimersFireInDueOrderAndTheClockJumpsToThem)
{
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

TEST_F(Dispatcher, OutputDrainsAtTheLineRateAndStatusTriggersFollowIt)
{
    LoopbackPort port;
    PortDispatcher d(port);
    const int used = d.addStatusTrigger(StatusTrigger::OutUsedAtMost);
    uint64_t at = 0;
    d.registerHandler([&](uint32_t, int h) {
        if (h == used)
            at = d.nowMs();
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

TEST_F(Dispatcher, DataEventsCancelAndPostedCallsRespectTheBusySwitch)
{
    LoopbackPort port;
    PortDispatcher d(port);
    std::vector<uint32_t> msgs;
    d.postCancel();  // raised before anyone listens: kept
    const uint8_t hi[] = {'O', 'K'};
    port.farWrite(hi);
    d.setBusy(true);
    d.registerHandler([&](uint32_t m, int) {
        msgs.push_back(m);
        while (m == kMsgData && d.getChar() >= 0) {
        }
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

TEST_F(Dispatcher, TriggerSlotsRunOut)
{
    LoopbackPort port;
    PortDispatcher d(port, 3);
    EXPECT_GT(d.addTimerTrigger(), 0);
    EXPECT_GT(d.addTimerTrigger(), 0);
    EXPECT_GT(d.addStatusTrigger(StatusTrigger::OutFreeAtLeast), 0);
    EXPECT_EQ(d.addStatusTrigger(StatusTrigger::OutUsedAtMost), -1);
    d.removeAllTriggers();
    EXPECT_EQ(d.triggerCount(), 0);
}

TEST(LoopbackPortTest, XoffHoldsOutputOnlyWithSoftwareFlow)
{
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

TEST(TermiosPortTest, PtyHasNoModemLinesButCarriesBytesBothWays)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    TermiosPort port;
    std::string err;
    ASSERT_TRUE(port.open(ptsname(master), err)) << err;
    port.setDtr(true);
    EXPECT_FALSE(port.modemLinesSupported());
    EXPECT_FALSE(port.carrier());
    const uint8_t at[] = {'A', 'T', '\r'};
    port.write(at);
    char buf[16] = {};
    ssize_t n = 0;
    for (int i = 0; i < 200 && n <= 0; ++i) {
        n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            realClock().sleepMs(1);  // the pty answers in real time
    }
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::string(buf, 3), "AT\r");  // raw: CR not turned into LF
    ASSERT_EQ(::write(master, "\r\nOK\r\n", 6), 6);
    std::size_t got = 0;
    for (int i = 0; i < 200 && got < 6; ++i) {
        port.pump(0);
        got = port.inAvailable();
        if (got < 6)
            realClock().sleepMs(1);  // the pty answers in real time
    }
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(port.receivedTotal(), 6u);
    port.close();
    ::close(master);
}

}  // namespace
