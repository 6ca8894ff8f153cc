// The monitor over the built access library and a simulated K470 on virtual time: a minute of polls
// at the monitor's pace reads the buttons and starts the panel for a press, and the scanner's register
// trace shows no register written by a poll, so neither the lamp nor the motor is touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/sti/StillImage.h"
#include "platform/usb/UsbBackendSelection.h"
#include "simulator/scanner/SimTestBench.h"
#include "tools/k470-buttond/ButtonMonitor.h"
#include "tools/k470-buttond/VelkaroButtons.h"

namespace k470::buttond {
namespace {

struct Starter : IPanelStarter {
    std::vector<std::vector<std::string>> starts;
    bool Start(const std::vector<std::string>& args, std::string&) override {
        starts.push_back(args);
        return true;
    }
};

// The registers each control write of the trace set (writes of value 0x83 carry register, value pairs).
std::set<uint8_t> writtenRegisters(const std::vector<sim::WireEntry>& wire) {
    std::set<uint8_t> out;
    for (const auto& e : wire)
        if (e.kind == sim::WireKind::ControlOut && e.wValue == 0x83)
            for (size_t i = 0; i + 1 < e.data.size(); i += 2) out.insert(e.data[i]);
    return out;
}

class ButtonReadTrace : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("K470_DEVICE");
        if (old) oldDevice_ = old;
        hadDevice_ = old != nullptr;
        ::setenv("K470_DEVICE", "sim", 1);
        auto backend = bench.backendPtr();
        oldProvider_ = platform::usb::setSimBackendProvider([backend] { return backend; });
        std::string error;
        reader =
            VelkaroButtons::Load(test::buildDir() / "root" / "windows" / "twain_32" / "K470" / "libVelkaro.so", error);
        ASSERT_TRUE(reader) << error;
    }
    void TearDown() override {
        reader.reset();
        platform::usb::setSimBackendProvider(oldProvider_);
        if (hadDevice_)
            ::setenv("K470_DEVICE", oldDevice_.c_str(), 1);
        else
            ::unsetenv("K470_DEVICE");
    }

    sim::SimTestBench bench;
    std::unique_ptr<VelkaroButtons> reader;

private:
    platform::usb::BackendProvider oldProvider_;
    bool hadDevice_ = false;
    std::string oldDevice_;
};

TEST_F(ButtonReadTrace, AMinuteOfPollsWritesNoRegisterAndStillSeesAPress) {
    Starter starter;
    platform::FakeStillImage sti;
    ButtonMonitor monitor(*reader, starter, sti);
    bench.device().clearWireLog();
    int reads = 0;
    // 400 polls 150 ms apart; button 3 is pressed at the 100th and let go at the 110th.
    for (int poll = 0; poll < 400; ++poll) {
        if (poll == 100) bench.device().pressButton(2);
        if (poll == 110) bench.device().releaseButton(2);
        reads += monitor.PollOnce() == PollOutcome::Read;
        bench.clock().advance(150);
    }
    EXPECT_EQ(reads, 400);
    const std::vector<std::vector<std::string>> expected = {
        platform::stiLaunchArguments(platform::kStillImageDeviceId, 3)};
    EXPECT_EQ(starter.starts, expected);
    const auto wire = bench.device().wireLog();
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(writtenRegisters(wire), std::set<uint8_t>{}) << "a poll wrote registers";
    EXPECT_EQ(bench.device().snapshot().reg(0x03), 0) << "the lamp stays off";
    EXPECT_GE(bench.clock().nowMs(), sim::SimTestBench::kStartMs + 60000);
}

}  // namespace
}  // namespace k470::buttond
