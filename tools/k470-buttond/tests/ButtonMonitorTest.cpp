// The monitor's polls against a scripted button reader and a recording panel starter.
#include <gtest/gtest.h>

#include <deque>

#include "platform/clock/Clock.h"
#include "platform/lock/NamedLock.h"
#include "platform/testsupport/TestRoot.h"
#include "tools/k470-buttond/ButtonMonitor.h"

namespace k470::buttond {
namespace {

struct Reader : IButtonReader {
    std::deque<int> words;  // -1: the read fails
    int reads = 0;
    uint32_t readMs = 0;  // wall time one read takes
    bool lockHeldDuringRead = false;
    bool ReadButtons(uint16_t& word, std::string& error) override {
        ++reads;
        if (readMs) platform::realClock().sleepMs(readMs);
        // The poll holds the scanner's lock while it reads: nobody else can take it now.
        platform::NamedLock probe(platform::kScannerLockName);
        lockHeldDuringRead = !probe.tryLock(0);
        const int w = words.empty() ? 0 : words.front();
        if (!words.empty()) words.pop_front();
        if (w < 0) {
            error = "gone";
            return false;
        }
        word = static_cast<uint16_t>(w);
        return true;
    }
};

struct Starter : IPanelStarter {
    std::vector<std::vector<std::string>> starts;
    bool Start(const std::vector<std::string>& args, std::string&) override {
        starts.push_back(args);
        return true;
    }
};

std::vector<std::string> Launch(int button) {
    return {"/StiDevice:K470-0", std::string("/StiEvent:") + platform::kButtonEventIds[button - 1]};
}

TEST(ButtonMonitor, APressStartsThePanelOnceAndAHeldButtonDoesNotRepeat) {
    test::TempRoot root;
    Reader reader;
    Starter starter;
    platform::FakeStillImage sti;
    ButtonMonitor monitor(reader, starter, sti);
    // Polls: idle, button 3 down, held, held, up, down again, buttons 1 and 4 together, read fails,
    // button 4 still down after the failure (counts as a new press: the failure may hide a release).
    reader.words = {0, 0x4, 0x4, 0x4, 0, 0x4, 0x9, -1, 0x8};
    std::vector<PollOutcome> outcomes;
    for (int i = 0; i < 9; ++i) outcomes.push_back(monitor.PollOnce());
    EXPECT_EQ(starter.starts,
              (std::vector<std::vector<std::string>>{Launch(3), Launch(3), Launch(1), Launch(4), Launch(4)}));
    EXPECT_EQ(outcomes[7], PollOutcome::ReadFailed);
    EXPECT_EQ(outcomes[8], PollOutcome::Read);
    EXPECT_TRUE(reader.lockHeldDuringRead);
    // Bits past the four buttons start nothing.
    reader.words = {0, 0xF0};
    monitor.PollOnce();
    monitor.PollOnce();
    EXPECT_EQ(starter.starts.size(), 5u);
    // The lock is free again after every poll.
    platform::NamedLock after(platform::kScannerLockName);
    EXPECT_TRUE(after.tryLock(0));
}

TEST(ButtonMonitor, NoLookWhileNotificationsAreOffOrTheScannerIsTaken) {
    test::TempRoot root;
    Reader reader;
    Starter starter;
    platform::FakeStillImage sti;
    ButtonMonitor monitor(reader, starter, sti);
    reader.words = {0x2};

    sti.enableHwNotifications(platform::kStillImageDeviceName, false);
    EXPECT_EQ(monitor.PollOnce(), PollOutcome::NotificationsOff);
    sti.enableHwNotifications(platform::kStillImageDeviceName, true);
    {
        platform::NamedLock dataSource(platform::kScannerLockName);
        ASSERT_TRUE(dataSource.tryLock(0));
        EXPECT_EQ(monitor.PollOnce(), PollOutcome::ScannerBusy);
    }
    EXPECT_EQ(reader.reads, 0);
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_EQ(monitor.PollOnce(), PollOutcome::Read);
    EXPECT_EQ(starter.starts, (std::vector<std::vector<std::string>>{Launch(2)}));
}

// A slow look (a loaded machine) makes the monitor wait nine times as long before the next one.
TEST(ButtonMonitor, SlowLooksStretchThePauseSoTheLockStaysMostlyFree) {
    test::TempRoot root;
    Reader reader;
    Starter starter;
    platform::FakeStillImage sti;
    ButtonMonitor monitor(reader, starter, sti);
    monitor.PollOnce();
    EXPECT_EQ(monitor.NextPauseMs(150), 150u);
    reader.readMs = 40;
    monitor.PollOnce();
    EXPECT_GE(monitor.LastHoldUs(), 40000u);
    EXPECT_GE(monitor.NextPauseMs(150), 360u);
    EXPECT_LT(monitor.NextPauseMs(150), 2000u);
    sti.enableHwNotifications(platform::kStillImageDeviceName, false);
    monitor.PollOnce();  // no look, no hold
    EXPECT_EQ(monitor.NextPauseMs(150), 150u);
}

}  // namespace
}  // namespace k470::buttond
