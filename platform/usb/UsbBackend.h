#pragma once
// A source of USB devices: the real bus (libusb) or the simulator.

#include "platform/usb/UsbDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace k470::platform::usb {

struct UsbDeviceInfo {
    // "bus-address" on the real bus, "sim-N" on the simulator; what an explicit device name matches.
    std::string name;
    UsbDeviceDescriptor descriptor;
};

class IUsbBackend {
public:
    virtual ~IUsbBackend() = default;
    // "usb" or "sim".
    virtual std::string backendName() const = 0;
    // Every device present, in the bus's order. A bus that cannot be read gives an empty list and the
    // reason in error.
    virtual std::vector<UsbDeviceInfo> enumerate(std::string& error) = 0;
    // Opens the first device with this vendor and product (or the named one when name is not empty),
    // claims interface 0 and finds its pipes. nullptr with the reason in error when none can be opened.
    virtual std::shared_ptr<IUsbDevice> open(uint16_t vendorId, uint16_t productId, const std::string& name,
                                             std::string& error) = 0;
};

}  // namespace k470::platform::usb
