#include "simulator/scanner/SimK470.h"

#include "scanner_access/usb/UsbIds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>

namespace k470::sim {

using platform::usb::UsbDeviceDescriptor;
using platform::usb::UsbEndpoints;
using platform::usb::UsbSpeed;

namespace {

// Vendor request values of the controller chip.
constexpr uint16_t kValueHeader = 0x82;
constexpr uint16_t kValueRegister = 0x83;
constexpr uint16_t kValueRegisterRead = 0x84;
constexpr uint16_t kValueButtons = 0x8A;
constexpr uint16_t kValueControl = 0x8C;
constexpr uint16_t kValueStatus = 0x8E;

constexpr uint8_t kEpBulkIn = 0x81;
constexpr uint8_t kEpBulkOut = 0x02;
constexpr uint8_t kEpInterrupt = 0x83;

// At most 32 register pairs travel in one request.
constexpr size_t kMaxPairBytes = 64;
constexpr size_t kGammaBytes = kGammaEntries * 2;
constexpr size_t kWireLogLimit = 400000;
constexpr size_t kLoggedBulkBytes = 16;

// Cost model: a control transfer takes 0.25 ms at high speed and 1 ms at full speed; bulk data move
// at 35 MB/s and 1 MB/s.
constexpr uint64_t kControlUsHigh = 250;
constexpr uint64_t kControlUsFull = 1000;
// The memory interface stays busy this long after each chip-memory write.
constexpr uint64_t kMemoryBusyUs = 1000;

uint64_t clockMs(platform::IClock& c) {
    // Reading a virtual clock's tick count moves it; the device only looks.
    return c.isVirtual() ? static_cast<platform::VirtualClock&>(c).peekMs() : c.nowMs();
}


std::string hex(unsigned v, int width = 2) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, v);
    return text;
}

int clockFromCode(uint8_t code) {
    switch (code & 0x70) {
    case 0x00: return 12;
    case 0x10: return 24;
    case 0x20: return 30;
    case 0x50: return 40;
    case 0x30: return 48;
    case 0x40: return 60;
    default: return 0;
    }
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Reads little-endian fields with bounds checks; any short read marks the whole parse failed.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : b_(bytes) {}
    bool ok() const { return ok_; }
    size_t left() const { return ok_ ? b_.size() - pos_ : 0; }
    std::span<const uint8_t> take(size_t n) {
        if (!ok_ || b_.size() - pos_ < n) {
            ok_ = false;
            return {};
        }
        auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    uint32_t u32() {
        auto s = take(4);
        return s.empty() ? 0 : uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
    }
    uint16_t u16() {
        auto s = take(2);
        return s.empty() ? 0 : static_cast<uint16_t>(s[0] | s[1] << 8);
    }

private:
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

constexpr char kStateMagic[8] = {'K', '4', '7', '0', 'S', 'I', 'M', '1'};
constexpr uint32_t kStateVersion = 1;
constexpr uint32_t kMaxRegions = 4096;
constexpr uint32_t kMaxRegionBytes = 16u << 20;

}  // namespace

SimK470::SimK470(SimK470Config config) : config_(std::move(config)) {
    if (config_.vendorId == 0) config_.vendorId = velkaro::vendorId();
}

SimK470::~SimK470() = default;

// ---------------------------------------------------------------- descriptor and time

UsbDeviceDescriptor SimK470::descriptor() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    UsbDeviceDescriptor d;
    d.idVendor = config_.vendorId;
    d.idProduct = config_.productId;
    d.bcdDevice = config_.bcdDevice;
    return d;
}

UsbSpeed SimK470::speed() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return config_.fullSpeed ? UsbSpeed::Full : UsbSpeed::High;
}

UsbEndpoints SimK470::endpoints() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    UsbEndpoints e;
    e.bulkIn = kEpBulkIn;
    e.bulkOut = kEpBulkOut;
    e.interruptIn = kEpInterrupt;
    e.maxPacketBulk = static_cast<uint16_t>(packetSize());
    return e;
}

bool SimK470::plugged() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return plugged_;
}

void SimK470::spendMicros(uint64_t us) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    pendingUs_ += us;
    const uint64_t whole = pendingUs_ / 1000;
    pendingUs_ %= 1000;
    platform::IClock& c = clock();
    // On the real clock the transfer's own duration is the cost; nothing to add.
    if (whole && c.isVirtual()) static_cast<platform::VirtualClock&>(c).advance(whole);
}

uint64_t SimK470::nowUs() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    lastMs_ = std::max(lastMs_, clockMs(clock()) + clockOffsetMs_);
    return lastMs_ * 1000 + pendingUs_;
}

