/*
 * Plays the scanner driver for engine tests. Bind hands the engine plain functions that all work
 * on one global ScriptedDriver: each logs its call, some store what they were sent, and answers
 * come from the script. SetScanParameter fixes the line size and sample depth that ReadScan later
 * uses to produce lines, and StartScan rewinds the line counter, so the engine must call them in
 * that order. Tests call ResetDriver, set the script through Driver, and inspect the log
 * afterwards.
 */
#include "twain_source/engine/tests/ScriptedDriver.h"

#include <algorithm>
#include <cstring>

namespace k470::ds::test {
namespace {

ScriptedDriver g_driver;

void log(const char* name, std::vector<long> args = {}) { g_driver.calls.push_back({name, std::move(args)}); }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void wr16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

extern "C" {
int sdGetADFMode(void*) {
    log("GetADFMode");
    return 1;
}
int sdGetTPUMode(uint8_t* r) {
    log("GetTPUMode");
    // The 13 bytes are filled even when the scripted result is a failure, so the caller's buffer
    // must hold at least that many.
    std::memset(r, 0xEE, 13);
    return g_driver.script.getTpuResult;
}
int sdSetTPUMode(const void* r) {
    std::memcpy(g_driver.tpuRecord, r, 13);
    // The test uses the count before this call: with lampNotReadyPolls at 2 the answers are 0, 0,
    // 1. The count runs on across scans until ResetDriver.
    const bool ready = g_driver.polls >= g_driver.script.lampNotReadyPolls;
    ++g_driver.polls;
    log("SetTPUMode", {ready ? 1 : 0});
    return ready ? 1 : 0;
}
int sdSetScanParameter(uint8_t* r) {
    // The copy is made before sizes are written back below, so it holds the record as the caller
    // sent it.
    g_driver.lastRecord.assign(r, r + 21);
    const DriverScript& s = g_driver.script;
    g_driver.bits = r[20];
    // Derived sizes are rounded down as the adapter does (pixels to 4, or 32 for line art; lines to 4).
    const int pixelStep = r[20] == 1 ? 32 : 4;
    // The window is in 1200ths of an inch. A width of 10200 at 100 dpi gives 850 pixels, rounded
    // down to 848, or to 832 for line art.
    g_driver.outPixels = static_cast<uint16_t>(
        s.outPixels >= 0 ? s.outPixels : rd16(r + 10) * rd16(r + 2) / 1200 / pixelStep * pixelStep);
    g_driver.outLines = static_cast<uint16_t>(s.outLines >= 0 ? s.outLines : rd16(r + 12) * rd16(r + 4) / 1200 / 4 * 4);
    // The sizes go back into the caller's own record at bytes 14 and 16, even when the scripted
    // result reports a failure.
    wr16(r + 14, g_driver.outPixels);
    wr16(r + 16, g_driver.outLines);
    log("SetScanParameter", {r[20]});
    return s.scanParameterResult;
}
int sdSetFirstGamma(uint32_t, uint32_t, uint32_t) {
    log("SetFirstGamma");
    return 1;
}
int sdSetSecondGamma(const uint16_t* table, uint8_t channel, uint32_t bytes) {
    // The length arrives in bytes, so half of it is the number of 16-bit entries.
    g_driver.secondGamma.emplace_back(table, table + bytes / 2);
    log("SetSecondGamma", {channel, static_cast<long>(bytes)});
    return 1;
}
int sdSetMaskingTable(uint32_t) {
    log("SetMaskingTable");
    return 1;
}
int sdDoCalibration(uint8_t a, uint8_t colour, uint16_t x) {
    log("DoCalibration", {a, colour, x});
    return g_driver.script.doCalibrationResult;
}
int sdGetDataStatus(uint8_t*) {
    log("GetDataStatus");
    return 1;
}
int sdSetAGData(const void* gains) {
    const float* f = static_cast<const float*>(gains);
    g_driver.gains.assign(f, f + 3);
    log("SetAGData");
    return 1;
}
int sdStartScan() {
    log("StartScan");
    g_driver.line = 0;
    return g_driver.script.startStatus;
}
int sdReadScan(uint8_t*, uint8_t* buffer, uint32_t bytes) {
    const unsigned b = g_driver.bits / 8;
    // Line art has 1 bit per pixel, so 832 pixels take 104 bytes; 848 pixels at 24 bits take 2544.
    const size_t len = b == 0 ? g_driver.outPixels / 8 : size_t(g_driver.outPixels) * b;
    // Only whole lines are delivered: 6000 bytes with 2544-byte lines give 2, and the rest of the
    // buffer is left untouched. A zero line length gives no lines instead of a division by zero.
    const size_t lines = len ? bytes / len : 0;
    log("ReadScan", {static_cast<long>(bytes), g_driver.line});
    for (size_t i = 0; i < lines; ++i) {
        // The check comes before the line is written, so earlier lines of the same call are
        // already in the buffer. The counter stays put, so reading again fails on the same line.
        if (g_driver.line == g_driver.script.failLine) return g_driver.script.failStatus;
        uint8_t* out = buffer + i * len;
        const bool wide = b == 2 || b == 6;
        const int flat = g_driver.script.flatSample;
        for (size_t k = 0; k < len; ++k) {
            const uint8_t v =
                flat >= 0 ? static_cast<uint8_t>(flat) : ScriptedDriver::sample(g_driver.line, wide ? k / 2 : k);
            out[k] = wide && k % 2 == 0 ? static_cast<uint8_t>(flat >= 0 ? flat : 0x5A) : v;
        }
        ++g_driver.line;
    }
    return 0;
}
int sdStopScan() {
    log("StopScan");
    return 1;
}
int sdGetScannerStatus(uint8_t* status) {
    log("GetScannerStatus");
    *status = g_driver.script.warmUpStatus;
    return 1;
}
int sdFindScannerEx(const char*) {
    log("FindScannerEx");
    return 1;
}
int sdInitializeDriver() {
    log("InitializeDriver");
    return 1;
}
int sdTerminateDriver() {
    log("TerminateDriver");
    return 1;
}
int sdInitializeScanner() {
    log("InitializeScanner");
    return 0;
}
int sdGetCalibrationStatus(uint8_t* status) {
    log("GetCalibrationStatus");
    *status = g_driver.script.calibrationStatus;
    return g_driver.script.calibrationStatusResult;
}
}

}  // namespace

ScriptedDriver& Driver() { return g_driver; }
// Assigning a fresh object clears the script together with the log and counters, so a script has
// to be set after this call. References from Driver stay valid because the object itself remains.
void ResetDriver() { g_driver = ScriptedDriver{}; }

int ScriptedDriver::count(const std::string& name) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const DriverCall& c) { return c.name == name; }));
}

