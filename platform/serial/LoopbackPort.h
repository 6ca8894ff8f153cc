#pragma once
// An in-memory serial port for tests and the simulated modem. The DTE side is the SerialPort; the
// far end (the simulated modem) reads what drained through the line, writes replies and owns
// DCD. Output drains at the port speed (10 bits a byte) on the process clock, so the queue
// counters behave like a real line and the page sender's free/used triggers mean something.

#include "platform/serial/SerialPort.h"

#include <deque>
#include <vector>

namespace k470::platform::serial {

class LoopbackPort final : public SerialPort {
public:
    bool isOpen() const override { return open_; }
    void close() override { open_ = false; }
    void setSpeed(uint32_t bps) override { speed_ = bps ? bps : 19200; }
    uint32_t speed() const override { return speed_; }
    void setDtr(bool on) override;
    void setRts(bool on) override { rts_ = on; }
    bool carrier() override { return dcd_; }
    bool modemLinesSupported() const override { return true; }
    void flush(bool input, bool output) override;
    void setSoftwareFlow(bool on) override;
    void write(std::span<const uint8_t> bytes) override;
    std::size_t read(std::span<uint8_t> out) override;
    std::size_t inAvailable() override { return in_.size(); }
    std::size_t outUsed() override { return out_.size(); }
    uint64_t receivedTotal() const override { return receivedTotal_; }
    void pump(uint64_t nowMs) override;
    uint64_t nextDueMs(uint64_t nowMs) const override;

    // Far end.
    std::vector<uint8_t> farTake();  // bytes that went through the line since the last call
    void farWrite(std::span<const uint8_t> bytes);
    void farSetCarrier(bool on) { dcd_ = on; }
    void farSetReading(bool on) { farReading_ = on; }  // false: the far end stalls, nothing drains
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    uint64_t dtrDrops() const { return dtrDrops_; }
    bool softwareFlow() const { return swFlow_; }
    bool heldByXoff() const { return xoff_; }
    std::size_t highWater() const { return highWater_; }
    void resetHighWater() { highWater_ = out_.size(); }

private:
    bool open_ = true;
    uint32_t speed_ = 19200;
    bool dtr_ = false, rts_ = false, dcd_ = false;
    uint64_t dtrDrops_ = 0;
    bool swFlow_ = false, xoff_ = false;
    bool farReading_ = true;
    std::deque<uint8_t> out_;     // written, not yet through the line
    std::vector<uint8_t> farIn_;  // through the line, not yet taken by the far end
    std::deque<uint8_t> in_;      // from the far end, not yet read
    uint64_t receivedTotal_ = 0;
    uint64_t lastDrainMs_ = UINT64_MAX;
    double drainCredit_ = 0;
    std::size_t highWater_ = 0;
};

}  // namespace k470::platform::serial