void SimK470::setClock(platform::IClock* clock) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (clock == clock_) return;
    // The previous clock may have died with the library that owned it; only the last time read of
    // it counts. A real device's time never runs backwards because its driver was reloaded.
    clock_ = clock;
    const uint64_t now = clockMs(this->clock());
    clockOffsetMs_ = lastMs_ > now ? lastMs_ - now : 0;
}

platform::IClock& SimK470::clock() const { return clock_ ? *clock_ : platform::clock(); }

void SimK470::chargeControl() { spendMicros(config_.fullSpeed ? kControlUsFull : kControlUsHigh); }

void SimK470::chargeBulk(size_t bytes) {
    // 35 bytes per microsecond at high speed, 1 at full speed; at least one microsecond a transfer.
    const uint64_t us = config_.fullSpeed ? bytes : bytes / 35;
    spendMicros(std::max<uint64_t>(us, 1));
}

// ---------------------------------------------------------------- errors and the wire log

std::string SimK470::describeControl(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                     size_t length) const {
    return "control " + hex(bmRequestType) + " request " + hex(bRequest) + " value " + hex(wValue) + " index " +
           hex(wIndex) + " length " + std::to_string(length);
}

void SimK470::reportProtocolError(const std::string& what) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        errors_.push_back(what);
        handler = errorHandler_;
    }
    if (handler)
        handler(what);
    else
        std::cerr << "simulated K470: protocol error: " << what << '\n';
}

UsbStatus SimK470::refuse(WireEntry& e, const std::string& why) {
    e.protocolError = true;
    e.status = UsbStatus::Stall;
    std::string where;
    if (e.kind == WireKind::ControlOut || e.kind == WireKind::ControlIn)
        where = describeControl(e.bmRequestType, e.bRequest, e.wValue, e.wIndex, e.requested);
    else
        where = "transfer on endpoint " + hex(e.endpoint) + " of " + std::to_string(e.requested) + " bytes";
    reportProtocolError(why + " (" + where + ")");
    return UsbStatus::Stall;
}

void SimK470::log(WireEntry&& e) {
    if (wire_.size() >= kWireLogLimit) {
        // Keep the recent history of a long session; the count of what fell out stays visible.
        const size_t drop = kWireLogLimit / 10;
        wire_.erase(wire_.begin(), wire_.begin() + static_cast<std::ptrdiff_t>(drop));
        wireDropped_ += drop;
    }
    wire_.push_back(std::move(e));
}

std::vector<WireEntry> SimK470::wireLog() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return wire_;
}

void SimK470::clearWireLog() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    wire_.clear();
    wireDropped_ = 0;
}

SimCounters SimK470::counters() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return counters_;
}

std::vector<std::string> SimK470::protocolErrors() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return errors_;
}

std::vector<std::string> SimK470::takeProtocolErrors() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return std::exchange(errors_, {});
}

void SimK470::setProtocolErrorHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    errorHandler_ = std::move(handler);
}

// ---------------------------------------------------------------- control transfers

UsbStatus SimK470::controlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                   std::span<uint8_t> data, size_t& transferred, uint32_t timeoutMs) {
    (void)timeoutMs;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    transferred = 0;
    WireEntry e;
    e.timeUs = nowUs();
    e.kind = (bmRequestType & 0x80) ? WireKind::ControlIn : WireKind::ControlOut;
    e.bmRequestType = bmRequestType;
    e.bRequest = bRequest;
    e.wValue = wValue;
    e.wIndex = wIndex;
    e.requested = static_cast<uint32_t>(data.size());
    if (!plugged_) {
        e.status = UsbStatus::NoDevice;
        log(std::move(e));
        return UsbStatus::NoDevice;
    }
    ++counters_.controlTransfers;
    chargeControl();
    if (e.kind == WireKind::ControlOut) e.data.assign(data.begin(), data.end());
    const UsbStatus st = e.kind == WireKind::ControlIn ? controlIn(e, data) : controlOut(e, data);
    e.status = st;
    if (st == UsbStatus::Ok) {
        transferred = data.size();
        e.transferred = static_cast<uint32_t>(data.size());
        if (e.kind == WireKind::ControlIn) e.data.assign(data.begin(), data.end());
    }
    log(std::move(e));
    return st;
}

