#pragma once
// The controller chip's vendor requests, shared by the scanner access library and the simulated
// scanner: the request values (wValue), the request codes the still-image driver picks by length,
// the indexes of the status and control requests and the answers they carry, and the ports a bulk
// header names.

#include <cstddef>
#include <cstdint>

namespace k470::velkaro {

// Request values.
inline constexpr uint8_t kReqBulkHeader = 0x82;
inline constexpr uint8_t kReqRegister = 0x83;      // one byte selects a register, pairs write registers
inline constexpr uint8_t kReqRegisterRead = 0x84;  // reads the selected register
inline constexpr uint8_t kReqButtonPhase = 0x8A;
inline constexpr uint8_t kReqControl = 0x8C;
inline constexpr uint8_t kReqStatus = 0x8E;

// Request codes: a write of more than one byte goes as kRequestBlock, one byte and every read as
// kRequestByte.
inline constexpr uint8_t kRequestBlock = 0x04;
inline constexpr uint8_t kRequestByte = 0x0C;
constexpr uint8_t requestCodeFor(size_t length) { return length > 1 ? kRequestBlock : kRequestByte; }

// Status indexes of kReqStatus and their answers.
inline constexpr uint8_t kStatusSpeed = 0x00;
inline constexpr uint8_t kSpeedFull = 0x08;  // enumerated at full speed
inline constexpr uint8_t kStatusMemory = 0x18;
inline constexpr uint8_t kMemoryBusy = 0x0C;  // still storing the last block
inline constexpr uint8_t kStatusWriteAck = 0x20;
inline constexpr uint8_t kWriteTaken = 0x01;  // the last control write was applied

// Control indexes of kReqControl and the values they take.
inline constexpr uint8_t kControlClockCode = 0x10;
inline constexpr uint8_t kClockCodeValid = 0x80;  // set in every clock code written
inline constexpr uint8_t kControlClockApply = 0x0F;
inline constexpr uint8_t kClockApply = 0x01;
inline constexpr uint8_t kControlEventCancel = 0x19;
inline constexpr uint8_t kEventCancel = 0x10;

// Ports of a bulk header.
inline constexpr uint8_t kBulkPortMemory = 0x82;  // chip memory and image data
inline constexpr uint8_t kBulkPortGamma = 0x00;

}  // namespace k470::velkaro
