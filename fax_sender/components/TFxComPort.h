#pragma once
// The serial port component of the fax sender: the port settings the fax components ask of it, the
// trace and dispatch-log switches, and the port dispatcher that exists while the port is open. The
// line layer (or a test) hands it an opened port; closing writes the trace and the log beside the
// program.

#include "platform/serial/PortDispatcher.h"
#include "platform/serial/SerialPort.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace k470::kelvane {

enum class TapiMode { tmOn, tmAuto, tmOff };
// Only the plain device layer exists here; the other one is kept so the port check reads as designed.
enum class DeviceLayer { dlSerial, dlWinsock };
enum class Parity { pNone, pOdd, pEven };

inline constexpr uint32_t hwfUseDTR = 0x01;
inline constexpr uint32_t hwfUseRTS = 0x02;
inline constexpr uint32_t hwfRequireDSR = 0x04;
inline constexpr uint32_t hwfRequireCTS = 0x08;

class TFxComPort {
public:
    TFxComPort() = default;
    ~TFxComPort();
    TFxComPort(const TFxComPort&) = delete;
    TFxComPort& operator=(const TFxComPort&) = delete;

    uint32_t Baud = 19200;
    int DataBits = 8;
    int StopBits = 1;
    Parity ParityBits = Parity::pNone;
    std::size_t InSize = 4096;
    std::size_t OutSize = 4096;
    uint32_t HWFlowOptions = 0;
    std::size_t BufferFull = 0;
    std::size_t BufferResume = 0;
    bool AutoOpen = true;
    bool Tracing = false;
    std::size_t TraceSize = 10000;
    std::string TraceName = "APRO.TRC";
    bool Logging = false;
    std::string LogName = "APRO.LOG";
    TapiMode tapiMode = TapiMode::tmAuto;
    DeviceLayer deviceLayer = DeviceLayer::dlSerial;

    // Takes an opened port (owned) and makes its dispatcher.
    void open(std::unique_ptr<platform::serial::SerialPort> port);
    // Same over a port somebody else keeps (the loopback of the tests).
    void attach(platform::serial::SerialPort& port);
    // Runs the dispatcher's loop on a thread of its own until close(): the engine then lives there,
    // and calls posted to the dispatcher run there. Without it the owner runs the loop.
    void startDispatchThread();
    bool dispatchThreadRunning() const { return thread_.joinable(); }
    // Stops the loop's thread, writes the trace and the dispatch log, drops the dispatcher and
    // closes the port. Call it while the engine is idle (after its finish), never from the loop.
    void close();
    bool isOpen() const { return dispatcher_ != nullptr; }
    // Null while closed.
    platform::serial::PortDispatcher* dispatcher() { return dispatcher_.get(); }

    // Where a file name of the component goes: relative names land in the program's model folder,
    // never the working directory.
    static std::filesystem::path fileFor(const std::string& name);

private:
    void start(platform::serial::SerialPort& port);

    std::unique_ptr<platform::serial::SerialPort> owned_;
    platform::serial::SerialPort* port_ = nullptr;
    std::unique_ptr<platform::serial::PortDispatcher> dispatcher_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace k470::kelvane