UsbStatus SimK470::controlOut(WireEntry& e, std::span<uint8_t> data) {
    const size_t len = data.size();
    if (e.bmRequestType != platform::usb::kVendorOut) return refuse(e, "not a vendor request to the device");
    if (len == 0) return refuse(e, "control write without data");
    // The still-image driver picks the request code from the length; anything else is not ours.
    if (e.bRequest != (len > 1 ? 0x04 : 0x0C)) return refuse(e, "wrong request code for the length");

    switch (e.wValue) {
    case kValueRegister:
        if (e.wIndex != 0) return refuse(e, "register write with an index");
        if (len != 1 && (len % 2 != 0 || len > kMaxPairBytes)) return refuse(e, "register pair list of a bad length");
        break;
    case kValueHeader:
        if (e.wIndex != 0 || len != 8) return refuse(e, "bulk header of a bad length");
        break;
    case kValueControl:
        if (len != 1) return refuse(e, "control index write of a bad length");
        if (e.wIndex == 0x10) {
            if (!(data[0] & 0x80) || clockFromCode(data[0]) == 0) return refuse(e, "bad clock code " + hex(data[0]));
        } else if (e.wIndex == 0x0F) {
            if (data[0] != 0x01) return refuse(e, "clock apply with " + hex(data[0]));
        } else if (e.wIndex == 0x19) {
            if (data[0] != 0x10) return refuse(e, "event cancel with " + hex(data[0]));
        } else {
            return refuse(e, "unknown control index");
        }
        break;
    default:
        return refuse(e, "unknown request value");
    }

    // The acknowledge fault: the request crossed the wire but the chip never took it, so a resend
    // applies it exactly once.
    if (dropAcks_ > 0) {
        --dropAcks_;
        ackOk_ = false;
        ++counters_.droppedWrites;
        return UsbStatus::Ok;
    }

    switch (e.wValue) {
    case kValueRegister:
        if (len == 1) {
            selectedReg_ = data[0];
        } else {
            for (size_t i = 0; i + 1 < len; i += 2) writeRegister(data[i], data[i + 1]);
        }
        break;
    case kValueHeader: {
        const std::string why = header(data);
        if (!why.empty()) {
            ackOk_ = false;
            return refuse(e, why);
        }
        break;
    }
    case kValueControl:
        if (e.wIndex == 0x10) {
            clockMHz_ = clockFromCode(data[0]);
            systemClock_ = data[0] & 0x0F;
        } else if (e.wIndex == 0x19) {
            // The host has already given up its wait; nothing is pending on this side.
            ++counters_.cancelRequests;
        }
        if (physics_) physics_->controlWritten(*this, static_cast<uint8_t>(e.wIndex), data[0]);
        break;
    }
    ackOk_ = true;
    return UsbStatus::Ok;
}

UsbStatus SimK470::controlIn(WireEntry& e, std::span<uint8_t> data) {
    if (e.bmRequestType != platform::usb::kVendorIn) return refuse(e, "not a vendor request from the device");
    if (data.size() != 1 || e.bRequest != 0x0C) return refuse(e, "control read of a bad length or request code");
    uint8_t value = 0;
    switch (e.wValue) {
    case kValueRegisterRead:
        if (e.wIndex != 0) return refuse(e, "register read with an index");
        break;
    case kValueStatus:
        if (e.wIndex != 0 && e.wIndex != 0x18 && e.wIndex != 0x20) return refuse(e, "unknown status index");
        break;
    case kValueButtons:
        if (e.wIndex != 0) return refuse(e, "button phase read with an index");
        break;
    default:
        return refuse(e, "unknown request value");
    }
    if (failReads_ > 0) {
        --failReads_;
        ++counters_.failedControlReads;
        return UsbStatus::Error;
    }
    switch (e.wValue) {
    case kValueRegisterRead:
        value = readRegisterLive(selectedReg_);
        break;
    case kValueStatus:
        if (e.wIndex == 0) {
            value = config_.fullSpeed ? 0x08 : 0x00;
        } else if (e.wIndex == 0x18) {
            value = (memoryBusyStuck_ || nowUs() < memoryBusyUntilUs_) ? 0x0C : 0x00;
        } else {
            ++counters_.ackReads;
            value = ackOk_ ? 0x01 : 0x00;
        }
        break;
    case kValueButtons:
        value = static_cast<uint8_t>(kIdlePhase ^ held_);
        break;
    }
    data[0] = value;
    return UsbStatus::Ok;
}

// ---------------------------------------------------------------- registers

void SimK470::writeRegister(uint8_t address, uint8_t value) {
    const uint8_t previous = regs_[address];
    regs_[address] = value;
    switch (address) {
    case 0x03:
        if (value & 0x80) initialised_ = true;
        break;
    case 0x0D:
        if (value == 1) resetFifo();
        break;
    case 0x2A:
    case 0x2B:
        ramAddr_ = static_cast<uint32_t>(regs_[0x2A]) << 8 | regs_[0x2B];
        ramArmed_ = true;
        ramStreamOpen_ = false;
        break;
    case 0x3B: {
        const uint8_t afeAddress = regs_[0x51];
        afe_[afeAddress] = static_cast<uint16_t>(regs_[0x3A] << 8 | value);
        if (physics_) physics_->afeWritten(*this, afeAddress, afe_[afeAddress]);
        break;
    }
    case 0x5B:
    case 0x5C:
        gammaAddr_ = static_cast<uint32_t>(regs_[0x5B]) << 8 | regs_[0x5C];
        gammaWritePos_ = gammaAddr_ * 2;
        break;
    default:
        break;
    }
    if (physics_) physics_->registerWritten(*this, address, previous, value);
}

