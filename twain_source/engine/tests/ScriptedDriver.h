#pragma once
// An in-process driver adapter for engine tests: the 19 entry points over a script and a call log.
// Lines carry their index so tests can tell which line arrived where.

#include <cstdint>
#include <string>
#include <vector>

#include "twain_source/engine/DriverExports.h"

namespace k470::ds::test {

struct DriverScript {
    int lampNotReadyPolls = 0;    // SetTPUMode answers 0 this many times
    uint8_t warmUpStatus = 0xA4;  // GetScannerStatus's byte while the lamp is not ready
    int getTpuResult = 1;
    uint8_t calibrationStatus = 0;
    int calibrationStatusResult = 1;
    int doCalibrationResult = 1;
    int startStatus = 0;
    int failLine = -1;  // ReadScan answers failStatus when it reaches this line
    uint8_t failStatus = 0;
    int scanParameterResult = 1;
    // Output size the driver writes back: explicit, or derived from the window and resolution.
    int outPixels = -1, outLines = -1;
    int flatSample = -1;  // 0..255: every sample of every line is this value (a flat patch)
};

struct DriverCall {
    std::string name;
    std::vector<long> args;
};

struct ScriptedDriver {
    DriverScript script;
    std::vector<DriverCall> calls;
    std::vector<std::vector<uint16_t>> secondGamma;  // tables as sent, by call
    std::vector<uint8_t> lastRecord;                 // the scan parameter record as the driver saw it
    std::vector<float> gains;
    uint8_t tpuRecord[13] = {};
    int polls = 0;
    long line = 0;
    uint16_t outPixels = 0, outLines = 0;
    uint8_t bits = 0;

    int count(const std::string& name) const;
    std::vector<std::string> names() const;
    // Byte i of raw line y as delivered (8-bit samples: (y * 3 + i) & 0xFF; 16-bit: that value in the
    // high byte and 0x5A in the low byte).
    static uint8_t sample(long y, size_t i) { return static_cast<uint8_t>((y * 3 + static_cast<long>(i)) & 0xFF); }
};

// The driver every entry point of Bind() works on (one at a time, as the engine is single-threaded).
ScriptedDriver& Driver();
void ResetDriver();
DriverEntryPoints Bind();

}  // namespace k470::ds::test
