#include "platform/serial/TermiosPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace k470::platform::serial {

namespace {
speed_t speedCode(uint32_t bps)
{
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

bool TermiosPort::open(const std::string& path, std::string& error)
{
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
    applyAttributes();
    return true;
}

void TermiosPort::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    out_.clear();
    in_.clear();
}

void TermiosPort::applyAttributes()
{
    if (fd_ < 0)
        return;
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (swFlow_)
        t.c_iflag |= IXON;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speedCode(speed_));
    cfsetospeed(&t, speedCode(speed_));
    tcsetattr(fd_, TCSANOW, &t);
}

void TermiosPort::setSpeed(uint32_t bps)
{
    speed_ = bps;
    applyAttributes();
}

void TermiosPort::setSoftwareFlow(bool on)
{
    swFlow_ = on;
    applyAttributes();
}

void TermiosPort::setLine(int bit, bool on)
{
    if (fd_ < 0 || !linesSupported_)
        return;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0 && errno == ENOTTY)
        linesSupported_ = false;
}

bool TermiosPort::carrier()
{
    if (fd_ < 0 || !linesSupported_)
        return false;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) {
        if (errno == ENOTTY)
            linesSupported_ = false;
        return false;
    }
    return (bits & TIOCM_CAR) != 0;
}

void TermiosPort::flush(bool input, bool output)
{
    if (input)
        in_.clear();
    if (output)
        out_.clear();
    if (fd_ >= 0 && (input || output))
        tcflush(fd_, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH);
}

void TermiosPort::write(std::span<const uint8_t> bytes)
{
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    pump(0);
}

std::size_t TermiosPort::read(std::span<uint8_t> out)
{
    if (in_.empty())
        pump(0);
    const std::size_t n = std::min(out.size(), in_.size());
    std::copy_n(in_.begin(), n, out.begin());
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

std::size_t TermiosPort::inAvailable()
{
    if (in_.empty())
        pump(0);
    return in_.size();
}

std::size_t TermiosPort::outUsed()
{
    int pending = 0;
    if (fd_ >= 0 && ioctl(fd_, TIOCOUTQ, &pending) != 0)
        pending = 0;
    return out_.size() + static_cast<std::size_t>(std::max(pending, 0));
}

void TermiosPort::pump(uint64_t)
{
    if (fd_ < 0)
        return;
    uint8_t buf[4096];
    while (!out_.empty()) {
        const std::size_t n = std::min(out_.size(), sizeof buf);
        std::copy_n(out_.begin(), n, buf);
        const ssize_t w = ::write(fd_, buf, n);
        if (w <= 0)
            break;  // EAGAIN: the driver is full; the bytes stay queued
        out_.erase(out_.begin(), out_.begin() + w);
    }
    for (;;) {
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r <= 0)
            break;
        in_.insert(in_.end(), buf, buf + r);
        receivedTotal_ += static_cast<uint64_t>(r);
    }
}

uint64_t TermiosPort::nextDueMs(uint64_t nowMs) const
{
    // The device gives no wake-up of its own to the loop: poll it every few milliseconds.
    return nowMs + 2;
}

}  // namespace k470::platform::serial
