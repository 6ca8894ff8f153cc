/*
 * Models a serial line as three byte queues. What the near side writes waits in out_ until pump
 * moves it to farIn_ at the set speed, while far-end replies go straight into in_ without any
 * delay. Draining depends on pump being called with the current time, and it stops while the far
 * end stalls or has sent XOFF.
 */
#include "platform/serial/LoopbackPort.h"

#include <algorithm>

namespace k470::platform::serial {

// Only a change from on to off counts as a drop; repeated offs do not.
void LoopbackPort::setDtr(bool on) {
    if (dtr_ && !on) ++dtrDrops_;
    dtr_ = on;
}

void LoopbackPort::flush(bool input, bool output) {
    if (input) in_.clear();
    if (output) out_.clear();
}

void LoopbackPort::setSoftwareFlow(bool on) {
    swFlow_ = on;
    // With flow control off an XON would be taken as data, so a hold left standing could not be
    // released.
    if (!on) xoff_ = false;
}

void LoopbackPort::write(std::span<const uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    highWater_ = std::max(highWater_, out_.size());
}

std::size_t LoopbackPort::read(std::span<uint8_t> out) {
    const std::size_t n = std::min(out.size(), in_.size());
    std::copy_n(in_.begin(), n, out.begin());
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void LoopbackPort::pump(uint64_t nowMs) {
    // The first pump, or a clock that went backwards, restarts the measurement with zero elapsed
    // time.
    if (lastDrainMs_ == UINT64_MAX || nowMs < lastDrainMs_) lastDrainMs_ = nowMs;
    const uint64_t elapsed = nowMs - lastDrainMs_;
    lastDrainMs_ = nowMs;
    if (out_.empty() || !farReading_ || xoff_) {
        // Credit is dropped while nothing can drain, so that a stall is not followed by a burst.
        drainCredit_ = 0;
        return;
    }
    // A byte is ten bits on the line (start, eight data, stop).
    drainCredit_ += double(elapsed) * speed_ / 10000.0;
    // Only whole bytes move and the fraction is kept: 5 ms at 19200 bps earns 9.6, so 9 bytes go
    // and 0.6 carries over.
    const auto n = static_cast<std::size_t>(std::min<double>(drainCredit_, double(out_.size())));
    if (n == 0) return;
    drainCredit_ -= double(n);
    farIn_.insert(farIn_.end(), out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
    if (out_.empty()) drainCredit_ = 0;
}

uint64_t LoopbackPort::nextDueMs(uint64_t nowMs) const {
    if (out_.empty() || !farReading_ || xoff_) return UINT64_MAX;
    // Wake at least every 20 ms while draining so the far end sees data in line-sized pieces.
    const double msToEmpty = double(out_.size()) * 10000.0 / speed_;
    // Ten bytes at 19200 bps need 5.2 ms, giving a wake-up in 6 ms; a hundred need 52 ms and are
    // capped at 20.
    return nowMs + std::max<uint64_t>(1, std::min<uint64_t>(20, uint64_t(msToEmpty) + 1));
}

std::vector<uint8_t> LoopbackPort::farTake() {
    std::vector<uint8_t> v;
    v.swap(farIn_);
    return v;
}

void LoopbackPort::farWrite(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes) {
        if (swFlow_ && (b == 0x13 || b == 0x11)) {
            // Flow-control bytes steer the output and are neither queued nor counted as received.
            xoff_ = b == 0x13;
            continue;
        }
        in_.push_back(b);
        ++receivedTotal_;
    }
}

}  // namespace k470::platform::serial