uint8_t SimK470::readRegisterLive(uint8_t address) {
    uint8_t v = regs_[address];
    switch (address) {
    case 0x01:
        v &= 0x7F;  // a CCD: not one colour per line
        break;
    case 0x41:
        // Without physics the carriage rests at home, the lamp is dark and nothing moves.
        v = static_cast<uint8_t>(0x08 | (dataStarted_ ? 0x10 : 0) | (initialised_ ? 0x80 : 0));
        break;
    case 0x42:
    case 0x43:
    case 0x44: {
        const uint64_t f = std::min<uint64_t>(fifoBytes(), 0x7FFFF);
        v = static_cast<uint8_t>(f >> (8 * (0x44 - address)));
        break;
    }
    case 0x4B:
    case 0x4C:
    case 0x4D:
        v = static_cast<uint8_t>((produced_ & 0xFFFFFF) >> (8 * (0x4D - address)));
        break;
    default:
        break;
    }
    if (physics_) v = physics_->registerRead(*this, address, v);
    return v;
}

uint8_t SimK470::reg(uint8_t address) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return regs_[address];
}

void SimK470::setRegister(uint8_t address, uint8_t value) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    regs_[address] = value;
}

uint32_t SimK470::regValue(uint8_t address, int bytes) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | regs_[static_cast<uint8_t>(address + i)];
    return v;
}

uint16_t SimK470::afeRegister(uint8_t address) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return afe_[address];
}

std::array<uint8_t, 256> SimK470::registers() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return regs_;
}

std::array<uint16_t, 256> SimK470::afeRegisters() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return afe_;
}

int SimK470::controllerClockMHz() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return clockMHz_;
}

int SimK470::systemClockCode() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return systemClock_;
}

// ---------------------------------------------------------------- bulk transfers

std::string SimK470::header(std::span<const uint8_t> h) {
    ++counters_.bulkHeaders;
    if (h[0] > 1 || h[1] != 0 || h[3] != 0) return "malformed bulk header";
    const uint32_t length = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    if (length == 0) return "bulk header announcing 0 bytes";
    const bool read = h[0] == 0;
    const uint8_t port = h[2];
    BulkTarget target = BulkTarget::None;
    if (selectedReg_ == 0x45 && read && port == 0x82)
        target = ramArmed_ ? BulkTarget::MemoryRead : BulkTarget::ImageRead;
    else if (selectedReg_ == 0x4E && read && port == 0x82)
        target = BulkTarget::GammaRead;
    else if (selectedReg_ == 0x3C && !read && port == 0x82)
        target = BulkTarget::MemoryWrite;
    else if (selectedReg_ == 0x28 && !read && port == 0x00)
        target = BulkTarget::GammaWrite;
    if (target == BulkTarget::None)
        return std::string("bulk header ") + (read ? "read" : "write") + " port " + hex(port) +
               " does not match the selected register " + hex(selectedReg_);
    if (target == BulkTarget::GammaWrite && gammaWritePos_ + length > kGammaBytes)
        return "gamma write beyond the gamma memory";

    if (pending_.remaining > 0) ++counters_.abandonedBulk;
    pending_ = PendingBulk{};
    pending_.target = target;
    pending_.length = length;
    pending_.remaining = length;
    pending_.address = ramAddr_;
    if (target == BulkTarget::MemoryRead) {
        auto it = std::find(corruptReads_.begin(), corruptReads_.end(), ramAddr_);
        if (it != corruptReads_.end()) {
            pending_.corrupt = true;
            corruptReads_.erase(it);
        }
    }
    // A memory write uses up the address as a memory read does: an image read (select 0x45
    // without an address write) may follow it.
    if (target == BulkTarget::MemoryWrite) ramArmed_ = false;
    if (target == BulkTarget::MemoryWrite && !ramStreamOpen_) {
        // A write stream starting at an address replaces what was stored there.
        const bool ignored = std::find(ignoredWrites_.begin(), ignoredWrites_.end(), ramAddr_) != ignoredWrites_.end();
        if (!ignored) regions_[ramAddr_].clear();
        ramStreamOpen_ = true;
        ramWritePos_ = 0;
    }
    return {};
}

