#pragma once
// The lowest layer of the scanner access library: vendor requests, register shadow and write
// modes, the bulk header and bulk pieces, chip and gamma memory, image reads and the button event
// wait, all through one USB device handle. Every operation answers true for success and false for
// failure and nothing else.

#include "platform/usb/UsbDevice.h"
#include "scanner_access/usb/ChipRegisters.h"
#include "scanner_access/usb/VendorRequests.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace k470::velkaro {

inline constexpr uint32_t kHighSpeedPiece = 61440;
inline constexpr uint32_t kFullSpeedPiece = 512;
// The still-image driver's time-out for a pending request.
inline constexpr uint32_t kTransferTimeoutMs = 300000;
inline constexpr uint32_t kEventWaitMs = 32;

// The 8-byte bulk header announcing the next bulk transfer.
struct BulkHeader {
    uint8_t direction = 0;  // 0 read from the chip, 1 write to it
    uint8_t port = kBulkPortMemory;
    uint32_t length = 0;  // without padding
    std::array<uint8_t, 8> bytes() const;
};

class UsbTransport {
public:
    UsbTransport();
    ~UsbTransport();
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    // The open device; the transport keeps it until Detach or destruction.
    void Attach(std::shared_ptr<platform::usb::IUsbDevice> device);
    void Detach();
    bool IsAttached() const { return device_ != nullptr; }

    bool Identify();
    bool ReadUsbSpeed(uint32_t& speedCode);
    uint8_t GetUsbSpeed() const { return static_cast<uint8_t>(speedCode_); }
    // Descriptor as read at identification (8 bytes on the original driver).
    platform::usb::UsbDeviceDescriptor DeviceDescriptor() const { return descriptor_; }
    bool WriteVerify() const { return (options_ & kOptionWriteVerify) != 0; }
    uint32_t PacketSize() const { return packetSize_; }

    bool WriteControl(uint8_t value, uint8_t length, const uint8_t* data);
    bool WriteControlIndexed(uint8_t value, uint8_t index, uint8_t length, const uint8_t* data);
    bool WriteControlNoVerify(uint8_t value, uint8_t index, uint8_t length, const uint8_t* data);
    bool ReadControl(uint8_t value, uint8_t length, uint8_t* buffer);
    bool ReadControlIndexed(uint8_t value, uint8_t index, uint8_t length, uint8_t* buffer);
    bool CheckWriteAck();
    // The status byte of 0x8E index 0x18 widened; 0 when the read failed.
    uint32_t ReadStatus();
    bool ReadStatus(uint32_t& value);
    // The button phase byte (0x8A); 0 when the read failed.
    bool ReadControl8A(uint8_t& phase);
    bool WriteControl8C(uint8_t index, uint8_t value);
    // Waits up to 32 ms for a button event; true with the event byte in buffer[0], else false with 0
    // there.
    bool WaitInterrupt(uint8_t* buffer, size_t size);

    bool SelectRegister(uint8_t address);
    bool ReadRegister(uint8_t address, uint8_t& value);
    bool ReadRegister24(uint8_t address, uint32_t& value);
    // mode 0 means the current write mode.
    bool WriteRegister(uint8_t address, uint8_t value, int mode = 0);
    bool WriteRegisterQuiet(uint8_t address, uint8_t value);
    bool WriteRegister16(uint8_t address, uint16_t value);
    bool WriteRegister24(uint8_t address, uint32_t value);
    // A list of (address, value) bytes, sent in requests of at most 32 pairs.
    bool SendRegisterPairs(const uint8_t* list, size_t byteCount);
    bool SetWriteMode(int mode);
    bool FlushRegisters();
    int WriteMode() const { return writeMode_; }
    // The last value given for a register, sent or not.
    uint8_t Shadow(uint8_t address) const { return shadow_[address]; }

    // One AFE register as the pair list (0x51, address), (0x3A, high), (0x3B, low) in one request.
    bool WriteAfeRegister(uint8_t afeAddress, uint16_t value);
    uint16_t AfeShadow(uint8_t afeAddress) const { return afeShadow_[afeAddress]; }

    bool SetRamAddress(uint16_t address);
    bool SetGammaAddress(uint16_t address);
    bool PrepareBulkRead(uint32_t length);
    bool BulkRead(uint8_t* buffer, uint32_t length);
    bool BulkWrite(const uint8_t* data, uint32_t length, BulkHeader header);

    bool ReadAsicRam(uint16_t address, uint8_t* buffer, uint32_t length);
    bool ReadGammaRam(uint16_t address, uint8_t* buffer, uint32_t length);
    bool WriteAsicRam(uint16_t address, const uint8_t* data, uint32_t length);
    bool WriteGammaRam(uint16_t address, const uint8_t* data, uint32_t length);
    bool ReadImageData(uint8_t* buffer, uint32_t length);

private:
    static constexpr uint16_t kOptionWriteVerify = 0x0001;
    // The memory interface normally frees within a few ms; waiting longer means it is stuck.
    static constexpr uint32_t kMemoryBusyLimitMs = 3000;
    static constexpr int kWriteAttempts = 5;

    bool controlOut(uint8_t value, uint8_t index, const uint8_t* data, uint8_t length);
    bool readPiece(uint8_t* dst, uint32_t want, uint32_t& moved);
    void setPadding(uint32_t length);
    int readAttempts() const { return speedCode_ == 1 ? 20 : 3; }
    uint32_t pieceSize() const { return speedCode_ == 1 ? kFullSpeedPiece : kHighSpeedPiece; }

    // Serialises every control exchange: the reader thread reads registers too, and a register read
    // is a select followed by a read that must not interleave with another.
    mutable std::recursive_mutex controlMutex_;
    std::shared_ptr<platform::usb::IUsbDevice> device_;
    platform::usb::UsbEndpoints endpoints_;

    uint16_t options_ = 0;
    platform::usb::UsbDeviceDescriptor descriptor_;
    uint32_t padding_ = 0;
    uint32_t packetSize_ = 64;
    uint32_t bulkRemaining_ = 0;
    uint32_t speedCode_ = 1;
    std::array<uint8_t, 256> shadow_{};
    std::array<uint16_t, 256> afeShadow_{};
    // Mode 2: pending value and dirty flag per register.
    std::array<uint8_t, 256> pendingValue_{};
    std::array<bool, 256> dirty_{};
    // Mode 4: (address, value) in call order.
    std::vector<std::array<uint8_t, 2>> queue_;
    int writeMode_ = 1;
    std::vector<uint8_t> bounce_;
};

}  // namespace k470::velkaro
