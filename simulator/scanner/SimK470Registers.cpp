// The simulated K470's registers: writes with their side effects, live reads, the front end's registers.
#include "simulator/scanner/SimK470.h"

#include <algorithm>
#include <cstring>

#include "simulator/scanner/SimK470Internal.h"

namespace k470::sim {

using namespace simdetail;

// ---------------------------------------------------------------- registers

void SimK470::writeRegister(uint8_t address, uint8_t value) {
    // Kept before the store, since the physics hook below compares old and new values to see which
    // bits changed.
    const uint8_t previous = regs_[address];
    regs_[address] = value;
    switch (address) {
        case kRegLamp:
            if (value & kLampTimerOn) initialised_ = true;
            break;
        case kRegFifoReset:
            if (value == 1) resetFifo();
            break;
        case kRegRamAddressHigh:
        case kRegRamAddressLow:
            // Either byte's write rebuilds the address from both stored bytes, so they may come in
            // any order: 0x12 high and 0x34 low give 0x1234.
            ramAddr_ = static_cast<uint32_t>(regs_[kRegRamAddressHigh]) << 8 | regs_[kRegRamAddressLow];
            ramArmed_ = true;
            ramStreamOpen_ = false;
            break;
        case kRegAfeDataLow: {
            const uint8_t afeAddress = regs_[kRegAfeAddress];
            // The low byte's write commits the whole 16-bit value, so the AFE address and the high
            // byte must be stored first.
            afe_[afeAddress] = static_cast<uint16_t>(regs_[kRegAfeDataHigh] << 8 | value);
            if (physics_) physics_->afeWritten(*this, afeAddress, afe_[afeAddress]);
            break;
        }
        case kRegGammaAddressHigh:
        case kRegGammaAddressLow:
            gammaAddr_ = static_cast<uint32_t>(regs_[kRegGammaAddressHigh]) << 8 | regs_[kRegGammaAddressLow];
            // The write position counts bytes, two per gamma entry: entry 256 starts at byte 512.
            gammaWritePos_ = gammaAddr_ * 2;
            break;
        default: break;
    }
    // Comes last, so that the hook finds the core's own effects already done.
    if (physics_) physics_->registerWritten(*this, address, previous, value);
}

uint8_t SimK470::readRegisterLive(uint8_t address) {
    uint8_t v = regs_[address];
    switch (address) {
        case kRegScanControl:
            v &= static_cast<uint8_t>(~kScanOneColourPerLine);  // a CCD: not one colour per line
            break;
        case kRegStatus:
            // Without physics the carriage rests at home, the lamp is dark and nothing moves.
            v = static_cast<uint8_t>(kStatusAtHome | (dataStarted_ ? kStatusDataStarted : 0) |
                                     (initialised_ ? kStatusSetUp : 0));
            break;
        case kRegDataAvailable:
        case kRegDataAvailable + 1:
        case kRegDataAvailable + 2: {
            // A level above the mask reads as the mask's full value; cutting off its high bits
            // instead could make a full FIFO look nearly empty.
            const uint64_t f = std::min<uint64_t>(fifoLevel(), kDataAvailableMask);
            v = static_cast<uint8_t>(f >> (8 * (kRegDataAvailable + 2 - address)));
            break;
        }
        case kRegLinesProduced:
        case kRegLinesProduced + 1:
        case kRegLinesProduced + 2:
            // The lowest address holds the top byte: 0x123456 reads as 0x12, 0x34, 0x56. Unlike
            // the FIFO level, this count wraps at 24 bits.
            v = static_cast<uint8_t>((produced_ & 0xFFFFFF) >> (8 * (kRegLinesProduced + 2 - address)));
            break;
        default: break;
    }
    if (physics_) v = physics_->registerRead(*this, address, v);
    return v;
}

void SimK470::setRegister(uint8_t address, uint8_t value) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // Stores the byte alone: no side effect runs and the physics is not told, unlike
    // writeRegister().
    regs_[address] = value;
}

uint32_t SimK470Snapshot::regValue(uint8_t address, int bytes) const {
    uint32_t v = 0;
    // The first register is the most significant byte, and the cast wraps the address from 0xFF to
    // 0x00.
    for (int i = 0; i < bytes; ++i) v = v << 8 | registers[static_cast<uint8_t>(address + i)];
    return v;
}

SimK470Snapshot SimK470::snapshot() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // Filled under one lock, so the copied values belong to the same moment.
    SimK470Snapshot s;
    s.registers = regs_;
    s.afe = afe_;
    s.controllerClockMHz = clockMHz_;
    s.systemClockCode = systemClock_;
    s.fifoBytes = fifoLevel();
    s.producedBytes = produced_;
    s.dataStarted = dataStarted_;
    s.plugged = plugged_;
    s.counters = counters_;
    return s;
}

}  // namespace k470::sim