std::optional<UsbStatus> SimK470::bulkRefusal(WireEntry& e, uint8_t expectedEndpoint, size_t length, bool read) {
    const std::string way = read ? "read" : "write";
    if (!plugged_) return UsbStatus::NoDevice;
    if (e.endpoint != expectedEndpoint) {
        refuse(e, "bulk " + way + " on an unknown endpoint");
        return UsbStatus::Stall;
    }
    if (failBulk_ > 0) {
        --failBulk_;
        chargeBulk(0);
        return failBulkStatus_;
    }
    const BulkTarget t = pending_.target;
    const bool headerFits = read ? (t == BulkTarget::MemoryRead || t == BulkTarget::ImageRead || t == BulkTarget::GammaRead)
                                 : (t == BulkTarget::MemoryWrite || t == BulkTarget::GammaWrite);
    if (!headerFits) {
        refuse(e, "bulk " + way + " without a " + way + " header");
        return UsbStatus::Stall;
    }
    // The host may ask for up to a packet of padding (reckoned on the whole transfer, so not always
    // up to a packet boundary of what is left).
    if (length > withPadding(pending_.remaining)) {
        refuse(e, "bulk " + way + " beyond the announced length (" + std::to_string(pending_.remaining) + " due)");
        return UsbStatus::Stall;
    }
    return std::nullopt;
}

UsbStatus SimK470::bulkIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t timeoutMs) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    transferred = 0;
    WireEntry e;
    e.timeUs = nowUs();
    e.kind = WireKind::BulkIn;
    e.endpoint = endpoint;
    e.requested = static_cast<uint32_t>(buffer.size());
    auto finish = [&](UsbStatus st, size_t n) {
        e.status = st;
        e.transferred = static_cast<uint32_t>(n);
        e.data.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(n, kLoggedBulkBytes)));
        transferred = n;
        log(std::move(e));
        return st;
    };
    if (const auto stop = bulkRefusal(e, kEpBulkIn, buffer.size(), true)) return finish(*stop, 0);
    const BulkTarget t = pending_.target;
    // The host gets only the announced bytes, never the padding it may ask for.
    const size_t want = std::min<size_t>(buffer.size(), pending_.remaining);
    size_t n = 0;
    UsbStatus st = UsbStatus::Ok;
    if (t == BulkTarget::ImageRead) {
        n = serveImage(buffer, want, st, timeoutMs);
    } else {
        for (size_t i = 0; i < want; ++i) {
            const size_t pos = pending_.offset + i;
            uint8_t b = 0;
            if (pos >= kMemoryReadPrefix) {
                const size_t at = pos - kMemoryReadPrefix;
                if (t == BulkTarget::MemoryRead) {
                    auto it = regions_.find(pending_.address);
                    if (it != regions_.end() && at < it->second.size()) b = it->second[at];
                    if (pending_.corrupt) b = static_cast<uint8_t>(~b);
                } else {
                    const size_t byte = gammaAddr_ * 2 + at;
                    if (byte < kGammaBytes) b = static_cast<uint8_t>(gamma_[byte / 2] >> (8 * (byte % 2)));
                }
            }
            buffer[i] = b;
        }
        n = want;
    }
    pending_.offset += static_cast<uint32_t>(n);
    pending_.remaining -= static_cast<uint32_t>(n);
    if (pending_.remaining == 0) {
        if (t == BulkTarget::MemoryRead) ramArmed_ = false;
        pending_.target = BulkTarget::None;
    }
    counters_.bulkInBytes += n;
    chargeBulk(n);
    return finish(st, n);
}

size_t SimK470::serveImage(std::span<uint8_t> out, size_t want, UsbStatus& status, uint32_t timeoutMs) {
    status = UsbStatus::Ok;
    size_t avail = fifoBytes();
    int idleRounds = 0;
    while (avail < want && physics_) {
        if (!physics_->produceImage(*this, want - avail)) break;
        const size_t now = fifoBytes();
        if (now == avail && ++idleRounds > 1000) {
            reportProtocolError("the line producer claims to produce but adds nothing");
            break;
        }
        if (now != avail) idleRounds = 0;
        avail = now;
    }
    const size_t n = std::min(want, avail);
    if (failImageAt_ && !imageFaultTripped_ && imageBytesRead_ + n > *failImageAt_) imageFaultTripped_ = true;
    if (imageFaultTripped_) {
        status = UsbStatus::Error;
        return 0;
    }
    if (n == 0 && config_.imageUnderrunTimesOut) {
        spendMicros(uint64_t(timeoutMs) * 1000);
        status = UsbStatus::Timeout;
        return 0;
    }
    std::memcpy(out.data(), fifo_.data() + fifoHead_, n);
    fifoHead_ += n;
    imageBytesRead_ += n;
    if (fifoHead_ == fifo_.size()) {
        fifo_.clear();
        fifoHead_ = 0;
    } else if (fifoHead_ > (1u << 20) && fifoHead_ * 2 > fifo_.size()) {
        fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(fifoHead_));
        fifoHead_ = 0;
    }
    return n;
}

