/*
 * Builds a simulated K470 on an advanced virtual clock, and reports its protocol errors as test
 * failures unless the test expects them.
 */
#include "simulator/scanner/SimTestBench.h"

#include <gtest/gtest.h>

namespace k470::sim {

SimTestBench::SimTestBench(SimK470Config config) : backend_(std::make_shared<SimBackend>()) {
    root_.clock()->advance(kStartMs);
    device_ = backend_->addDevice(std::move(config));
    device_->setProtocolErrorHandler([this](const std::string& what) {
        if (!expectErrors_) ADD_FAILURE() << "simulated K470 protocol error: " << what;
    });
}

// The handler captures this bench, and a shared pointer from devicePtr() can keep the device alive
// after it.
SimTestBench::~SimTestBench() { device_->setProtocolErrorHandler(nullptr); }

std::shared_ptr<platform::usb::IUsbDevice> SimTestBench::open() {
    std::string error;
    auto d = backend_->open(device_->descriptor().idVendor, device_->descriptor().idProduct, "", error);
    EXPECT_NE(d, nullptr) << error;
    return d;
}

void SimTestBench::expectProtocolErrors() { expectErrors_ = true; }

}  // namespace k470::sim
