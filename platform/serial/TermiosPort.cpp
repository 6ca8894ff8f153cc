#include "platform/serial/TermiosPort.h"

#include "platform/clock/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace k470::platform::serial {

namespace {
// The most a paced queue lets out at once, about what a serial driver holds for its UART: a pty
// takes it whole, and the far end takes it from there at the port's speed and no further after its
// XOFF, as a UART would send it. Every piece is a wake-up of this process and of the far end's.
constexpr double kPacedBurst = 2048;

speed_t speedCode(uint32_t bps) {
    switch (bps) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B19200;
    }
}
}  // namespace

TermiosPort::~TermiosPort() { close(); }

bool TermiosPort::open(const std::string& path, std::string& error) {
    close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    fd_ = fd;
    int bits = 0;
    linesSupported_ = ioctl(fd_, TIOCMGET, &bits) == 0 || errno != ENOTTY;
    speed_ = 19200;
    swFlow_ = false;
    hwFlow_ = false;
    refused_ = false;
    xonXoffUntilOut_ = false;
    lineBusyUntil_ = 0;
    credit_ = 0;
    creditAt_ = platform::clock().nowMs();
    applyAttributes();
    return true;
}

void TermiosPort::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    out_.clear();
    in_.clear();
}

void TermiosPort::applyAttributes() {
    if (fd_ < 0) return;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (swFlow_ || xonXoffUntilOut_) t.c_iflag |= IXON;
    if (hwFlow_ && linesSupported_) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speedCode(speed_));
    cfsetospeed(&t, speedCode(speed_));
    tcsetattr(fd_, TCSANOW, &t);
}

void TermiosPort::setSpeed(uint32_t bps) {
    speed_ = bps;
    applyAttributes();
}

void TermiosPort::setSoftwareFlow(bool on) {
    const uint64_t now = platform::clock().nowMs();
    xonXoffUntilOut_ = !on && (xonXoffUntilOut_ || paced()) && lineBusyUntil_ > now;
    if (on && !swFlow_) {
        // A line that is idle when flow control starts takes a whole piece at once.
        credit_ = lineBusyUntil_ <= now ? kPacedBurst : 0;
        creditAt_ = now;
    }
    swFlow_ = on;
    applyAttributes();
}

void TermiosPort::setHardwareFlow(bool on) {
    hwFlow_ = on;
    applyAttributes();
}

void TermiosPort::setLine(int bit, bool on) {
    if (fd_ < 0 || !linesSupported_) return;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0 && errno == ENOTTY) linesSupported_ = false;
}

bool TermiosPort::carrier() {
    if (fd_ < 0 || !linesSupported_) return false;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) {
        if (errno == ENOTTY) linesSupported_ = false;
        return false;
    }
    return (bits & TIOCM_CAR) != 0;
}

void TermiosPort::flush(bool input, bool output) {
    if (input) in_.clear();
    if (output) out_.clear();
    if (fd_ >= 0 && (input || output)) tcflush(fd_, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH);
}

void TermiosPort::write(std::span<const uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    // Paced, the lines a burst puts one by one go together at the loop's next pump: each write
    // wakes the far end.
    if (!paced()) writeOut();
}

std::size_t TermiosPort::read(std::span<uint8_t> out) {
    if (in_.empty()) readIn();
    const std::size_t n = std::min(out.size(), in_.size());
    std::copy_n(in_.begin(), n, out.begin());
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

std::size_t TermiosPort::inAvailable() {
    if (in_.empty()) readIn();
    return in_.size();
}

std::size_t TermiosPort::outUsed() {
    // A pty's driver queue is always reported empty: asking would only cost a system call.
    int pending = 0;
    if (fd_ >= 0 && linesSupported_ && ioctl(fd_, TIOCOUTQ, &pending) != 0) pending = 0;
    return out_.size() + static_cast<std::size_t>(std::max(pending, 0));
}

std::size_t TermiosPort::allowance(uint64_t nowMs) {
    if (!paced()) return SIZE_MAX;
    // Ten bits a byte on the line (start, eight data, stop).
    const double perMs = speed_ / 10000.0;
    credit_ = std::min(kPacedBurst, credit_ + static_cast<double>(nowMs - std::min(nowMs, creditAt_)) * perMs);
    creditAt_ = nowMs;
    return static_cast<std::size_t>(credit_);
}

void TermiosPort::pump(uint64_t nowMs) {
    if (xonXoffUntilOut_ && nowMs >= lineBusyUntil_) {
        xonXoffUntilOut_ = false;
        applyAttributes();
    }
    writeOut();
    readIn();
}

void TermiosPort::writeOut() {
    if (fd_ < 0) return;
    uint8_t buf[4096];
    refused_ = false;
    const uint64_t now = platform::clock().nowMs();
    while (!out_.empty()) {
        // Paced, a piece goes whole when the line has had time for it, not a few bytes at every
        // call: each write wakes the far end.
        const std::size_t allowed = allowance(now);
        if (paced() && allowed < std::min(out_.size(), static_cast<std::size_t>(kPacedBurst))) break;
        const std::size_t n = std::min({out_.size(), sizeof buf, allowed});
        if (n == 0) break;
        std::copy_n(out_.begin(), n, buf);
        const ssize_t w = ::write(fd_, buf, n);
        if (w <= 0) {
            refused_ = true;  // EAGAIN: the driver is full or held by XOFF; the bytes stay queued
            break;
        }
        if (paced()) {
            credit_ -= static_cast<double>(w);
            lineBusyUntil_ = std::max(lineBusyUntil_, now) + static_cast<uint64_t>(std::ceil(w * 10000.0 / speed_));
        }
        out_.erase(out_.begin(), out_.begin() + w);
    }
}

void TermiosPort::readIn() {
    if (fd_ < 0) return;
    uint8_t buf[4096];
    for (;;) {
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r <= 0) break;
        in_.insert(in_.end(), buf, buf + r);
        receivedTotal_ += static_cast<uint64_t>(r);
    }
}

uint64_t TermiosPort::nextDueMs(uint64_t nowMs) const {
    if (fd_ < 0) return UINT64_MAX;
    const double perMs = speed_ / 10000.0;
    if (!out_.empty() && !refused_ && paced()) {
        // The next paced piece, when the line has had time for it.
        const double credit =
            std::min(kPacedBurst, credit_ + static_cast<double>(nowMs - std::min(nowMs, creditAt_)) * perMs);
        const double need = std::min(kPacedBurst, static_cast<double>(out_.size())) - credit;
        return nowMs + (need <= 0 ? 0 : static_cast<uint64_t>(std::ceil(need / perMs)));
    }
    // XON/XOFF goes off in the driver when the last paced bytes are out.
    if (xonXoffUntilOut_) return std::max(nowMs, lineBusyUntil_);
    // Input and room for refused output wake the loop through the descriptor. What the driver still
    // holds drains on its own, so a wait on the output level looks again when it should be out.
    int pending = 0;
    if (linesSupported_ && ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0)
        return nowMs + std::clamp<uint64_t>(static_cast<uint64_t>(pending / perMs), 1, 50);
    // Nothing planned; a slow look now and then keeps a device that never signals from stalling the loop.
    return nowMs + 1000;
}

}  // namespace k470::platform::serial
