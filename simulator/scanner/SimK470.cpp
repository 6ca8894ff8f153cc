/*
 * Plays the scanner's side of the USB connection: it checks each request, applies it to registers,
 * memories and clock settings, and keeps a log of what crossed the wire. A transfer is stamped
 * with the simulated time, charged its duration, checked, possibly hit by an armed fault, carried
 * out and logged, in that order. A malformed request stalls and is reported as a protocol error,
 * while an injected fault looks like trouble on the line. An optional physics object is told of
 * control writes and power cycles and adds its own part to the saved state. One recursive mutex
 * guards everything.
 */
#include "simulator/scanner/SimK470.h"

#include "platform/filemap/FileReader.h"
#include "platform/filemap/LargeFill.h"
#include "platform/paths/PendingFile.h"
#include "scanner_access/usb/UsbIds.h"
#include "simulator/scanner/SimK470Internal.h"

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
using namespace simdetail;

SimK470::SimK470(SimK470Config config) : config_(std::move(config)) {
    // Zero in the configuration means that the driver's own vendor id is used, so the driver finds
    // the device without extra setup.
    if (config_.vendorId == 0) config_.vendorId = velkaro::vendorId();
    // A scan logs tens of thousands of transfers: the log's whole room is set aside once (only what
    // is written is ever mapped), instead of growing by copies into ever larger fresh blocks.
    wire_.reserve(kWireLogLimit);
    platform::AdviseLargeFill(wire_.data(), wire_.capacity() * sizeof(WireEntry));
}

SimK470::~SimK470() = default;

// ---------------------------------------------------------------- descriptor and time

UsbDeviceDescriptor SimK470::descriptor() const {
    // The mutex is recursive because public methods call one another while holding it: a transfer
    // calls nowUs() and spendMicros(), and a press from the control file goes through
    // pressButton().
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

// Virtual clocks move in whole milliseconds, so the remainder is carried over. With 700 us
// pending, spending 450 gives 1150: the clock advances by 1 ms and 150 us stay pending. Without
// the carry, many short transfers would cost no time at all.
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
    // The last reading is kept and never lowered, so the millisecond part cannot go back. A clock
    // at 120 ms with an offset of 30 and 250 us pending gives 150250 us.
    lastMs_ = std::max(lastMs_, clockMs(clock()) + clockOffsetMs_);
    return lastMs_ * 1000 + pendingUs_;
}

void SimK470::setClock(platform::IClock* clock) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // Setting the same clock again must not touch the offset, which still belongs to it.
    if (clock == clock_) return;
    // The previous clock may have died with the library that owned it; only the last time read of
    // it counts. A real device's time never runs backwards because its driver was reloaded.
    clock_ = clock;
    // The parameter hides the method of the same name, hence this->. A null pointer has just
    // selected the platform's clock, and that is the one read here.
    const uint64_t now = clockMs(this->clock());
    // When the last time was 5000 ms and the new clock stands at 200, the offset becomes 4800 and
    // time goes on from 5000. A clock that is already ahead needs no offset, and time jumps
    // forward to it.
    clockOffsetMs_ = lastMs_ > now ? lastMs_ - now : 0;
}

platform::IClock& SimK470::clock() const { return clock_ ? *clock_ : platform::clock(); }

void SimK470::chargeControl() { spendMicros(config_.fullSpeed ? kControlUsFull : kControlUsHigh); }

void SimK470::chargeBulk(size_t bytes) {
    // 35 bytes per microsecond at high speed, 1 at full speed; at least one microsecond a transfer.
    const uint64_t us = config_.fullSpeed ? bytes : bytes / 35;
    // At high speed 65536 bytes cost 65536 / 35 = 1872 us. A transfer of 20 bytes would round down
    // to 0 and is charged 1 us, so polling with tiny transfers still makes time pass.
    spendMicros(std::max<uint64_t>(us, 1));
}

// ---------------------------------------------------------------- errors and the wire log

std::string SimK470::describeControl(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                     size_t length) const {
    return "control " + hex(bmRequestType) + " request " + hex(bRequest) + " value " + hex(wValue) + " index " +
           hex(wIndex) + " length " + std::to_string(length);
}

// Each error is kept for protocolErrors() even when a handler is set; standard error is used only
// without one.
void SimK470::reportProtocolError(const std::string& what) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        errors_.push_back(what);
        // The handler is copied so that a call to setProtocolErrorHandler() cannot replace it
        // while it runs. When the report comes from inside a transfer, that thread still holds the
        // recursive mutex, so the handler may call back into the device from the same thread.
        handler = errorHandler_;
    }
    if (handler)
        handler(what);
    else
        std::cerr << "simulated K470: protocol error: " << what << '\n';
}

