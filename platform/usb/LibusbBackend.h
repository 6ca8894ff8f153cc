#pragma once
// The real bus through libusb-1.0.

#include "platform/usb/UsbBackend.h"

#include <memory>
#include <mutex>

namespace k470::platform::usb {

class LibusbContext;

class LibusbBackend final : public IUsbBackend {
public:
    LibusbBackend();
    ~LibusbBackend() override;

    std::string backendName() const override { return "usb"; }
    std::vector<UsbDeviceInfo> enumerate(std::string& error) override;
    std::shared_ptr<IUsbDevice> open(uint16_t vendorId, uint16_t productId, const std::string& name,
                                     std::string& error) override;

private:
    // Initialised on first use, so a program that never touches the bus never starts libusb.
    std::shared_ptr<LibusbContext> context(std::string& error);

    std::mutex mutex_;
    std::shared_ptr<LibusbContext> context_;
};

}  // namespace k470::platform::usb
