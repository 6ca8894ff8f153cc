/*
 * Carries register, memory and image traffic to the scanner's chip over USB control, bulk and
 * interrupt transfers. Attach supplies the device, and Identify then settles the packet size and
 * whether control writes are verified. WriteRegister sends a value at once or defers it until
 * FlushRegisters, depending on the write mode. A memory access runs in a fixed order: set the
 * address, select the port, announce the length in an eight-byte header, then move the data padded
 * to whole packets. The recursive controlMutex_ lets a compound request keep the lock while it
 * calls the simpler ones.
 */
#include "scanner_access/usb/UsbTransport.h"

#include "platform/clock/Clock.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace k470::velkaro {

using platform::usb::UsbStatus;

// The length goes low byte first, the reverse of the chip's multi-byte registers: 0x00012345 is
// sent as 45 23 01 00.
std::array<uint8_t, 8> BulkHeader::bytes() const {
    return {direction,
            0,
            port,
            0,
            static_cast<uint8_t>(length),
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 24)};
}

// The bounce buffer takes the last piece of a bulk read together with its padding, which must not
// reach the caller's memory.
UsbTransport::UsbTransport() : bounce_(kHighSpeedPiece) {}

UsbTransport::~UsbTransport() = default;

void UsbTransport::Attach(std::shared_ptr<platform::usb::IUsbDevice> device) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    device_ = std::move(device);
    if (device_) endpoints_ = device_->endpoints();
}

// Gives up only this object's reference. A WaitInterrupt or BulkWrite already under way holds its
// own and finishes on the old device.
void UsbTransport::Detach() {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    device_.reset();
}

// ---------------------------------------------------------------- identification

bool UsbTransport::Identify() {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    if (!device_) return false;
    descriptor_ = device_->deviceDescriptor();
    uint32_t code = 0;
    // This is a read, so it does not depend on the verify option chosen below. If it fails, that
    // option keeps its former value.
    if (!ReadUsbSpeed(code)) return false;
    // Controllers from release 3.00 on can drop a control write under load and say so in the
    // acknowledge byte, so every write is checked there.
    if (descriptor_.bcdDevice >= 0x0300)
        options_ |= kOptionWriteVerify;
    else
        options_ &= static_cast<uint16_t>(~kOptionWriteVerify);
    return true;
}

bool UsbTransport::ReadUsbSpeed(uint32_t& speedCode) {
    uint8_t status = 0;
    if (!ReadControlIndexed(kReqStatus, kStatusSpeed, 1, &status)) return false;
    // The chip knows how the host enumerated it; the wire answer is what counts, not the bus's.
    if (status & kSpeedFull) {
        speedCode_ = 1;
        // 64 and 512 bytes are the bulk packet sizes of full and high speed. setPadding works from
        // this value, so a wrong speed would misalign the end of each padded transfer.
        packetSize_ = 64;
    } else {
        speedCode_ = 2;
        packetSize_ = 512;
    }
    speedCode = speedCode_;
    return true;
}

// ---------------------------------------------------------------- control requests

bool UsbTransport::controlOut(uint8_t value, uint8_t index, const uint8_t* data, uint8_t length) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    if (!device_ || length == 0) return false;
    // controlTransfer takes a writable span, so the caller's const data is copied first. 255 bytes
    // hold the longest request a uint8_t length can express.
    std::array<uint8_t, 255> stage{};
    std::memcpy(stage.data(), data, length);
    size_t n = 0;
    const uint8_t request = requestCodeFor(length);
    const UsbStatus st = device_->controlTransfer(platform::usb::kVendorOut, request, value, index,
                                                  std::span<uint8_t>(stage.data(), length), n, kTransferTimeoutMs);
    // A short transfer counts as a failure even when its status is Ok.
    return st == UsbStatus::Ok && n == length;
}

bool UsbTransport::WriteControl(uint8_t value, uint8_t length, const uint8_t* data) {
    return WriteControlIndexed(value, 0, length, data);
}

// With verification on, the write is repeated until the chip acknowledges it or kWriteAttempts
// runs out. A transfer that fails outright is not repeated. An acknowledge that cannot be read
// counts as not taken, so the same bytes may be sent more than once. The lock spans write and
// check, which keeps another thread's request from coming between them.
bool UsbTransport::WriteControlIndexed(uint8_t value, uint8_t index, uint8_t length, const uint8_t* data) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    if (!WriteVerify()) return controlOut(value, index, data, length);
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (!controlOut(value, index, data, length)) return false;
        if (CheckWriteAck()) return true;
    }
    return false;
}