// Marks the entry and returns the stall, so a check can refuse and leave in one statement. It does
// not log the entry: the transfer method does that afterwards, and exactly once.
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

// Expects the mutex to be held. The entry is moved from, so callers fill in its status and data
// first and do not use it again.
void SimK470::log(WireEntry&& e) {
    if (wire_.size() >= kWireLogLimit) {
        // Keep the recent history of a long session; the count of what fell out stays visible.
        const size_t drop = kWireLogLimit / 10;
        // Dropping a tenth at once makes the costly shift of the vector rare. Removing one entry
        // at a time would move the whole log for each new transfer once the limit is reached.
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
    // clear() keeps the vector's capacity, so the room reserved by the constructor serves the next
    // log too.
    wire_.clear();
    wireDropped_ = 0;
}

std::vector<std::string> SimK470::protocolErrors() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return errors_;
}

std::vector<std::string> SimK470::takeProtocolErrors() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // Returns the errors and empties the list under one lock, so no error is lost or handed out
    // twice between the two steps.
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
    // Read before the transfer is charged, so the log shows when a transfer began, not when it
    // ended.
    e.timeUs = nowUs();
    // The top bit of the request type gives the direction on USB: set means from the device to the
    // host.
    e.kind = (bmRequestType & 0x80) ? WireKind::ControlIn : WireKind::ControlOut;
    e.bmRequestType = bmRequestType;
    e.bRequest = bRequest;
    e.wValue = wValue;
    e.wIndex = wIndex;
    e.requested = static_cast<uint32_t>(data.size());
    // Transfers to an unplugged device are logged, but they are not counted and take no time.
    if (!plugged_) {
        e.status = UsbStatus::NoDevice;
        log(std::move(e));
        return UsbStatus::NoDevice;
    }
    ++counters_.controlTransfers;
    chargeControl();
    // Outgoing data is recorded before the request is judged, so the log also shows the bytes of a
    // refused write. Incoming data is copied only after success, when the buffer holds an answer.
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

// Works in three stages: check the request, let an armed fault swallow it, then apply it. Checks
// have to stay in the first switch, so that a refused request changes no register and uses up no
// fault. The one exception is the bulk header, whose contents are checked as it is applied.
UsbStatus SimK470::controlOut(WireEntry& e, std::span<uint8_t> data) {
    const size_t len = data.size();
    if (e.bmRequestType != platform::usb::kVendorOut) return refuse(e, "not a vendor request to the device");
    if (len == 0) return refuse(e, "control write without data");
    // The still-image driver picks the request code from the length; anything else is not ours.
    if (e.bRequest != requestCodeFor(len)) return refuse(e, "wrong request code for the length");

    switch (e.wValue) {
        case kReqRegister:
            // One byte selects the register for later reads, and an even number of bytes is a list
            // of register and value pairs. A length of 3, for example, is neither and is refused.
            if (e.wIndex != 0) return refuse(e, "register write with an index");
            if (len != 1 && (len % 2 != 0 || len > kMaxPairBytes))
                return refuse(e, "register pair list of a bad length");
            break;
        case kReqBulkHeader:
            if (e.wIndex != 0 || len != 8) return refuse(e, "bulk header of a bad length");
            break;
        case kReqControl:
            if (len != 1) return refuse(e, "control index write of a bad length");
            if (e.wIndex == kControlClockCode) {
                // Both parts are needed: the code must carry its valid bit and must also stand for
                // a known frequency.
                if (!(data[0] & kClockCodeValid) || clockFromCode(data[0]) == 0)
                    return refuse(e, "bad clock code " + hex(data[0]));
            } else if (e.wIndex == kControlClockApply) {
                if (data[0] != kClockApply) return refuse(e, "clock apply with " + hex(data[0]));
            } else if (e.wIndex == kControlEventCancel) {
                if (data[0] != kEventCancel) return refuse(e, "event cancel with " + hex(data[0]));
            } else {
                return refuse(e, "unknown control index");
            }
            break;
        default: return refuse(e, "unknown request value");
    }

    // The acknowledge fault: the request crossed the wire but the chip never took it, so a resend
    // applies it exactly once.
    if (dropAcks_ > 0) {
        --dropAcks_;
        // The host still gets Ok for the transfer. It can learn of the loss only by reading the
        // write acknowledge status, which now answers that nothing was taken.
        ackOk_ = false;
        ++counters_.droppedWrites;
        return UsbStatus::Ok;
    }

    switch (e.wValue) {
        case kReqRegister:
            if (len == 1) {
                selectedReg_ = data[0];
            } else {
                // Pairs are applied one by one in the order sent, so the bytes 0x10, 0x01, 0x11,
                // 0x02 write 1 to register 0x10 and then 2 to register 0x11. A register named
                // twice ends with its later value.
                for (size_t i = 0; i + 1 < len; i += 2) writeRegister(data[i], data[i + 1]);
            }
            break;
        case kReqBulkHeader: {
            // header() answers with the reason for a refusal, and an empty string means the header
            // was accepted.
            const std::string why = header(data);
            if (!why.empty()) {
                // A refused header also clears the acknowledge. Refusals in the first switch leave
                // it as the previous write set it.
                ackOk_ = false;
                return refuse(e, why);
            }
            break;
        }
        case kReqControl:
            if (e.wIndex == kControlClockCode) {
                // The frequency comes from the whole code, while the low four bits are kept
                // separately as the system clock setting.
                clockMHz_ = clockFromCode(data[0]);
                systemClock_ = data[0] & 0x0F;
            } else if (e.wIndex == kControlEventCancel) {
                // The host has already given up its wait; nothing is pending on this side.
                ++counters_.cancelRequests;
            }
            // Called after the device's own fields have changed, so the physics object sees the
            // new clock when it looks at the device. The clock apply request has no branch above
            // and has its effect only here.
            if (physics_) physics_->controlWritten(*this, static_cast<uint8_t>(e.wIndex), data[0]);
            break;
    }
    ackOk_ = true;
    return UsbStatus::Ok;
}