UsbStatus SimK470::bulkOut(uint8_t endpoint, std::span<const uint8_t> data, size_t& transferred,
                           uint32_t timeoutMs) {
    (void)timeoutMs;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    transferred = 0;
    WireEntry e;
    e.timeUs = nowUs();
    e.kind = WireKind::BulkOut;
    e.endpoint = endpoint;
    e.requested = static_cast<uint32_t>(data.size());
    e.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), kLoggedBulkBytes)));
    auto finish = [&](UsbStatus st, size_t n) {
        e.status = st;
        e.transferred = static_cast<uint32_t>(n);
        transferred = n;
        log(std::move(e));
        return st;
    };
    if (const auto stop = bulkRefusal(e, kEpBulkOut, data.size(), false)) return finish(*stop, 0);
    const BulkTarget t = pending_.target;
    // Padding up to the packet crosses the wire but is not data.
    const size_t store = std::min<size_t>(data.size(), pending_.remaining);
    if (t == BulkTarget::MemoryWrite) {
        const bool ignored =
            std::find(ignoredWrites_.begin(), ignoredWrites_.end(), pending_.address) != ignoredWrites_.end();
        if (!ignored) {
            auto& region = regions_[pending_.address];
            if (region.size() < ramWritePos_ + store) region.resize(ramWritePos_ + store);
            std::memcpy(region.data() + ramWritePos_, data.data(), store);
        }
        ramWritePos_ += static_cast<uint32_t>(store);
    } else {
        for (size_t i = 0; i < store; ++i) {
            const size_t byte = gammaWritePos_ + i;
            uint16_t& entry = gamma_[byte / 2];
            entry = byte % 2 ? static_cast<uint16_t>((entry & 0x00FF) | data[i] << 8)
                             : static_cast<uint16_t>((entry & 0xFF00) | data[i]);
        }
        gammaWritePos_ += static_cast<uint32_t>(store);
    }
    pending_.offset += static_cast<uint32_t>(store);
    pending_.remaining -= static_cast<uint32_t>(store);
    counters_.bulkOutBytes += data.size();
    chargeBulk(data.size());
    if (pending_.remaining == 0) {
        if (t == BulkTarget::MemoryWrite) memoryBusyUntilUs_ = nowUs() + kMemoryBusyUs;
        pending_.target = BulkTarget::None;
    }
    return finish(UsbStatus::Ok, data.size());
}

// ---------------------------------------------------------------- interrupt pipe and buttons

UsbStatus SimK470::interruptIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred,
                               uint32_t timeoutMs) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    transferred = 0;
    WireEntry e;
    e.timeUs = nowUs();
    e.kind = WireKind::InterruptIn;
    e.endpoint = endpoint;
    e.requested = static_cast<uint32_t>(buffer.size());
    if (!plugged_) {
        e.status = UsbStatus::NoDevice;
        log(std::move(e));
        return UsbStatus::NoDevice;
    }
    if (endpoint != kEpInterrupt || buffer.empty()) {
        refuse(e, "interrupt read on an unknown endpoint or without a buffer");
        log(std::move(e));
        return UsbStatus::Stall;
    }
    if (events_.empty()) takeControlFilePress();
    if (events_.empty()) {
        spendMicros(uint64_t(timeoutMs) * 1000);
        ++counters_.interruptTimeouts;
        e.status = UsbStatus::Timeout;
        log(std::move(e));
        return UsbStatus::Timeout;
    }
    chargeControl();
    buffer[0] = events_.front();
    events_.erase(events_.begin());
    transferred = 1;
    e.transferred = 1;
    e.data.assign(1, buffer[0]);
    log(std::move(e));
    return UsbStatus::Ok;
}

void SimK470::pressButton(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (index < 0 || index > 3) return;
    events_.push_back(kButtonCodes[index]);
    held_ |= kButtonCodes[index];
}

void SimK470::releaseButton(int index) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (index < 0 || index > 3) return;
    held_ &= static_cast<uint8_t>(~kButtonCodes[index]);
}

void SimK470::setButtonControlFile(std::filesystem::path file) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    buttonControlFile_ = std::move(file);
}