std::vector<std::string> ScriptedDriver::names() const {
    std::vector<std::string> n;
    for (const auto& c : calls) n.push_back(c.name);
    return n;
}

DriverEntryPoints Bind() {
    DriverEntryPoints d;
    d.GetADFMode = sdGetADFMode;
    d.GetTPUMode = sdGetTPUMode;
    d.SetTPUMode = sdSetTPUMode;
    d.SetScanParameter = sdSetScanParameter;
    d.SetFirstGamma = sdSetFirstGamma;
    d.SetSecondGamma = sdSetSecondGamma;
    d.SetMaskingTable = sdSetMaskingTable;
    d.DoCalibration = sdDoCalibration;
    d.GetDataStatus = sdGetDataStatus;
    d.SetAGData = sdSetAGData;
    d.StartScan = sdStartScan;
    d.ReadScan = sdReadScan;
    d.StopScan = sdStopScan;
    d.GetScannerStatus = sdGetScannerStatus;
    d.FindScannerEx = sdFindScannerEx;
    d.InitializeDriver = sdInitializeDriver;
    d.TerminateDriver = sdTerminateDriver;
    d.InitializeScanner = sdInitializeScanner;
    d.GetCalibrationStatus = sdGetCalibrationStatus;
    return d;
}

}  // namespace k470::ds::test