UsbStatus SimK470::controlIn(WireEntry& e, std::span<uint8_t> data) {
    if (e.bmRequestType != platform::usb::kVendorIn) return refuse(e, "not a vendor request from the device");
    // Each control read answers exactly one byte, so longer or empty buffers are refused before
    // any value is produced.
    if (data.size() != 1 || e.bRequest != kRequestByte)
        return refuse(e, "control read of a bad length or request code");
    uint8_t value = 0;
    switch (e.wValue) {
        case kReqRegisterRead:
            if (e.wIndex != 0) return refuse(e, "register read with an index");
            break;
        case kReqStatus:
            if (e.wIndex != kStatusSpeed && e.wIndex != kStatusMemory && e.wIndex != kStatusWriteAck)
                return refuse(e, "unknown status index");
            break;
        case kReqButtonPhase:
            if (e.wIndex != 0) return refuse(e, "button phase read with an index");
            break;
        default: return refuse(e, "unknown request value");
    }
    // An armed read fault comes after the checks, so a malformed read is still reported as such
    // and does not use up the count. The result is Error and not Stall, and no protocol error is
    // recorded.
    if (failReads_ > 0) {
        --failReads_;
        ++counters_.failedControlReads;
        return UsbStatus::Error;
    }
    switch (e.wValue) {
        // Reads the register chosen by the last one-byte register write. The host therefore has to
        // send that write first, and the choice stays in force for repeated reads.
        case kReqRegisterRead: value = readRegisterLive(selectedReg_); break;
        case kReqStatus:
            if (e.wIndex == kStatusSpeed) {
                value = config_.fullSpeed ? kSpeedFull : 0x00;
            } else if (e.wIndex == kStatusMemory) {
                // Busy ends by itself once the simulated time reaches the stored moment, unless a
                // test has made it stick.
                value = (memoryBusyStuck_ || nowUs() < memoryBusyUntilUs_) ? kMemoryBusy : 0x00;
            } else {
                ++counters_.ackReads;
                value = ackOk_ ? kWriteTaken : 0x00;
            }
            break;
        // Held buttons flip their bits against the idle pattern, so with nothing held the idle
        // pattern itself is returned.
        case kReqButtonPhase: value = static_cast<uint8_t>(kIdlePhase ^ held_); break;
    }
    data[0] = value;
    return UsbStatus::Ok;
}

// ---------------------------------------------------------------- interrupt pipe and buttons

