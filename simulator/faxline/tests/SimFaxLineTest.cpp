// The simulated modem as a line: a pseudo-terminal in real time, a loopback in the port's loop on
// virtual time, and the transcript kept beside the configuration when a call ends.
#include "platform/serial/LoopbackPort.h"
#include "platform/serial/TermiosPort.h"
#include "platform/testsupport/TestRoot.h"
#include "simulator/faxline/SimFaxLine.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace k470::sim::modem {
namespace {

// A file that is not there reads as an empty string, so a transcript that was not written shows up
// at the ASSERT_NE checks on its "call N" headings.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sends one command through the opened line and collects the answer until "OK" (real time).
std::string command(platform::serial::SerialPort& port, platform::serial::IDispatchParticipant* modem,
                    const std::string& cmd) {
    port.write(std::span(reinterpret_cast<const uint8_t*>(cmd.data()), cmd.size()));
    std::string got;
    auto& clk = platform::clock();
    // The limit runs on the real clock even when the modem is on virtual time, so an answer that
    // never comes ends the loop after five seconds.
    const platform::Deadline by(5000, platform::realClock());
    while (got.find("OK") == std::string::npos && !by.expired()) {
        port.pump(clk.nowMs());
        // A modem on a loopback port moves only when it is polled; on a pty it has its own thread,
        // and the participant is null.
        if (modem) modem->poll(clk.nowMs());
        uint8_t b[64];
        const std::size_t n = port.read(b);
        got.append(reinterpret_cast<const char*>(b), n);
        // Virtual time stands still unless this loop moves it, and the modem's answer is a timer:
        // with cmdDelayMs 1 a single step of 5 ms makes it due.
        if (auto* v = platform::virtualClock())
            v->advance(5);
        else
            platform::realClock().sleepMs(1);
    }
    return got;
}

TEST(SimFaxLine, RealTimeOnAPtyVirtualTimeInTheLoopTranscriptKeptPerCall) {
    test::TempRoot root(test::TempRoot::Options{false, false});
    const auto cfg = root.path() / "sim.json";
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // open() reads it.
    std::ofstream(cfg) << R"({"cmdDelayMs": 1})";
    SimFaxLine line(cfg.string());

    auto pty = line.open();
    ASSERT_TRUE(dynamic_cast<platform::serial::TermiosPort*>(pty.port.get()));
    EXPECT_EQ(pty.participant, nullptr);
    EXPECT_THROW(line.open(), std::runtime_error);
    EXPECT_NE(command(*pty.port, nullptr, "ATE0\r").find("OK"), std::string::npos);
    pty.port->close();
    line.hangUp();
    EXPECT_EQ(line.calls(), 1);

    {
        // On virtual time the modem shares the port's loop.
        auto vc = std::make_shared<platform::VirtualClock>(0, 0);
        // open() picks loopback or pty by the clock it finds, so the clock is changed first; the
        // old one goes back only after hangUp().
        auto old = platform::setClock(vc);
        auto loop = line.open();
        EXPECT_TRUE(dynamic_cast<platform::serial::LoopbackPort*>(loop.port.get()));
        ASSERT_NE(loop.participant, nullptr);
        EXPECT_NE(command(*loop.port, loop.participant, "AT+FCLASS=?\r").find("OK"), std::string::npos);
        loop.port->close();
        line.hangUp();
        platform::setClock(old);
    }
    EXPECT_EQ(line.calls(), 2);
    // The last transcript holds the second call alone, while transcript.txt holds both, with ATE0
    // between the two headings.
    EXPECT_EQ(line.lastTranscript().commands, (std::vector<std::string>{"AT+FCLASS=?"}));
    const std::string tr = readAll(root.path() / "transcript.txt");
    const auto first = tr.find("call 1\n"), second = tr.find("call 2\n");
    ASSERT_NE(first, std::string::npos) << tr;
    ASSERT_NE(second, std::string::npos) << tr;
    EXPECT_NE(tr.find("ATE0", first), std::string::npos);
    EXPECT_LT(tr.find("ATE0", first), second);
    EXPECT_NE(tr.find("AT+FCLASS=?", second), std::string::npos);
}

TEST(SimFaxLine, AConfigurationThatCannotBeReadRefusesTheCall) {
    test::TempRoot root;
    for (const char* json : {R"({"ringMs": "soon"})", R"({"ringMS": 10})", "{"}) {
        SCOPED_TRACE(json);
        std::ofstream(root.path() / "bad.json") << json;
        SimFaxLine line((root.path() / "bad.json").string());
        EXPECT_THROW(line.open(), std::runtime_error);
        // After a refused open there is no modem, so hangUp() returns early: no call is counted
        // and no transcript written.
        line.hangUp();
        EXPECT_EQ(line.calls(), 0);
    }
    SimFaxLine missing((root.path() / "none.json").string());
    EXPECT_THROW(missing.open(), std::runtime_error);
}

}  // namespace
}  // namespace k470::sim::modem