bool UsbTransport::WriteControlNoVerify(uint8_t value, uint8_t index, uint8_t length, const uint8_t* data) {
    return controlOut(value, index, data, length);
}

bool UsbTransport::ReadControl(uint8_t value, uint8_t length, uint8_t* buffer) {
    return ReadControlIndexed(value, 0, length, buffer);
}

bool UsbTransport::ReadControlIndexed(uint8_t value, uint8_t index, uint8_t length, uint8_t* buffer) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    if (!device_ || length == 0) return false;
    const uint8_t request = requestCodeFor(length);
    for (int attempt = 0; attempt < readAttempts(); ++attempt) {
        size_t n = 0;
        const UsbStatus st = device_->controlTransfer(platform::usb::kVendorIn, request, value, index,
                                                      std::span<uint8_t>(buffer, length), n, kTransferTimeoutMs);
        if (st == UsbStatus::Ok && n == length) return true;
        // A device that is gone will not answer a retry; other errors and short answers use up the
        // remaining attempts.
        if (st == UsbStatus::NoDevice) return false;
    }
    return false;
}

bool UsbTransport::CheckWriteAck() {
    uint8_t ack = 0;
    return ReadControlIndexed(kReqStatus, kStatusWriteAck, 1, &ack) && (ack & kWriteTaken);
}

bool UsbTransport::ReadStatus(uint32_t& value) {
    uint8_t status = 0;
    const bool ok = ReadControlIndexed(kReqStatus, kStatusMemory, 1, &status);
    value = ok ? status : 0;
    return ok;
}

// A failed read and a status of 0 look the same here; callers that must tell them apart need the
// overload with a result.
uint32_t UsbTransport::ReadStatus() {
    uint32_t value = 0;
    ReadStatus(value);
    return value;
}

bool UsbTransport::ReadControl8A(uint8_t& phase) {
    uint8_t b = 0;
    const bool ok = ReadControl(kReqButtonPhase, 1, &b);
    phase = ok ? b : 0;
    return ok;
}

bool UsbTransport::WriteControl8C(uint8_t index, uint8_t value) {
    return WriteControlIndexed(kReqControl, index, 1, &value);
}

bool UsbTransport::WaitInterrupt(uint8_t* buffer, size_t size) {
    // The lock is held only to copy the pointer. The wait can last kEventWaitMs, and holding the
    // lock that long would stall the register traffic of other threads.
    std::shared_ptr<platform::usb::IUsbDevice> device;
    {
        std::lock_guard<std::recursive_mutex> g(controlMutex_);
        device = device_;
    }
    if (!buffer || size == 0) return false;
    if (!device) {
        buffer[0] = 0;
        return false;
    }
    size_t n = 0;
    const UsbStatus st = device->interruptIn(endpoints_.interruptIn, std::span<uint8_t>(buffer, size), n, kEventWaitMs);
    if (st == UsbStatus::Ok && n > 0) return true;
    if (st == UsbStatus::Timeout) {
        // The chip keeps the event request open until told otherwise; the cancel is never verified
        // because nothing acknowledges it.
        const uint8_t cancel = kEventCancel;
        WriteControlNoVerify(kReqControl, kControlEventCancel, 1, &cancel);
    }
    // A wait that failed outright is a failure too, not an event of value 0.
    buffer[0] = 0;
    return false;
}

// ---------------------------------------------------------------- registers

bool UsbTransport::SelectRegister(uint8_t address) { return WriteControl(kReqRegister, 1, &address); }

// The read request carries no address; the chip answers for the register selected last. Select and
// read therefore stay under one lock.
bool UsbTransport::ReadRegister(uint8_t address, uint8_t& value) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    return SelectRegister(address) && ReadControl(kReqRegisterRead, 1, &value);
}

bool UsbTransport::ReadRegister24(uint8_t address, uint32_t& value) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    value = 0;
    for (int i = 0; i < 3; ++i) {
        uint8_t b = 0;
        // Goes from the low byte up: for address 0x42 it reads 0x44 into bits 0-7, then 0x43, then
        // 0x42 into bits 16-23. After a failure value holds only the bytes read so far.
        if (!ReadRegister(static_cast<uint8_t>(address + 2 - i), b)) return false;
        value |= uint32_t(b) << (8 * i);
    }
    return true;
}