UsbStatus SimK470::interruptIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t timeoutMs) {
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
        // refuse() has set the status in the entry, and this method logs it itself because no
        // caller does so.
        refuse(e, "interrupt read on an unknown endpoint or without a buffer");
        log(std::move(e));
        return UsbStatus::Stall;
    }
    // The control file is looked at only when the queue is empty, so queued presses are delivered
    // first and the file is not opened needlessly.
    if (events_.empty()) takeControlFilePress();
    if (events_.empty()) {
        // An unanswered wait costs its full timeout: 500 ms is spent as 500000 us, which moves a
        // virtual clock by 500 ms. A host that polls in a loop thus sees time pass.
        spendMicros(uint64_t(timeoutMs) * 1000);
        ++counters_.interruptTimeouts;
        e.status = UsbStatus::Timeout;
        log(std::move(e));
        return UsbStatus::Timeout;
    }
    chargeControl();
    buffer[0] = events_.front();
    // One event is delivered for each read, oldest first, even when the buffer has room for more.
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
    // A press leaves two traces: one event for the interrupt pipe, and a held bit that stays until
    // releaseButton(). Indexes run from 0 to 3, and others are ignored.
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

// Turns lines such as "press 2" into button presses, at most one step for each interrupt read. A
// press goes through three phases: it is repeated for a number of reads, then released, then
// followed by a gap of silent reads before the next line is considered. Expects the mutex to be
// held and the event queue to be empty.
void SimK470::takeControlFilePress() {
    if (buttonControlFile_.empty()) return;
    if (controlPressReads_ > 0) {
        // While the button is held the event is sent again at each read. The last repeat also
        // releases the button and starts the gap.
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
    // The position reached in the control file is kept in a file beside it, so a program started
    // later does not repeat presses that were already taken.
    const std::filesystem::path takenFile = buttonControlFile_.string() + ".taken";
    // Binary mode keeps the count of bytes exact: a carriage return at the end of a line stays in
    // the string and is counted.
    std::ifstream control(buttonControlFile_, std::ios::binary);
    if (!control) return;
    // Stays 0 when there is no position file yet, so reading starts at the beginning.
    uint64_t taken = 0;
    {
        std::ifstream in(takenFile);
        in >> taken;
    }
    control.seekg(static_cast<std::streamoff>(taken));
    std::string line;
    // Only whole lines count: a line still being written is taken at a later read.
    while (control.good() && std::getline(control, line) && !control.eof()) {
        // The added 1 is the newline that getline() removes. "press 2" is 7 characters, so the
        // position moves by 8.
        taken += line.size() + 1;
        int button = 0;
        char rest = 0;
        // The final %c catches anything after the number: "press 2 x" converts two items and is
        // refused. The space before it skips blanks and a carriage return, so those are allowed.
        // Buttons are numbered from 1 in the file and from 0 in the code.
        const bool press = std::sscanf(line.c_str(), " press %d %c", &button, &rest) == 1 && button >= 1 && button <= 4;
        if (!press) {
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                std::cerr << "simulated K470: button control line ignored: " << line << '\n';
            continue;
        }
        pressButton(button - 1);
        controlPressButton_ = button - 1;
        // pressButton() has just queued the first event of this press, hence one fewer to come.
        controlPressReads_ = kControlPressReads - 1;
        // Only one press is taken at a time. Later lines wait in the file until this press and its
        // gap are over.
        break;
    }
    // Lines that were skipped count as taken too, so a bad line is reported once and not at each
    // read.
    std::ofstream(takenFile, std::ios::trunc) << taken << '\n';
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

// Returns the chip to its power-on state. keepMemory spares only the memory regions and the gamma
// table. Armed faults, logs, the clock source and the plugged state belong to the test or the bus
// and are left alone.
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
    // True at power-on, so an acknowledge read before the first write does not look like a lost
    // write.
    ackOk_ = true;
    initialised_ = false;
    clockMHz_ = 0;
    systemClock_ = 0;
    memoryBusyUntilUs_ = 0;
    clearFifo();
    produced_ = 0;
    imageBytesRead_ = 0;
    dataStarted_ = false;
    events_.clear();
    // Comes last, so the physics object finds the device already reset.
    if (physics_) physics_->powerCycled(*this);
}

void SimK470::unplug() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // Only the connection is lost: registers and memories stay as they were. A test that wants the
    // power to go as well calls powerCycle().
    plugged_ = false;
}

void SimK470::plugBack() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    plugged_ = true;
}

void SimK470::dropAcknowledges(int count) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // The new count replaces what was left of an earlier one, and a negative count disarms the
    // fault.
    dropAcks_ = std::max(count, 0);
}

void SimK470::failControlReads(int count) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    failReads_ = std::max(count, 0);
}