void SimK470::takeControlFilePress() {
    if (buttonControlFile_.empty()) return;
    if (controlPressReads_ > 0) {
        events_.push_back(kButtonCodes[controlPressButton_]);
        if (--controlPressReads_ == 0) {
            releaseButton(controlPressButton_);
            controlPressGap_ = kControlGapReads;
        }
        return;
    }
    // Two presses of one button written one after the other read as two presses, not one long one.
    if (controlPressGap_ > 0) {
        --controlPressGap_;
        return;
    }
    const std::filesystem::path takenFile = buttonControlFile_.string() + ".taken";
    std::ifstream control(buttonControlFile_, std::ios::binary);
    if (!control) return;
    uint64_t taken = 0;
    {
        std::ifstream in(takenFile);
        in >> taken;
    }
    control.seekg(static_cast<std::streamoff>(taken));
    std::string line;
    // Only whole lines count: a line still being written is taken at a later read.
    while (control.good() && std::getline(control, line) && !control.eof()) {
        taken += line.size() + 1;
        int button = 0;
        char rest = 0;
        const bool press = std::sscanf(line.c_str(), " press %d %c", &button, &rest) == 1 && button >= 1 && button <= 4;
        if (!press) {
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                std::cerr << "simulated K470: button control line ignored: " << line << '\n';
            continue;
        }
        pressButton(button - 1);
        controlPressButton_ = button - 1;
        controlPressReads_ = kControlPressReads - 1;
        break;
    }
    std::ofstream(takenFile, std::ios::trunc) << taken << '\n';
}

// ---------------------------------------------------------------- image FIFO

void SimK470::pushImage(std::span<const uint8_t> bytes) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    fifo_.insert(fifo_.end(), bytes.begin(), bytes.end());
    produced_ += bytes.size();
    if (!bytes.empty()) dataStarted_ = true;
}

size_t SimK470::fifoBytes() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return fifo_.size() - fifoHead_;
}

uint64_t SimK470::producedBytes() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return produced_;
}

bool SimK470::dataStarted() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return dataStarted_;
}

void SimK470::resetFifo() {
    fifo_.clear();
    fifoHead_ = 0;
    produced_ = 0;
    imageBytesRead_ = 0;
    dataStarted_ = false;
    // A bulk error that has struck ends with the reset; one still waiting applies to the next scan.
    if (imageFaultTripped_) {
        imageFaultTripped_ = false;
        failImageAt_.reset();
    }
}

// ---------------------------------------------------------------- memories

std::vector<uint8_t> SimK470::memoryRegion(uint32_t address) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto it = regions_.find(address);
    return it == regions_.end() ? std::vector<uint8_t>{} : it->second;
}

std::map<uint32_t, std::vector<uint8_t>> SimK470::memoryRegions() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return regions_;
}

std::array<uint16_t, kGammaEntries> SimK470::gammaMemory() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return gamma_;
}

std::array<uint16_t, 256> SimK470::gammaTable(int channel) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    std::array<uint16_t, 256> t{};
    if (channel < 0 || channel > 2) return t;
    std::copy_n(gamma_.begin() + channel * 256, 256, t.begin());
    return t;
}

std::vector<ShadingSlot> SimK470::shadingSlots() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    std::vector<ShadingSlot> slots;
    auto it = regions_.find(kShadingAddress);
    if (it == regions_.end()) return slots;
    const auto& bytes = it->second;
    std::vector<uint16_t> words;
    words.reserve(bytes.size() / 2);
    for (size_t p = 0; p + 1 < bytes.size(); p += 2) {
        // The last two words of every 512-word block are not slot data.
        const size_t word = p / 2;
        if (word % 512 >= 510) continue;
        words.push_back(static_cast<uint16_t>(bytes[p] | bytes[p + 1] << 8));
    }
    for (size_t w = 0; w + 6 <= words.size(); w += 6) {
        ShadingSlot s;
        for (int c = 0; c < 3; ++c) {
            s.dark[c] = words[w + 2 * c];
            s.gain[c] = words[w + 2 * c + 1];
        }
        slots.push_back(s);
    }
    return slots;
}

ShadingSlot SimK470::shadingForMergedPixel(size_t m) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const auto slots = shadingSlots();
    if (m + 2 < slots.size()) return slots[m + 2];
    ++counters_.shadingSlotsMissing;
    ShadingSlot unity;
    // Register 0x06 bit 3 picks the gain word's scale: 16384 or 8192 means 1.0.
    const uint16_t one = (regs_[0x06] & 0x08) ? 16384 : 8192;
    unity.gain = {one, one, one};
    return unity;
}

// ---------------------------------------------------------------- the world and faults

void SimK470::setPhysics(std::shared_ptr<SimPhysics> physics) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    physics_ = std::move(physics);
}

std::shared_ptr<SimPhysics> SimK470::physics() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return physics_;
}

void SimK470::powerCycle(bool keepMemory) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    regs_.fill(0);
    afe_.fill(0);
    if (!keepMemory) {
        regions_.clear();
        gamma_.fill(0);
    }
    selectedReg_ = 0;
    pending_ = PendingBulk{};
    ramAddr_ = 0;
    ramArmed_ = false;
    ramStreamOpen_ = false;
    ramWritePos_ = 0;
    gammaAddr_ = 0;
    gammaWritePos_ = 0;
    ackOk_ = true;
    initialised_ = false;
    clockMHz_ = 0;
    systemClock_ = 0;
    memoryBusyUntilUs_ = 0;
    fifo_.clear();
    fifoHead_ = 0;
    produced_ = 0;
    imageBytesRead_ = 0;
    dataStarted_ = false;
    events_.clear();
    if (physics_) physics_->powerCycled(*this);
}