// Mode 0 stands for the mode set by SetWriteMode. Mode 1 sends at once, mode 2 keeps the latest
// value of each register, and mode 4 queues every write in call order. The shadow is updated
// first, so it shows the value last asked for, even if sending it fails or is still to come.
bool UsbTransport::WriteRegister(uint8_t address, uint8_t value, int mode) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    const int m = mode == 0 ? writeMode_ : mode;
    shadow_[address] = value;
    switch (m) {
        case 1: {
            const uint8_t pair[2] = {address, value};
            return WriteControl(kReqRegister, 2, pair);
        }
        case 2:
            // Two writes to one register before a flush leave a single pair with the later value.
            // Where the chip must see both, or see them in a given order, mode 4 is the one that
            // keeps them.
            pendingValue_[address] = value;
            dirty_[address] = true;
            return true;
        case 4:
            // A queue still full after a failed flush must not grow past its 256 entries.
            if (queue_.size() >= 256 && !FlushRegisters()) return false;
            queue_.push_back({address, value});
            // The 256th entry triggers the flush itself: 512 bytes of queue, or eight requests of
            // 64 bytes, plus any dirty registers.
            return queue_.size() >= 256 ? FlushRegisters() : true;
        default: return true;
    }
}

bool UsbTransport::WriteRegisterQuiet(uint8_t address, uint8_t value) { return WriteRegister(address, value, 0); }

// Follows the current write mode: 0x1234 at 0x2C puts 0x12 into 0x2C and 0x34 into 0x2D.
bool UsbTransport::WriteRegister16(uint8_t address, uint16_t value) {
    return WriteRegisterQuiet(address, static_cast<uint8_t>(value >> 8)) &&
           WriteRegisterQuiet(static_cast<uint8_t>(address + 1), static_cast<uint8_t>(value));
}

// Goes out at once as one six-byte request whatever the write mode, so registers deferred earlier
// may reach the chip after it.
bool UsbTransport::WriteRegister24(uint8_t address, uint32_t value) {
    const uint8_t pairs[6] = {address,
                              static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(address + 1),
                              static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(address + 2),
                              static_cast<uint8_t>(value)};
    return WriteControl(kReqRegister, 6, pairs);
}

bool UsbTransport::SendRegisterPairs(const uint8_t* list, size_t byteCount) {
    // Half a pair would make the chip take the next request's address as a value.
    if (byteCount % 2 != 0) return false;
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    while (byteCount > 0) {
        // 64 is even, so no address is cut off from its value between two requests. If a later
        // piece fails, the earlier ones have already been written.
        const uint8_t piece = static_cast<uint8_t>(std::min<size_t>(64, byteCount));
        if (!WriteControl(kReqRegister, piece, list)) return false;
        list += piece;
        byteCount -= piece;
    }
    return true;
}

bool UsbTransport::FlushRegisters() {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    // Mode 4's queue in call order, then mode 2's dirty registers in address order: both go out, so
    // nothing given in either deferred mode is ever dropped.
    std::vector<uint8_t> list;
    list.reserve(1024);
    for (const auto& entry : queue_) list.insert(list.end(), entry.begin(), entry.end());
    for (int a = 0; a < 256; ++a)
        if (dirty_[a]) {
            list.push_back(static_cast<uint8_t>(a));
            list.push_back(pendingValue_[a]);
        }
    if (list.empty()) return true;
    // On failure both stores are kept, so the next flush sends the whole list again, including
    // pieces the chip had already taken.
    if (!SendRegisterPairs(list.data(), list.size())) return false;
    queue_.clear();
    dirty_.fill(false);
    return true;
}

// Going to mode 1 from another mode flushes what is pending. Entering mode 2 or 4 from mode 1
// starts with both stores empty, and setting the same deferred mode again acts as a flush. A
// change between 2 and 4 leaves pending writes for a later flush. The new mode takes effect even
// when the flush fails, which only the result tells.
bool UsbTransport::SetWriteMode(int mode) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    bool result = true;
    if (mode == 1) {
        if (writeMode_ != 1) result = FlushRegisters();
    } else if (mode == 2 || mode == 4) {
        if (writeMode_ == 1) {
            queue_.clear();
            dirty_.fill(false);
        } else if (writeMode_ == mode) {
            result = FlushRegisters();
        }
    }
    writeMode_ = mode;
    return result;
}

