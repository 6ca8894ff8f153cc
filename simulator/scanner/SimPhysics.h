#pragma once
// The seam between the simulated K470's device core (requests, registers, memories, buttons, time)
// and its physics (lamp, carriage, front end, sensor, document). The core calls these hooks with its
// lock held; a hook may call any method of the SimK470 it is given (the lock is recursive).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace k470::sim {

class SimK470;

class SimPhysics {
public:
    virtual ~SimPhysics() = default;

    // After the register file stored value at reg (pairs are applied one by one, in order). The
    // core's own effects (FIFO reset, memory and gamma addresses, AFE commit) have already happened.
    virtual void registerWritten(SimK470& device, uint8_t reg, uint8_t previous, uint8_t value) {
        (void)device, (void)reg, (void)previous, (void)value;
    }
    // After a write of 0x3B committed an AFE register.
    virtual void afeWritten(SimK470& device, uint8_t afeRegister, uint16_t value) {
        (void)device, (void)afeRegister, (void)value;
    }
    // After an accepted 0x8C control write (index 0x10 clock code, 0x0F apply, 0x19 cancel).
    virtual void controlWritten(SimK470& device, uint8_t index, uint8_t value) {
        (void)device, (void)index, (void)value;
    }
    // A register read by the host: value is the stored value with the core's live bits applied
    // (0x01 bit 7, 0x41 bits 3, 4 and 7, 0x42-0x44, 0x4B-0x4D); the answer is what the host sees.
    virtual uint8_t registerRead(SimK470& device, uint8_t reg, uint8_t value) {
        (void)device, (void)reg;
        return value;
    }
    // The host wants bytesWanted more image bytes than the FIFO holds. Produce lines with
    // device.pushImage(), advancing time with device.spendMicros() by what they take; answer false
    // when the scan produces nothing more (the read then ends short or times out).
    virtual bool produceImage(SimK470& device, size_t bytesWanted) {
        (void)device, (void)bytesWanted;
        return false;
    }
    // powerCycle(): registers are already 0.
    virtual void powerCycled(SimK470& device) { (void)device; }
    // The physics' part of the persistent state (carriage position, lamp temperature), kept with the
    // registers and memories across library loads and in the state file.
    virtual std::vector<uint8_t> saveState() const { return {}; }
    // False when the bytes are not a state this physics wrote; it then keeps its own state.
    virtual bool loadState(std::span<const uint8_t> bytes) { return bytes.empty(); }
};

}  // namespace k470::sim
