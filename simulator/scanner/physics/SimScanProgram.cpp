/*
 * Turns raw register bytes and motor table entries into times, distances and speeds. Both decoders
 * first derive the pixel period, the unit for every duration here, then fetch the table's last
 * entry through the caller's reader and convert motor steps into full steps. They check values
 * before dividing by them or subtracting them, and stop at the first one that cannot be used.
 */
#include "simulator/scanner/physics/SimScanProgram.h"

#include "scanner_access/usb/ChipRegisters.h"

#include <cmath>

namespace k470::sim {

using namespace velkaro;

namespace {

// Registers hold wide values high byte first, at the lower address.
uint32_t reg16(const std::array<uint8_t, 256>& r, int a) { return uint32_t(r[a]) << 8 | r[a + 1]; }
uint32_t reg24(const std::array<uint8_t, 256>& r, int a) {
    return uint32_t(r[a]) << 16 | uint32_t(r[a + 1]) << 8 | r[a + 2];
}

}  // namespace

uint32_t ScanProgram::bytesPerLine() const {
    // One-bit lines are packed and rounded up to whole bytes: 10 pixels in 3 channels are 30 bits,
    // so 4 bytes.
    if (bitsPerSample == 1) return (pixels * channels() + 7) / 8;
    return pixels * channels() * (bitsPerSample > 8 ? 2 : 1);
}

// The result is how many motor steps make one full step; codes 2 and 3 both give 4.
uint32_t stepModeOfCode(uint8_t code) {
    switch (code & 3) {
        case 0: return 1;
        case 1: return 2;
        default: return 4;
    }
}

uint32_t clocksPerPixelOf(uint8_t register06) {
    static constexpr uint32_t kClocks[8] = {12, 12, 8, 7, 6, 15, 18, 16};
    return kClocks[(register06 >> kClockPixelClocksShift) & 7];
}

double pixelPeriodOf(const std::array<uint8_t, 256>& regs, int controllerMhz) {
    // A clock of zero or less falls back to 30 MHz, where 12 clocks a pixel last 0.4 microseconds.
    const int mhz = controllerMhz > 0 ? controllerMhz : 30;
    return clocksPerPixelOf(regs[kRegClockMode]) / (mhz * 1e6);
}

uint16_t motorTableAddress(const std::array<uint8_t, 256>& regs, int table) {
    static constexpr uint16_t kBase[4] = {2048, 4096, 8192, 8192};
    // Tables count from 1 and lie 32 addresses apart, so table 4 of the first base is at 2048 + 96
    // = 2144.
    return static_cast<uint16_t>(kBase[(regs[kRegSensorSetup] >> kSensorResolutionShift) & 3] + 32 * (table - 1));
}

// move is filled as decoding goes on, so after a false return it holds only part of the program.
bool decodeMove(const std::array<uint8_t, 256>& regs, int controllerMhz, const MotorTableReader& tables,
                MoveProgram& move, std::string& error) {
    const double pp = pixelPeriodOf(regs, controllerMhz);
    const uint32_t z = 1u << (regs[kRegLinePeriodMultiplier] & kMultiplierCode);
    const uint32_t fm = stepModeOfCode(regs[kRegFastStepMode] >> kStepModeShift);
    const uint32_t lenF = 2u * regs[kRegFastTableLength];
    move.feedRegister = reg24(regs, kRegFeedSteps) & kFeedStepsMask;
    if (move.feedRegister >= (1u << 17)) {
        error = "runaway move: feed register " + std::to_string(move.feedRegister) + " (a negative feed wrapped)";
        return false;
    }
    uint16_t first = 0, last = 0;
    // A last entry of 0 is refused as well, because the speed below divides by it.
    if (!tables(motorTableAddress(regs, 4), first, last) || last == 0) {
        error = "move without motor table 4";
        return false;
    }
    // The table is run twice, to speed up and to slow down. Feed 1000, a length register of 16 (so
    // 32 steps) and half steps give (1000 + 64) / 2 = 532 full steps.
    move.distance = (double(move.feedRegister) + 2.0 * lenF) / fm;
    move.towardHome = (regs[kRegMotorControl] & kMotorTowardHome) != 0;
    // The last entry is the time of one motor step at full speed, in pixel clocks before the
    // multiplier. An entry of 500 at 0.4 microseconds, multiplier 1 and half steps gives 2500 full
    // steps a second.
    move.speed = 1.0 / (double(last) * z * pp * fm);
    move.motorOn = (regs[kRegMotorControl] & kMotorPower) != 0;
    return true;
}

// s is filled in place and may be half done after a false return, so use it only after true.
bool decodeScan(const std::array<uint8_t, 256>& regs, int controllerMhz, const MotorTableReader& tables, ScanProgram& s,
                std::string& error) {
    s.pixelPeriod = pixelPeriodOf(regs, controllerMhz);
    s.multiplier = 1u << (regs[kRegLinePeriodMultiplier] & kMultiplierCode);
    const uint32_t lp = reg16(regs, kRegLinePeriod);
    s.linePeriod = double(lp) * s.multiplier * s.pixelPeriod;
    s.dummyLines = regs[kRegDummyLines] & kDummyLineCount;
    s.lines = reg24(regs, kRegScanLines) & kScanLinesMask;
    s.motorOn = (regs[kRegMotorControl] & kMotorPower) != 0;
    s.returnHome = (regs[kRegMotorControl] & kMotorReturnHome) != 0;

    const uint32_t pixelOffset = (regs[kRegPixelOffsetUnits] & 0x3F) + 2u * (regs[kRegPixelOffsetPairs] & 0x1F);
    const uint32_t startReg = reg16(regs, kRegStartPixel);
    const uint32_t endReg = reg16(regs, kRegEndPixel);
    // Keeps the unsigned subtractions below from wrapping. Equal start and end pass and give a
    // line of no pixels.
    if (startReg < pixelOffset || endReg < startReg) {
        error = "pixel window " + std::to_string(startReg) + ".." + std::to_string(endReg) + " before the pixel offset";
        return false;
    }
    // The line must last at least as long as the pixels up to the window's end take to clock out.
    if (uint64_t(lp) * s.multiplier < endReg) {
        error = "exposure overrun: line period " + std::to_string(uint64_t(lp) * s.multiplier) +
                " pixel clocks is shorter than the end pixel " + std::to_string(endReg);
        return false;
    }
    s.startMerged = startReg - pixelOffset;
    s.endMerged = endReg - pixelOffset;
    s.merge = (regs[kRegPixelMerge] & 3) + 1;
    // Codes 0 to 3 give 600, 1200, 2400 and 4800.
    s.sensorResolution = 600u << ((regs[kRegSensorSetup] >> kSensorResolutionShift) & 3);
    s.horizontalResolution = reg16(regs, kRegHorizontalResolution);
    if (s.horizontalResolution == 0) {
        error = "horizontal resolution 0";
        return false;
    }
    s.mergedPerPixel = double(s.sensorResolution) / s.horizontalResolution;
    // A 1200 sensor at horizontal resolution 300 takes 4 merged pixels for each output pixel, so a
    // window of 10200 gives 2550; other ratios round to the nearest pixel.
    s.pixels = static_cast<uint32_t>(std::lround((s.endMerged - s.startMerged) / s.mergedPerPixel));

    const uint8_t r04 = regs[kRegOutputFormat];
    s.channelFilter = (r04 & kOutputChannelFilter) >> kOutputChannelFilterShift;
    // The one-bit flag wins when both depth flags are set.
    s.bitsPerSample = (r04 & kOutputOneBit) ? 1 : (r04 & kOutputSixteenBit) ? 16 : 8;
    s.shading = (regs[kRegScanControl] & kScanShading) != 0 && (regs[kRegScanControl] & kScanShadingBypass) == 0;
    s.gamma = (regs[kRegSensorSetup] & kSensorChipGamma) != 0;

    // Motor: the scan runs at the speed of the last entry of table 1; the feed is what the chip
    // moves before the first line, ramps included.
    const uint32_t ms = stepModeOfCode(regs[kRegScanStepMode] >> kStepModeShift);
    const uint32_t fm = stepModeOfCode(regs[kRegFastStepMode] >> kStepModeShift);
    const bool fastFeed = (regs[kRegMotorControl] & kMotorFastFeed) != 0;
    uint16_t first = 0, last = 0;
    if (!tables(motorTableAddress(regs, 1), first, last) || last == 0) {
        error = "scan without motor table 1";
        return false;
    }
    s.scanSpeed = 1.0 / (double(last) * s.multiplier * s.pixelPeriod * ms);
    s.feedSpeed = s.scanSpeed;
    const uint32_t feed = reg24(regs, kRegFeedSteps) & kFeedStepsMask;
    const double scanTableLength = 2.0 * regs[kRegScanTableLength];
    double distance;
    if (fastFeed) {
        uint16_t f0 = 0, f1 = 0;
        if (!tables(motorTableAddress(regs, 4), f0, f1) || f1 == 0) {
            error = "fast feed without motor table 4";
            return false;
        }
        const double fastLength = 2.0 * regs[kRegFastTableLength];
        // Each part is divided by its own step mode: the feed and the fast table's two ramps by
        // the fast one, the scan table's ramp and the extra steps by the scan one. With feed 2000
        // and fast ramps of 32 in half steps, then a scan ramp of 128 in quarter steps and no
        // extra, that is 1000 + 32 + 32 = 1064 full steps.
        distance = double(feed) / fm + (scanTableLength + regs[kRegFastFeedExtra]) / ms + 2.0 * fastLength / fm;
        s.feedSpeed = 1.0 / (double(f1) * s.multiplier * s.pixelPeriod * fm);
    } else {
        // Without fast feed the carriage travels at scan speed, so the feed counts in scan steps
        // and there is a single ramp.
        distance = double(feed) / ms + scanTableLength / ms;
    }
    // With the motor off, feed, run-on and pitch are all zero, so every line is read at the same
    // place.
    s.feedDistance = s.motorOn ? distance : 0.0;
    // The chip slows down over the same table it sped up with.
    s.runOn = s.motorOn ? scanTableLength / ms : 0.0;
    s.linePitch = s.motorOn ? s.scanSpeed * s.linePeriod * (s.dummyLines + 1) : 0.0;
    return true;
}

}  // namespace k470::sim