void SimK470::failImageReadAt(uint64_t byte) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    failImageAt_ = byte;
    // Clearing the tripped flag arms the fault again, so a test can use it for several scans.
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
    // Addresses add up, so several memory writes can be made to fail in one test.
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
    // The order of the fields here is the file format, and loadState() has to read them in the
    // same order. A change to the layout needs a new kStateVersion, or older files would be
    // misread.
    std::lock_guard<std::recursive_mutex> g(mutex_);
    std::vector<uint8_t> out(std::begin(kStateMagic), std::end(kStateMagic));
    putU32(out, kStateVersion);
    out.insert(out.end(), regs_.begin(), regs_.end());
    for (uint16_t v : afe_) putU16(out, v);
    for (uint16_t v : gamma_) putU16(out, v);
    putU32(out, initialised_ ? 1 : 0);
    putU32(out, static_cast<uint32_t>(regions_.size()));
    // Each region carries its address and length in front of its bytes, so a region of 10 bytes
    // takes 18 in the file.
    for (const auto& [address, bytes] : regions_) {
        putU32(out, address);
        putU32(out, static_cast<uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // Without a physics object the tail is still written, with a length of 0, since the loader
    // expects that field.
    const std::vector<uint8_t> physics = physics_ ? physics_->saveState() : std::vector<uint8_t>{};
    putU32(out, static_cast<uint32_t>(physics.size()));
    out.insert(out.end(), physics.begin(), physics.end());
    return out;
}

// Everything is read into local copies and taken over only at the very end, so a damaged state
// leaves the registers and memories untouched.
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
    // After a short read there may be fewer than 256 bytes, and the check further down rejects the
    // state anyway.
    if (r.ok()) std::copy(regBytes.begin(), regBytes.end(), regs.begin());
    for (auto& v : afe) v = r.u16();
    for (auto& v : gamma) v = r.u16();
    const bool initialised = r.u32() != 0;
    const uint32_t count = r.u32();
    // A single check covers all the reads since the version. The region count is limited before
    // the loop, so a damaged number cannot make it run for long.
    if (!r.ok() || count > kMaxRegions) {
        error = "simulated K470 state is cut short or damaged";
        return false;
    }
    std::map<uint32_t, std::vector<uint8_t>> regions;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t address = r.u32();
        const uint32_t length = r.u32();
        // The length is compared with what is left before anything is copied, so a damaged length
        // does not lead to a huge allocation.
        if (!r.ok() || length > kMaxRegionBytes || length > r.left()) {
            error = "simulated K470 state has a damaged memory region";
            return false;
        }
        auto data = r.take(length);
        // Should an address appear twice, the later region replaces the earlier one.
        regions[address].assign(data.begin(), data.end());
    }
    const uint32_t physicsLength = r.u32();
    // The physics part has to fill the rest exactly, so extra bytes at the end are refused just
    // like missing ones.
    if (!r.ok() || physicsLength != r.left()) {
        error = "simulated K470 state has a damaged tail";
        return false;
    }
    auto physicsBytes = r.take(physicsLength);
    // Loaded after the checks on the device's own part and before that part is taken over, because
    // it can still refuse. With no physics object attached, its bytes are ignored and the load
    // goes on.
    if (physics_ && !physics_->loadState(physicsBytes)) {
        error = "simulated K470 state holds a physics state this simulator does not know";
        return false;
    }
    // Only what saveState() writes is replaced. Other fields, such as a pending bulk transfer or
    // the selected register, keep their present values.
    regs_ = regs;
    afe_ = afe;
    gamma_ = gamma;
    initialised_ = initialised;
    regions_ = std::move(regions);
    return true;
}

bool SimK470::saveToFile(const std::filesystem::path& file, std::string& error) const {
    // The state is copied into memory first, and this method takes no lock of its own for the
    // writing, so the device stays usable during slow file access.
    const std::vector<uint8_t> bytes = saveState();
    platform::paths::PendingFile pending(file);
    // Writing and committing can each fail, and both failures are reported through the same error
    // text.
    if (!pending.write(bytes.data(), bytes.size()) || !pending.commit()) {
        error = pending.error();
        return false;
    }
    return true;
}

bool SimK470::loadFromFile(const std::filesystem::path& file, std::string& error) {
    // Far more than the chip's memories and registers take; a larger file is not a saved state.
    constexpr uint64_t kMaxStateBytes = 256u << 20;
    std::vector<uint8_t> bytes;
    std::string why;
    // The limit is 256 MiB and is handed to the reader. The reason for a failure is joined with
    // the file's name, so the message can be shown as it is.
    if (!platform::ReadWholeFile(file, bytes, &why, kMaxStateBytes)) {
        error = "cannot read " + file.string() + ": " + why;
        return false;
    }
    return loadState(bytes, error);
}

}  // namespace k470::sim
