#include "simulator/scanner/physics/SimScanProgram.h"

#include <cmath>

namespace k470::sim {

namespace {

uint32_t reg16(const std::array<uint8_t, 256>& r, int a) { return uint32_t(r[a]) << 8 | r[a + 1]; }
uint32_t reg24(const std::array<uint8_t, 256>& r, int a) { return uint32_t(r[a]) << 16 | uint32_t(r[a + 1]) << 8 | r[a + 2]; }

}  // namespace

uint32_t ScanProgram::bytesPerLine() const {
    if (bitsPerSample == 1) return (pixels * channels() + 7) / 8;
    return pixels * channels() * (bitsPerSample > 8 ? 2 : 1);
}

uint32_t stepModeOfCode(uint8_t code) {
    switch (code & 3) {
    case 0: return 1;
    case 1: return 2;
    default: return 4;
    }
}

uint32_t clocksPerPixelOf(uint8_t register06) {
    static constexpr uint32_t kClocks[8] = {12, 12, 8, 7, 6, 15, 18, 16};
    return kClocks[(register06 >> 5) & 7];
}

double pixelPeriodOf(const std::array<uint8_t, 256>& regs, int controllerMhz) {
    const int mhz = controllerMhz > 0 ? controllerMhz : 30;
    return clocksPerPixelOf(regs[0x06]) / (mhz * 1e6);
}

uint16_t motorTableAddress(const std::array<uint8_t, 256>& regs, int table) {
    static constexpr uint16_t kBase[4] = {2048, 4096, 8192, 8192};
    return static_cast<uint16_t>(kBase[(regs[0x05] >> 6) & 3] + 32 * (table - 1));
}

bool decodeMove(const std::array<uint8_t, 256>& regs, int controllerMhz, const MotorTableReader& tables,
                MoveProgram& move, std::string& error) {
    const double pp = pixelPeriodOf(regs, controllerMhz);
    const uint32_t z = 1u << (regs[0x1C] & 3);
    const uint32_t fm = stepModeOfCode(regs[0x68] >> 6);
    const uint32_t lenF = 2u * regs[0x6A];
    move.feedRegister = reg24(regs, 0x3D) & 0x3FFFF;
    if (move.feedRegister >= (1u << 17)) {
        error = "runaway move: feed register " + std::to_string(move.feedRegister) + " (a negative feed wrapped)";
        return false;
    }
    uint16_t first = 0, last = 0;
    if (!tables(motorTableAddress(regs, 4), first, last) || last == 0) {
        error = "move without motor table 4";
        return false;
    }
    move.distance = (double(move.feedRegister) + 2.0 * lenF) / fm;
    move.towardHome = (regs[0x02] & 0x04) != 0;
    move.speed = 1.0 / (double(last) * z * pp * fm);
    move.motorOn = (regs[0x02] & 0x10) != 0;
    return true;
}

bool decodeScan(const std::array<uint8_t, 256>& regs, int controllerMhz, const MotorTableReader& tables,
                ScanProgram& s, std::string& error) {
    s.pixelPeriod = pixelPeriodOf(regs, controllerMhz);
    s.multiplier = 1u << (regs[0x1C] & 3);
    const uint32_t lp = reg16(regs, 0x38);
    s.linePeriod = double(lp) * s.multiplier * s.pixelPeriod;
    s.dummyLines = regs[0x1E] & 0x0F;
    s.lines = reg24(regs, 0x25) & 0xFFFFF;
    s.motorOn = (regs[0x02] & 0x10) != 0;
    s.returnHome = (regs[0x02] & 0x20) != 0;

    const uint32_t pixelOffset = (regs[0x17] & 0x3F) + 2u * (regs[0x1D] & 0x1F);
    const uint32_t startReg = reg16(regs, 0x30);
    const uint32_t endReg = reg16(regs, 0x32);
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
    s.merge = (regs[0x18] & 3) + 1;
    s.sensorResolution = 600u << ((regs[0x05] >> 6) & 3);
    s.horizontalResolution = reg16(regs, 0x2C);
    if (s.horizontalResolution == 0) {
        error = "horizontal resolution 0";
        return false;
    }
    s.mergedPerPixel = double(s.sensorResolution) / s.horizontalResolution;
    s.pixels = static_cast<uint32_t>(std::lround((s.endMerged - s.startMerged) / s.mergedPerPixel));

    const uint8_t r04 = regs[0x04];
    s.channelFilter = (r04 >> 2) & 3;
    s.bitsPerSample = (r04 & 0x80) ? 1 : (r04 & 0x40) ? 16 : 8;
    s.shading = (regs[0x01] & 0x20) != 0 && (regs[0x01] & 0x02) == 0;
    s.gamma = (regs[0x05] & 0x08) != 0;

    // Motor: the scan runs at the speed of the last entry of table 1; the feed is what the chip
    // moves before the first line, ramps included.
    const uint32_t ms = stepModeOfCode(regs[0x67] >> 6);
    const uint32_t fm = stepModeOfCode(regs[0x68] >> 6);
    const bool fastFeed = (regs[0x02] & 0x08) != 0;
    uint16_t first = 0, last = 0;
    if (!tables(motorTableAddress(regs, 1), first, last) || last == 0) {
        error = "scan without motor table 1";
        return false;
    }
    s.scanSpeed = 1.0 / (double(last) * s.multiplier * s.pixelPeriod * ms);
    s.feedSpeed = s.scanSpeed;
    const uint32_t feed = reg24(regs, 0x3D) & 0x3FFFF;
    const double scanTableLength = 2.0 * regs[0x21];
    double distance;
    if (fastFeed) {
        uint16_t f0 = 0, f1 = 0;
        if (!tables(motorTableAddress(regs, 4), f0, f1) || f1 == 0) {
            error = "fast feed without motor table 4";
            return false;
        }
        const double fastLength = 2.0 * regs[0x6A];
        distance = double(feed) / fm + (scanTableLength + regs[0x1F]) / ms + 2.0 * fastLength / fm;
        s.feedSpeed = 1.0 / (double(f1) * s.multiplier * s.pixelPeriod * fm);
    } else {
        distance = double(feed) / ms + scanTableLength / ms;
    }
    s.feedDistance = s.motorOn ? distance : 0.0;
    // The chip slows down over the same table it sped up with.
    s.runOn = s.motorOn ? scanTableLength / ms : 0.0;
    s.linePitch = s.motorOn ? s.scanSpeed * s.linePeriod * (s.dummyLines + 1) : 0.0;
    return true;
}

}  // namespace k470::sim