// Bypasses the write mode. The six bytes fit one request, so no other register write can come
// between the front-end address and its data.
bool UsbTransport::WriteAfeRegister(uint8_t afeAddress, uint16_t value) {
    afeShadow_[afeAddress] = value;
    const uint8_t pairs[6] = {kRegAfeAddress,  afeAddress,
                              kRegAfeDataHigh, static_cast<uint8_t>(value >> 8),
                              kRegAfeDataLow,  static_cast<uint8_t>(value)};
    return SendRegisterPairs(pairs, sizeof pairs);
}

// Mode 1 is forced because the address must be in the chip before the port is selected, even while
// ordinary writes are being deferred.
bool UsbTransport::SetRamAddress(uint16_t address) {
    return WriteRegister(kRegRamAddressHigh, static_cast<uint8_t>(address >> 8), 1) &&
           WriteRegister(kRegRamAddressLow, static_cast<uint8_t>(address), 1);
}

bool UsbTransport::SetGammaAddress(uint16_t address) {
    return WriteRegister(kRegGammaAddressHigh, static_cast<uint8_t>(address >> 8), 1) &&
           WriteRegister(kRegGammaAddressLow, static_cast<uint8_t>(address), 1);
}

// ---------------------------------------------------------------- bulk transfers

void UsbTransport::setPadding(uint32_t length) {
    // With 512-byte packets, 1000 bytes leave 488 in the last packet and need 24 more; 1024 bytes
    // need none.
    padding_ = length % packetSize_ == 0 ? 0 : packetSize_ - length % packetSize_;
}

bool UsbTransport::PrepareBulkRead(uint32_t length) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    setPadding(length);
    // Counts down in readPiece, so that one announced transfer can be fetched by several BulkRead
    // calls and the last of them can tell that the padding is due.
    bulkRemaining_ = length;
    BulkHeader h;
    h.direction = 0;
    h.port = kBulkPortMemory;
    h.length = length;
    const auto bytes = h.bytes();
    return WriteControl(kReqBulkHeader, 8, bytes.data());
}

bool UsbTransport::readPiece(uint8_t* dst, uint32_t want, uint32_t& moved) {
    moved = 0;
    if (!device_) return false;
    for (int attempt = 0; attempt < readAttempts() && moved < want; ++attempt) {
        size_t n = 0;
        const UsbStatus st =
            device_->bulkIn(endpoints_.bulkIn, std::span<uint8_t>(dst + moved, want - moved), n, kTransferTimeoutMs);
        // A partial transfer before a failure still moved data; the next attempt goes on after it.
        n = std::min<size_t>(n, want - moved);
        moved += static_cast<uint32_t>(n);
        // The bytes received may include padding, which the announced length leaves out; the limit
        // keeps the unsigned count from wrapping below zero.
        bulkRemaining_ -= std::min<uint32_t>(static_cast<uint32_t>(n), bulkRemaining_);
        // A short but successful transfer also returns true; BulkRead goes by moved and asks for
        // the rest.
        if (st == UsbStatus::Ok && n > 0) return true;
        if (st == UsbStatus::NoDevice) return false;
    }
    // Reached when the attempts run out or failing transfers have still filled the piece; only the
    // complete piece counts as success.
    return moved == want && want > 0;
}

bool UsbTransport::BulkRead(uint8_t* buffer, uint32_t length) {
    const uint32_t piece = pieceSize();
    while (length > 0) {
        uint32_t moved = 0;
        bool ok;
        if (length > piece) {
            ok = readPiece(buffer, piece, moved);
        } else if (bulkRemaining_ > piece) {
            // The transfer goes on beyond this call, so no padding is due yet.
            ok = readPiece(buffer, length, moved);
        } else {
            // The end of the transfer is read in whole packets: for 1000 bytes it asks for 1024
            // and copies 1000. If only 512 arrive at first, the next pass asks for 488 plus the
            // same 24.
            uint32_t want = length + padding_;
            if (want > bounce_.size()) want = length;
            ok = readPiece(bounce_.data(), want, moved);
            moved = std::min(moved, length);
            std::memcpy(buffer, bounce_.data(), moved);
        }
        buffer += moved;
        length -= moved;
        if (!ok) return false;
    }
    return true;
}