void SimK470::unplug() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    plugged_ = false;
}

void SimK470::plugBack() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    plugged_ = true;
}

void SimK470::dropAcknowledges(int count) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    dropAcks_ = std::max(count, 0);
}

void SimK470::failControlReads(int count) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    failReads_ = std::max(count, 0);
}

void SimK470::failImageReadAt(uint64_t byte) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    failImageAt_ = byte;
    imageFaultTripped_ = false;
}

void SimK470::failBulkTransfers(int count, UsbStatus status) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    failBulk_ = std::max(count, 0);
    failBulkStatus_ = status;
}

void SimK470::setMemoryBusyStuck(bool stuck) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    memoryBusyStuck_ = stuck;
}

void SimK470::ignoreMemoryWritesAt(uint32_t address) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    ignoredWrites_.push_back(address);
}

void SimK470::corruptNextMemoryRead(uint32_t address) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    corruptReads_.push_back(address);
}

void SimK470::setFullSpeed(bool fullSpeed) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    config_.fullSpeed = fullSpeed;
}

void SimK470::setBcdDevice(uint16_t bcd) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    config_.bcdDevice = bcd;
}

// ---------------------------------------------------------------- persistence

std::vector<uint8_t> SimK470::saveState() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    std::vector<uint8_t> out(std::begin(kStateMagic), std::end(kStateMagic));
    putU32(out, kStateVersion);
    out.insert(out.end(), regs_.begin(), regs_.end());
    for (uint16_t v : afe_) putU16(out, v);
    for (uint16_t v : gamma_) putU16(out, v);
    putU32(out, initialised_ ? 1 : 0);
    putU32(out, static_cast<uint32_t>(regions_.size()));
    for (const auto& [address, bytes] : regions_) {
        putU32(out, address);
        putU32(out, static_cast<uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    const std::vector<uint8_t> physics = physics_ ? physics_->saveState() : std::vector<uint8_t>{};
    putU32(out, static_cast<uint32_t>(physics.size()));
    out.insert(out.end(), physics.begin(), physics.end());
    return out;
}

bool SimK470::loadState(std::span<const uint8_t> bytes, std::string& error) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    Reader r(bytes);
    auto magic = r.take(sizeof kStateMagic);
    if (!r.ok() || !std::equal(magic.begin(), magic.end(), std::begin(kStateMagic))) {
        error = "not a simulated K470 state";
        return false;
    }
    if (r.u32() != kStateVersion) {
        error = "simulated K470 state of another version";
        return false;
    }
    std::array<uint8_t, 256> regs{};
    std::array<uint16_t, 256> afe{};
    std::array<uint16_t, kGammaEntries> gamma{};
    auto regBytes = r.take(256);
    if (r.ok()) std::copy(regBytes.begin(), regBytes.end(), regs.begin());
    for (auto& v : afe) v = r.u16();
    for (auto& v : gamma) v = r.u16();
    const bool initialised = r.u32() != 0;
    const uint32_t count = r.u32();
    if (!r.ok() || count > kMaxRegions) {
        error = "simulated K470 state is cut short or damaged";
        return false;
    }
    std::map<uint32_t, std::vector<uint8_t>> regions;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t address = r.u32();
        const uint32_t length = r.u32();
        if (!r.ok() || length > kMaxRegionBytes || length > r.left()) {
            error = "simulated K470 state has a damaged memory region";
            return false;
        }
        auto data = r.take(length);
        regions[address].assign(data.begin(), data.end());
    }
    const uint32_t physicsLength = r.u32();
    if (!r.ok() || physicsLength != r.left()) {
        error = "simulated K470 state has a damaged tail";
        return false;
    }
    auto physicsBytes = r.take(physicsLength);
    if (physics_ && !physics_->loadState(physicsBytes)) {
        error = "simulated K470 state holds a physics state this simulator does not know";
        return false;
    }
    regs_ = regs;
    afe_ = afe;
    gamma_ = gamma;
    initialised_ = initialised;
    regions_ = std::move(regions);
    return true;
}

bool SimK470::saveToFile(const std::filesystem::path& file, std::string& error) const {
    const std::vector<uint8_t> bytes = saveState();
    std::filesystem::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            error = "cannot write " + temp.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        error = "cannot replace " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool SimK470::loadFromFile(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return loadState(bytes, error);
}

}  // namespace k470::sim
