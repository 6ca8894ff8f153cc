#pragma once
// The controller chip's register map, shared by the scanner access library and the simulated
// scanner so the two read every register the same way. Registers are bytes; 16- and 24-bit values
// go high byte first into consecutive registers, starting at the register named here.

#include <cstdint>

namespace k470::velkaro {

// ---------------------------------------------------------------- scan and motor control

inline constexpr uint8_t kRegScanControl = 0x01;
inline constexpr uint8_t kScanRunning = 0x01;        // set to start, cleared to stop
inline constexpr uint8_t kScanShadingBypass = 0x02;  // the chip shades only with this clear
inline constexpr uint8_t kScanMarginSmall = 0x04;    // the two bits that size the buffer margin
inline constexpr uint8_t kScanMarginLarge = 0x08;
inline constexpr uint8_t kScanLineArt = 0x10;  // one bit per pixel out
inline constexpr uint8_t kScanShading = 0x20;
inline constexpr uint8_t kScanTimerOn = 0x40;
inline constexpr uint8_t kScanOneColourPerLine = 0x80;  // read: the sensor's kind

inline constexpr uint8_t kRegMotorControl = 0x02;
inline constexpr uint8_t kMotorTowardHome = 0x04;
inline constexpr uint8_t kMotorFastFeed = 0x08;
inline constexpr uint8_t kMotorPower = 0x10;
inline constexpr uint8_t kMotorReturnHome = 0x20;  // the chip brings the carriage back after the scan
inline constexpr uint8_t kMotorBackTrackOff = 0x40;

inline constexpr uint8_t kRegLamp = 0x03;
inline constexpr uint8_t kLampTimerValue = 0x0F;  // minutes / the multiplier of kRegSensorSetup
inline constexpr uint8_t kLampPower = 0x10;
inline constexpr uint8_t kLampSelectSecond = 0x20;  // the transparency lamp
inline constexpr uint8_t kLampKeptBits = 0x60;      // kept as read when the timer is written
inline constexpr uint8_t kLampTimerOn = 0x80;       // also marks the chip as set up since power-up

inline constexpr uint8_t kRegOutputFormat = 0x04;
inline constexpr uint8_t kOutputChannelFilter = 0x0C;  // 0 all channels, 1 to 3 red, green, blue alone
inline constexpr int kOutputChannelFilterShift = 2;
inline constexpr uint8_t kOutputSixteenBit = 0x40;
inline constexpr uint8_t kOutputOneBit = 0x80;

inline constexpr uint8_t kRegSensorSetup = 0x05;
inline constexpr uint8_t kSensorChipGamma = 0x08;
inline constexpr uint8_t kSensorLampTimerMultiplier = 0x30;  // 0: x1, 1: x2, 2: x4
inline constexpr int kSensorLampTimerMultiplierShift = 4;
inline constexpr int kSensorResolutionShift = 6;  // bits 6-7: 600, 1200, 2400, 4800 dpi

inline constexpr uint8_t kRegClockMode = 0x06;
inline constexpr uint8_t kClockShadingGainFine = 0x08;  // set: a gain word of 16384 is 1.0, else 8192
inline constexpr int kClockPixelClocksShift = 5;        // bits 5-7: clocks per pixel code

inline constexpr uint8_t kRegGammaFlags = 0x08;
inline constexpr uint8_t kGammaFalling = 0x40;

inline constexpr uint8_t kRegClockSelect = 0x09;
inline constexpr uint8_t kClockReversePass = 0x08;
inline constexpr uint8_t kClockControllerSelect = 0x30;
inline constexpr int kClockControllerSelectShift = 4;

inline constexpr uint8_t kRegFifoReset = 0x0D;   // written 1 before a scan starts and at its end
inline constexpr uint8_t kRegMotorStart = 0x0F;  // written kMotorGo after kRegMotorControl
inline constexpr uint8_t kMotorGo = 0xFF;

// Red, green, blue exposure in pixel periods, 16 bits each (one-colour-per-line sensors).
inline constexpr uint8_t kRegChannelExposure = 0x10;

// The pixel offset is (kRegPixelOffsetUnits bits 0-5) + 2 x (kRegPixelOffsetPairs bits 0-4).
inline constexpr uint8_t kRegPixelOffsetUnits = 0x17;
inline constexpr uint8_t kRegPixelMerge = 0x18;            // bits 0-1: sensor pixels per merged pixel - 1
inline constexpr uint8_t kRegLinePeriodMultiplier = 0x1C;  // bits 0-1: 1, 2, 4, 8 as 0 to 3
inline constexpr uint8_t kMultiplierCode = 0x03;
inline constexpr uint8_t kScanTimerDoubled = 0x08;
inline constexpr uint8_t kRegPixelOffsetPairs = 0x1D;
inline constexpr uint8_t kRegDummyLines = 0x1E;
inline constexpr uint8_t kDummyLineCount = 0x0F;
inline constexpr uint8_t kScanTimerValue = 0xF0;
inline constexpr uint8_t kRegFastFeedExtra = 0x1F;  // read: steps the fast feed adds

inline constexpr uint8_t kRegScanTableLength = 0x21;  // motor table 1, in pairs of entries
inline constexpr uint8_t kRegBackTrackSteps = 0x22;   // the chip takes the count twice
inline constexpr uint8_t kRegBackTrackStepsAgain = 0x23;
inline constexpr uint8_t kRegScanTable2Length = 0x24;
inline constexpr uint8_t kRegScanLines = 0x25;  // 24 bits, 20 used
inline constexpr uint32_t kScanLinesMask = 0xFFFFF;
inline constexpr uint8_t kRegLampTest = 0x29;  // written 0xFF to read the lamp-power state
inline constexpr uint8_t kRegRamAddressHigh = 0x2A;
inline constexpr uint8_t kRegRamAddressLow = 0x2B;
inline constexpr uint8_t kRegHorizontalResolution = 0x2C;  // 16 bits
inline constexpr uint8_t kRegStartPixel = 0x30;            // 16 bits, pixel offset included
inline constexpr uint8_t kRegEndPixel = 0x32;
inline constexpr uint8_t kRegPixelOffset = 0x34;
inline constexpr uint8_t kRegLineBufferSize = 0x35;  // 24 bits
inline constexpr uint8_t kRegLinePeriod = 0x38;      // 16 bits, in pixel periods x the multiplier
inline constexpr uint8_t kRegFeedSteps = 0x3D;       // 24 bits, 18 used
inline constexpr uint32_t kFeedStepsMask = 0x3FFFF;

// ---------------------------------------------------------------- status (read)

inline constexpr uint8_t kRegMotorStatus = 0x40;
inline constexpr uint8_t kMotorMoving = 0x06;
inline constexpr uint8_t kMotorRunning = 0x02;  // the bit of kMotorMoving a running carriage sets
inline constexpr uint8_t kRegStatus = 0x41;
inline constexpr uint8_t kStatusBusy = 0x01;
inline constexpr uint8_t kStatusLampOn = 0x04;
inline constexpr uint8_t kStatusAtHome = 0x08;
inline constexpr uint8_t kStatusDataStarted = 0x10;
inline constexpr uint8_t kStatusDataPending = 0x40;  // the data wait keeps waiting while it is set
inline constexpr uint8_t kStatusSetUp = 0x80;        // the lamp timer bit was written since power-up
inline constexpr uint8_t kRegDataAvailable = 0x42;   // 24 bits: image bytes in the chip, 19 used
inline constexpr uint32_t kDataAvailableMask = 0x7FFFF;
inline constexpr uint8_t kRegLinesProduced = 0x4B;  // 24 bits

// ---------------------------------------------------------------- memories, front end, motor

// Data ports: a bulk transfer after selecting one of these reads or writes the memory behind it.
inline constexpr uint8_t kPortGammaWrite = 0x28;
inline constexpr uint8_t kPortMemoryWrite = 0x3C;
inline constexpr uint8_t kPortMemoryRead = 0x45;  // also the image port
inline constexpr uint8_t kPortGammaRead = 0x4E;
inline constexpr uint8_t kRegGammaAddressHigh = 0x5B;
inline constexpr uint8_t kRegGammaAddressLow = 0x5C;

// A front-end register is written as kRegAfeAddress, kRegAfeDataHigh, then kRegAfeDataLow, which
// commits it.
inline constexpr uint8_t kRegAfeDataHigh = 0x3A;
inline constexpr uint8_t kRegAfeDataLow = 0x3B;
inline constexpr uint8_t kRegAfeAddress = 0x51;

// A plain move writes 2 to the first and clears the three after it.
inline constexpr uint8_t kRegMoveMode = 0x5F;
inline constexpr uint8_t kRegMoveClear[3] = {0x60, 0x61, 0x62};
inline constexpr uint8_t kRegScanStepMode = 0x67;  // bits 6-7, of tables 1 to 3
inline constexpr uint8_t kRegFastStepMode = 0x68;  // bits 6-7, of tables 4 and 5
inline constexpr uint8_t kStepModeBits = 0xC0;
inline constexpr int kStepModeShift = 6;
inline constexpr uint8_t kRegScanTable3Length = 0x69;
inline constexpr uint8_t kRegFastTableLength = 0x6A;
inline constexpr uint8_t kRegReferenceVoltages = 0x80;  // four 2-bit indexes: quick move's high, scan's low
inline constexpr uint8_t kRegLineSensorChannels = 0x87;
inline constexpr uint8_t kLineSensorAllChannels = 0x10;

// ---------------------------------------------------------------- analog front end registers

inline constexpr uint8_t kAfeClamp = 0x03;          // bits 0-3 the clamp level
inline constexpr uint8_t kAfeChannelSelect = 0x06;  // one-colour-per-line sensors
inline constexpr uint8_t kAfeSelectsChannels = 0x01;
inline constexpr uint8_t kAfeAllChannels = 0x02;
inline constexpr uint8_t kAfeChannelField = 0x30;
inline constexpr uint8_t kAfeOffsetRed = 0x20;  // then green, blue
inline constexpr uint8_t kAfeGainRed = 0x28;    // then green, blue

}  // namespace k470::velkaro