// Relies on padding_ having been set from the whole length by the caller. The header is a copy,
// and its length is rewritten for each piece, so the caller fills in only direction and port.
bool UsbTransport::BulkWrite(const uint8_t* data, uint32_t length, BulkHeader header) {
    std::shared_ptr<platform::usb::IUsbDevice> device;
    {
        std::lock_guard<std::recursive_mutex> g(controlMutex_);
        device = device_;
    }
    if (!device) return false;
    auto writeAll = [&](const uint8_t* p, size_t n) {
        size_t written = 0;
        const UsbStatus st =
            device->bulkOut(endpoints_.bulkOut, std::span<const uint8_t>(p, n), written, kTransferTimeoutMs);
        return st == UsbStatus::Ok && written == n;
    };
    // A block of exactly kHighSpeedPiece skips the loop and goes out as the padded last piece. The
    // padding of the whole length fits that piece only while kHighSpeedPiece is a multiple of the
    // packet size.
    while (length > kHighSpeedPiece) {
        header.length = kHighSpeedPiece;
        const auto h = header.bytes();
        if (!WriteControl(kReqBulkHeader, 8, h.data())) return false;
        if (!writeAll(data, kHighSpeedPiece)) return false;
        data += kHighSpeedPiece;
        length -= kHighSpeedPiece;
    }
    // The loop always leaves at least one byte, so this is met only by a write that was empty from
    // the start; no header is sent for it.
    if (length == 0) return true;
    header.length = length;
    const auto h = header.bytes();
    if (!WriteControl(kReqBulkHeader, 8, h.data())) return false;
    // The last piece goes out padded to whole packets; the padding is zeros, never bytes beyond the
    // caller's data.
    std::vector<uint8_t> block;
    try {
        block.assign(size_t(length) + padding_ + 2, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(block.data(), data, length);
    // The header names the true length while the wire carries whole packets: 100 bytes are
    // announced as 100 and sent as 512 at high speed.
    return writeAll(block.data(), size_t(length) + padding_);
}

// ---------------------------------------------------------------- memories and image

bool UsbTransport::ReadAsicRam(uint16_t address, uint8_t* buffer, uint32_t length) {
    // Address, selected port and header are all state inside the chip. The lock covers the whole
    // sequence so that another thread's register access cannot select something else halfway.
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    return SetRamAddress(address) && SelectRegister(kPortMemoryRead) && PrepareBulkRead(length) &&
           BulkRead(buffer, length);
}

bool UsbTransport::ReadGammaRam(uint16_t address, uint8_t* buffer, uint32_t length) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    return SetGammaAddress(address) && SelectRegister(kPortGammaRead) && PrepareBulkRead(length) &&
           BulkRead(buffer, length);
}

bool UsbTransport::WriteAsicRam(uint16_t address, const uint8_t* data, uint32_t length) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    // The memory interface may still be storing the previous block; a busy that outlasts any
    // block's storing time means the chip is stuck, and the write fails instead of hanging.
    if (ReadStatus() & kMemoryBusy) {
        const uint32_t start = platform::tickCount();
        while (ReadStatus() & kMemoryBusy)
            if (platform::ticksSince(start, platform::tickCount()) >= kMemoryBusyLimitMs) return false;
        // This pause follows only a busy that was actually seen; an idle memory interface is
        // written without delay.
        platform::sleepMs(30);
    }
    if (!SetRamAddress(address) || !SelectRegister(kPortMemoryWrite)) return false;
    // Must come before BulkWrite, which only uses the padding; on the read side PrepareBulkRead
    // does this.
    setPadding(length);
    BulkHeader h;
    h.direction = 1;
    h.port = kBulkPortMemory;
    return BulkWrite(data, length, h);
}

// Differs from WriteAsicRam in its address registers, its select port and the port named in the
// header, and it does not wait for the memory to become idle.
bool UsbTransport::WriteGammaRam(uint16_t address, const uint8_t* data, uint32_t length) {
    std::lock_guard<std::recursive_mutex> g(controlMutex_);
    if (!SetGammaAddress(address) || !SelectRegister(kPortGammaWrite)) return false;
    setPadding(length);
    BulkHeader h;
    h.direction = 1;
    h.port = kBulkPortGamma;
    return BulkWrite(data, length, h);
}

bool UsbTransport::ReadImageData(uint8_t* buffer, uint32_t length) {
    // An empty request is refused here, whereas BulkRead would report success for it.
    if (length == 0) return false;
    {
        // Select and header must reach the chip together; the bulk data need not hold up other
        // threads' register reads.
        std::lock_guard<std::recursive_mutex> g(controlMutex_);
        // No RAM address is set, unlike in ReadAsicRam: the image comes through the same port, but
        // the caller cannot choose a position in it.
        if (!SelectRegister(kPortMemoryRead) || !PrepareBulkRead(length)) return false;
    }
    return BulkRead(buffer, length);
}

}  // namespace k470::velkaro
