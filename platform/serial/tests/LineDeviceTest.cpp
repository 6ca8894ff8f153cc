// The line choices: the configured line first, then the serial devices of a folder in order.
#include "platform/serial/LineDevice.h"
#include "platform/serial/LoopbackPort.h"
#include "platform/testsupport/TestRoot.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace k470::platform::serial {
namespace {

// These tests drive LineDevice through its whole life: choosing a line, opening it, cancelling the
// call, failing to open and being destroyed with reports still waiting. CountingSim stands in for
// the modem and counts opens and hang-ups. Reports collects the functions the device posts and
// runs them only when a test calls run(), so a test can check the state both before and after a
// report is delivered. The first two tests need neither helper: they check the list of names and
// the environment variable alone.
TEST(LineDevice, ConfiguredLineThenSerialDevicesInOrder) {
    test::TempRoot root;
    const auto dev = root.path() / "dev";
    std::filesystem::create_directories(dev);
    for (const char* n : {"ttyS10", "ttyS2", "ttyACM0", "ttyUSB1", "tty0", "ttySX", "null", "ttyUSB"})
        std::ofstream(dev / n) << "";
    const std::string p = dev.string() + "/";
    // Order goes by number, so ttyS2 precedes ttyS10 although plain text order would reverse them,
    // and ttyUSB comes before ttyACM. tty0, null and the names with no number after the prefix
    // (ttySX, ttyUSB) are left out.
    EXPECT_EQ(lineDeviceNames("sim", dev),
              (std::vector<std::string>{"sim", p + "ttyS2", p + "ttyS10", p + "ttyUSB1", p + "ttyACM0"}));
    // A configured line that is also in the folder moves to the front and is not listed twice.
    EXPECT_EQ(lineDeviceNames(p + "ttyUSB1", dev),
              (std::vector<std::string>{p + "ttyUSB1", p + "ttyS2", p + "ttyS10", p + "ttyACM0"}));
    // A folder that does not exist adds nothing and does not throw.
    EXPECT_EQ(lineDeviceNames("sim", root.path() / "missing"), (std::vector<std::string>{"sim"}));
}

TEST(LineDevice, SimUnlessConfigured) {
    const char* old = std::getenv("K470_FAX_LINE");
    // Copied at once, because the setenv and unsetenv calls below may invalidate the pointer
    // getenv returned.
    const std::string saved = old ? old : "";
    ::unsetenv("K470_FAX_LINE");
    EXPECT_EQ(configuredFaxLine(), "sim");
    ::setenv("K470_FAX_LINE", "/dev/ttyS1", 1);
    EXPECT_EQ(configuredFaxLine(), "/dev/ttyS1");
    if (old)
        ::setenv("K470_FAX_LINE", saved.c_str(), 1);
    else
        ::unsetenv("K470_FAX_LINE");
}

// A simulated line that hands out loopback ports and counts its calls.
struct CountingSim : ISimulatedLine {
    OpenedLine open() override {
        // Thrown before the count goes up, so opens holds successful opens only.
        if (fail) throw std::runtime_error("modem broken");
        ++opens;
        OpenedLine l;
        l.port = std::make_unique<LoopbackPort>();
        return l;
    }
    void hangUp() override { ++hangUps; }
    bool fail = false;
    int opens = 0, hangUps = 0;
};

// Plays the event loop. The posted lambda and the hooks capture this, so a Reports must stay in
// place and outlive any use of them; the tests declare it before the LineDevice.
struct Reports {
    std::deque<std::function<void()>> queue;
    std::vector<std::string> heard;
    LineDevice::Post post() {
        return [this](std::function<void()> f) { queue.push_back(std::move(f)); };
    }
    void hook(LineDevice& d) {
        d.OnPortOpen = [this] { heard.push_back("open"); };
        d.OnPortClose = [this] { heard.push_back("close"); };
    }
    void run() {
        while (!queue.empty()) {
            // Taken off the queue before it is called, so a function that posts another one can
            // grow the deque safely; the new one runs in the same loop.
            auto f = std::move(queue.front());
            queue.pop_front();
            f();
        }
    }
};

TEST(LineDevice, OpenAndCloseAreReportedLaterNeverFromInsideTheCall) {
    CountingSim sim;
    Reports r;
    LineDevice line(r.post(), &sim, "sim");
    r.hook(line);
    SerialPort* attached = nullptr;
    line.configAndOpen([&](OpenedLine& l) {
        attached = l.port.get();
        // The attach callback runs inside configAndOpen, ahead of the open report.
        EXPECT_TRUE(r.heard.empty());
    });
    EXPECT_NE(attached, nullptr);
    EXPECT_TRUE(line.isOpen());
    EXPECT_TRUE(r.heard.empty());
    r.run();
    EXPECT_EQ(r.heard, (std::vector<std::string>{"open"}));
    // A second open while the line is up is refused.
    EXPECT_THROW(line.configAndOpen([](OpenedLine&) {}), std::runtime_error);

    bool detached = false;
    // The detach callback and the hang-up both happen before cancelCall returns; only the close
    // report waits for run().
    EXPECT_TRUE(line.cancelCall([&] { detached = true; }));
    EXPECT_TRUE(detached);
    EXPECT_EQ(sim.hangUps, 1);
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(r.heard.size(), 1u);
    r.run();
    EXPECT_EQ(r.heard, (std::vector<std::string>{"open", "close"}));
    // With no call up it still answers true and reports closed; the modem is not hung up twice.
    EXPECT_TRUE(line.cancelCall({}));
    r.run();
    EXPECT_EQ(r.heard.back(), "close");
    EXPECT_EQ(sim.hangUps, 1);
}

TEST(LineDevice, FailedOpensThrowAndReportNothing) {
    test::TempRoot root;
    CountingSim sim;
    Reports r;
    struct Case {
        const char* name;
        std::string line;
        ISimulatedLine* sim;
        bool simFails, attachThrows;
        const char* message;
    } cases[] = {
        {"missing device", (root.path() / "ttyS9").string(), &sim, false, false, "ttyS9"},
        {"no simulator", "sim", nullptr, false, false, "No simulated fax modem"},
        {"simulator fails", "sim", &sim, true, false, "modem broken"},
        {"attach throws", "sim", &sim, false, true, "attach failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.fail = c.simFails;
        // The cases share one simulator, so hang-ups are compared as a difference from this
        // starting count.
        const int hangUps = sim.hangUps;
        LineDevice line(r.post(), c.sim, c.line);
        r.hook(line);
        try {
            line.configAndOpen([&](OpenedLine& l) {
                if (c.attachThrows) throw std::runtime_error("attach failed");
                // Reached only if a case that should fail earlier gets as far as attaching.
                ADD_FAILURE() << "attached " << l.port.get();
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(line.isOpen());
        // The simulated modem a failed attach started is hung up again.
        EXPECT_EQ(sim.hangUps - hangUps, c.attachThrows ? 1 : 0);
        r.run();
        EXPECT_TRUE(r.heard.empty());
    }
}

TEST(LineDevice, ReportsOfADeviceThatIsGoneAreDropped) {
    CountingSim sim;
    Reports r;
    {
        // The inner scope destroys the device before run(), while the hooks' target r lives on, so
        // a late report would show up in heard.
        LineDevice line(r.post(), &sim, "sim");
        r.hook(line);
        line.configAndOpen([](OpenedLine&) {});
    }
    r.run();
    EXPECT_TRUE(r.heard.empty());
}

}  // namespace
}  // namespace k470::platform::serial
