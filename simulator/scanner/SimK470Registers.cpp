// The simulated K470's registers: writes with their side effects, live reads, the front end's registers.
#include "simulator/scanner/SimK470.h"

#include <algorithm>
#include <cstring>

#include "simulator/scanner/SimK470Internal.h"

namespace k470::sim {

using namespace simdetail;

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
        const uint64_t f = std::min<uint64_t>(fifoLevel(), 0x7FFFF);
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

void SimK470::setRegister(uint8_t address, uint8_t value) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    regs_[address] = value;
}

uint32_t SimK470Snapshot::regValue(uint8_t address, int bytes) const {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | registers[static_cast<uint8_t>(address + i)];
    return v;
}

SimK470Snapshot SimK470::snapshot() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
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
