#pragma once
// A real serial device (or the slave side of a pseudo-terminal) in raw 8N1 mode. On a pty the
// modem-line ioctls fail with ENOTTY: the lines are then "not supported", DTR/RTS changes are
// ignored and carrier reads false. Output goes through a user-space queue so a write never drops
// bytes; outUsed() is that queue plus what the driver reports still unsent (TIOCOUTQ).
//
// A UART sends no faster than its speed and stops within a few bytes of the far end's XOFF. A pty
// has no speed: whatever is written lands in the pty at once, and the far end (the simulated modem)
// takes it from there as the UART would send it. While XON/XOFF is on, a pty's queue is let out at
// the port's speed in pieces about a serial driver's size, so no more waits in the pty than a
// driver would hold, and the kernel's XON/XOFF handling (IXON) holds the rest. Without it nothing
// could stop the output anyway, and the queue goes out as fast as the pty takes it.

#include "platform/serial/SerialPort.h"

#include <deque>
#include <vector>

namespace k470::platform::serial {

class TermiosPort final : public SerialPort {
public:
    TermiosPort() = default;
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;
    ~TermiosPort() override;

    // Opens the device raw at 19200 bit/s; false with a reason on failure.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const override { return fd_ >= 0; }
    void close() override;
    void setSpeed(uint32_t bps) override;
    uint32_t speed() const override { return speed_; }
    void setDtr(bool on) override { setLine(0x002 /*TIOCM_DTR*/, on); }
    void setRts(bool on) override { setLine(0x004 /*TIOCM_RTS*/, on); }
    bool carrier() override;
    bool modemLinesSupported() const override { return linesSupported_; }
    void flush(bool input, bool output) override;
    void setSoftwareFlow(bool on) override;
    void setHardwareFlow(bool on) override;
    void write(std::span<const uint8_t> bytes) override;
    std::size_t read(std::span<uint8_t> out) override;
    std::size_t inAvailable() override;
    std::size_t outUsed() override;
    uint64_t receivedTotal() const override { return receivedTotal_; }
    void pump(uint64_t nowMs) override;
    uint64_t nextDueMs(uint64_t nowMs) const override;
    int descriptor() const override { return fd_; }
    bool waitsToWrite() const override { return refused_ && !out_.empty(); }

private:
    void setLine(int bit, bool on);
    void applyAttributes();
    void writeOut();
    void readIn();
    // Bytes the paced queue may let out now (all of it on a device that paces itself).
    std::size_t allowance(uint64_t nowMs);
    bool paced() const { return !linesSupported_ && swFlow_; }

    int fd_ = -1;
    uint32_t speed_ = 19200;
    bool swFlow_ = false;
    bool hwFlow_ = false;
    bool linesSupported_ = true;
    bool refused_ = false;  // the last write found the device full (or held by XOFF)
    double credit_ = 0;     // paced bytes that may go out
    uint64_t creditAt_ = 0;
    // When the paced bytes written so far are out at the port's speed, and whether XON/XOFF stays
    // on in the driver until then: a driver turned off before its bytes are out no longer holds
    // them at the far end's XOFF, and a pty cannot say how many it still has.
    uint64_t lineBusyUntil_ = 0;
    bool xonXoffUntilOut_ = false;
    std::deque<uint8_t> out_;
    std::deque<uint8_t> in_;
    uint64_t receivedTotal_ = 0;
};

}  // namespace k470::platform::serial
