#pragma once
// A serial port as the fax engine sees it: bytes in, bytes out, the modem lines and the output
// queue counters the page sender paces itself by. Writes never drop: what the line cannot take yet
// waits in a user-space queue, and outUsed() counts it with whatever the driver still holds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace k470::platform::serial {

// Nominal output capacity: outFree() = this - outUsed(), never below 0.
inline constexpr std::size_t kOutCapacity = 16384;

class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual void setSpeed(uint32_t bitsPerSecond) = 0;
    virtual uint32_t speed() const = 0;
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool on) = 0;
    // Carrier detect; false where the port has no modem lines.
    virtual bool carrier() = 0;
    // False when the device has no modem-control lines (a pseudo-terminal).
    virtual bool modemLinesSupported() const = 0;
    virtual void flush(bool input, bool output) = 0;
    // XON/XOFF on output only: the far end's 0x13 holds our output, 0x11 releases it.
    virtual void setSoftwareFlow(bool on) = 0;
    // RTS/CTS: output waits while the far end holds CTS off. Only a device with modem lines has them.
    virtual void setHardwareFlow(bool /*on*/) {}
    virtual void write(std::span<const uint8_t> bytes) = 0;
    // Copies up to out.size() received bytes; answers how many.
    virtual std::size_t read(std::span<uint8_t> out) = 0;
    virtual std::size_t inAvailable() = 0;
    virtual std::size_t outUsed() = 0;
    std::size_t outFree() {
        const std::size_t u = outUsed();
        return u >= kOutCapacity ? 0 : kOutCapacity - u;
    }
    // Every byte ever received; the dispatcher raises a data event when it grows.
    virtual uint64_t receivedTotal() const = 0;

    // Moves bytes between the user queues and the device; the dispatcher calls it every turn.
    virtual void pump(uint64_t nowMs) = 0;
    // The time (ms on the process clock) at which pump() has something new to do on its own, or
    // UINT64_MAX.
    virtual uint64_t nextDueMs(uint64_t nowMs) const = 0;
    // A device's descriptor, which the loop waits on instead of polling (-1: none), and whether
    // pump() waits for it to take output (the device refused the last write).
    virtual int descriptor() const { return -1; }
    virtual bool waitsToWrite() const { return false; }
};

}  // namespace k470::platform::serial
