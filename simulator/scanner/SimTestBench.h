#pragma once
// A test's simulated K470: a fresh run-time root on a virtual clock (started well past the first
// seconds of uptime, as on a machine that has been running), a private simulator bus with one K470,
// and its protocol self-checks turned into test failures. Tests that provoke protocol errors on
// purpose say so with expectProtocolErrors() and then inspect them.

#include "platform/testsupport/TestRoot.h"
#include "platform/usb/UsbDevice.h"
#include "simulator/scanner/SimBackend.h"
#include "simulator/scanner/SimK470.h"

#include <memory>
#include <string>
#include <vector>

namespace k470::sim {

class SimTestBench {
public:
    static constexpr uint64_t kStartMs = 10'000'000;

    explicit SimTestBench(SimK470Config config = {});
    ~SimTestBench();

    SimBackend& backend() { return *backend_; }
    std::shared_ptr<SimBackend> backendPtr() { return backend_; }
    SimK470& device() { return *device_; }
    std::shared_ptr<SimK470> devicePtr() { return device_; }
    platform::VirtualClock& clock() { return *root_.clock(); }
    // A new handle on the K470, as the library opens it.
    std::shared_ptr<platform::usb::IUsbDevice> open();

    // Protocol errors are then collected instead of failing the test.
    void expectProtocolErrors();
    std::vector<std::string> protocolErrors() { return device_->takeProtocolErrors(); }

private:
    test::TempRoot root_;
    std::shared_ptr<SimBackend> backend_;
    std::shared_ptr<SimK470> device_;
    bool expectErrors_ = false;
};

}  // namespace k470::sim
