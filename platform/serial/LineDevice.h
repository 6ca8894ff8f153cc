#pragma once
// The fax line: the configured line (K470_FAX_LINE: "sim", the default, for the simulated modem, or a
// serial device path) opened into a port, with the open and the close reported later on the owner's
// thread, never from inside the call that caused them; and the lines the selection dialog offers.
// The platform knows no modem of its own: the program hands in the simulated one.

#include "platform/serial/PortDispatcher.h"
#include "platform/serial/SerialPort.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k470::platform::serial {

// K470_FAX_LINE, or "sim" when unset or empty.
std::string configuredFaxLine();

// The configured line first, then the serial devices found in devDir (ttyS*, ttyUSB*, ttyACM*) as
// full paths, each once, sorted by kind and then by number.
std::vector<std::string> lineDeviceNames(const std::string& configured, const std::filesystem::path& devDir = "/dev");

// An opened line: its port, and what has to share the port's loop (a modem on a loopback port) or null.
struct OpenedLine {
    std::unique_ptr<SerialPort> port;
    IDispatchParticipant* participant = nullptr;
};

// The simulated modem as a line.
class ISimulatedLine {
public:
    virtual ~ISimulatedLine() = default;
    // A fresh modem for one call; throws std::runtime_error when it cannot be started.
    virtual OpenedLine open() = 0;
    // After the port was closed: the modem hangs up and keeps what it received.
    virtual void hangUp() = 0;
};

class LineDevice {
public:
    // Runs a call later on the owner's thread.
    using Post = std::function<void(std::function<void()>)>;

    LineDevice(Post post, ISimulatedLine* sim, std::string line = configuredFaxLine());
    LineDevice(const LineDevice&) = delete;
    LineDevice& operator=(const LineDevice&) = delete;

    const std::string& SelectedDevice() const { return line_; }
    bool isOpen() const { return open_; }

    // Opens the line and hands its port to attach (on the caller's thread); OnPortOpen follows, posted.
    // Throws std::runtime_error naming the line when it cannot be opened; nothing is reported then.
    void configAndOpen(const std::function<void(OpenedLine&)>& attach);
    // Ends the call: detach closes the port, a simulated modem hangs up, OnPortClose follows, posted.
    // Always answers true, as a line that was never up is as good as hung up.
    bool cancelCall(const std::function<void()>& detach);

    std::function<void()> OnPortOpen;
    std::function<void()> OnPortClose;

private:
    void report(std::function<void()> LineDevice::*which);

    Post post_;
    ISimulatedLine* sim_;
    std::string line_;
    bool open_ = false;
    bool simOpen_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace k470::platform::serial
