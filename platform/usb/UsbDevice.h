#pragma once
// One opened USB device: vendor control transfers, bulk and interrupt pipes, its descriptor and speed.
// The scanner access library talks to the scanner only through this interface, so it never knows
// whether a real device or the simulated one answers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace k470::platform::usb {

enum class UsbStatus {
    Ok,
    Timeout,
    Stall,     // the device refused the request
    NoDevice,  // unplugged or closed
    Overflow,  // the device sent more than the buffer holds
    Error,     // any other failure of the transfer
};

std::string_view statusText(UsbStatus status);

enum class UsbSpeed { Unknown, Low, Full, High, Super };

// The identification the still-image driver returned for a device: the fields that matter of the
// standard device descriptor.
struct UsbDeviceDescriptor {
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint16_t bcdDevice = 0;
    uint16_t languageId = 0x0409;
};

// The pipes of interface 0 that the scanner protocol uses.
struct UsbEndpoints {
    uint8_t bulkIn = 0x81;
    uint8_t bulkOut = 0x02;
    uint8_t interruptIn = 0x83;
    uint16_t maxPacketBulk = 512;
};

// bmRequestType values of the vendor requests (device recipient).
inline constexpr uint8_t kVendorOut = 0x40;
inline constexpr uint8_t kVendorIn = 0xC0;

class IUsbDevice {
public:
    virtual ~IUsbDevice() = default;

    // A control transfer; the direction comes from bit 7 of bmRequestType. data.size() is wLength.
    virtual UsbStatus controlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                      std::span<uint8_t> data, size_t& transferred, uint32_t timeoutMs) = 0;
    virtual UsbStatus bulkIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t timeoutMs) = 0;
    virtual UsbStatus bulkOut(uint8_t endpoint, std::span<const uint8_t> data, size_t& transferred,
                              uint32_t timeoutMs) = 0;
    virtual UsbStatus interruptIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred,
                                  uint32_t timeoutMs) = 0;

    virtual UsbDeviceDescriptor deviceDescriptor() const = 0;
    virtual UsbSpeed speed() const = 0;
    virtual UsbEndpoints endpoints() const = 0;
};

}  // namespace k470::platform::usb
