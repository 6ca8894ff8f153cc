#pragma once
// What the registers and motor tables ask of one scan or one move, decoded as the controller chip
// reads them: where the first line lies, the line pitch and period, the pixel window, merge and
// output resolution, channels, depth, and the chip's shading and gamma.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace k470::sim {

// Reads the first and last 16-bit entries of a motor table at a chip-memory address (false when the
// table was never written).
using MotorTableReader = std::function<bool(uint32_t address, uint16_t& first, uint16_t& last)>;

struct ScanProgram {
    double pixelPeriod = 0.0;  // seconds
    uint32_t multiplier = 1;   // Z
    double linePeriod = 0.0;   // seconds: one chip line (the exposure)
    uint32_t dummyLines = 0;
    uint32_t lines = 0;  // lines the chip delivers
    bool motorOn = true;
    double feedDistance = 0.0;  // full steps from the carriage to the first line
    double feedSpeed = 0.0;     // steps per second of the feed
    double scanSpeed = 0.0;     // steps per second while scanning
    double linePitch = 0.0;     // full steps between delivered lines
    double runOn = 0.0;         // full steps the carriage coasts after the last line (the ramp down)
    uint32_t merge = 1;         // sensor pixels per merged pixel
    uint32_t startMerged = 0;   // first merged pixel of the window
    uint32_t endMerged = 0;
    uint32_t horizontalResolution = 1200;  // registers 0x2C-0x2D
    uint32_t sensorResolution = 1200;
    uint32_t pixels = 0;          // output pixels per line
    double mergedPerPixel = 1.0;  // merged pixels per output pixel
    int channelFilter = 0;        // 0 colour; 1, 2, 3: red, green, blue alone
    uint32_t bitsPerSample = 8;   // 1, 8 or 16
    bool shading = false;
    bool gamma = false;
    bool returnHome = false;
    uint32_t bytesPerLine() const;
    uint32_t channels() const { return channelFilter == 0 ? 3 : 1; }
};

struct MoveProgram {
    double distance = 0.0;  // full steps
    bool towardHome = false;
    double speed = 0.0;  // steps per second
    bool motorOn = true;
    uint32_t feedRegister = 0;
};

uint32_t stepModeOfCode(uint8_t code);
uint32_t clocksPerPixelOf(uint8_t register06);
double pixelPeriodOf(const std::array<uint8_t, 256>& regs, int controllerMhz);
uint16_t motorTableAddress(const std::array<uint8_t, 256>& regs, int table);

// False with the reason when the registers ask for something the chip cannot do (an exposure too
// short for the pixel window, a missing motor table).
bool decodeScan(const std::array<uint8_t, 256>& regs, int controllerMhz, const MotorTableReader& tables,
                ScanProgram& scan, std::string& error);
bool decodeMove(const std::array<uint8_t, 256>& regs, int controllerMhz, const MotorTableReader& tables,
                MoveProgram& move, std::string& error);

}  // namespace k470::sim
