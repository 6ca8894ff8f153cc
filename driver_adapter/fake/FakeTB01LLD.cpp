// A stand-in for the driver adapter library with the exports the data source binds, a synthetic
// test target, a call log and faults chosen by environment, so the data source and its scan engine
// can be exercised without a scanner:
//   K470_FAKE_LLD_LOG=<file>          append one line per call
//   K470_FAKE_LLD_FAIL=find,initdriver,initscanner   make those steps fail
//   K470_FAKE_LLD_STATUS=S@N          ReadScan answers status S when it reaches line N of a scan
//   K470_FAKE_LLD_LAMP_POLLS=K        SetTPUMode reports the lamp not ready for the first K calls
//   K470_FAKE_LLD_CALIBRATE=1         GetCalibrationStatus asks for a calibration (status byte 2)
// The settings are read when the scanner is found, so each load of the library starts afresh.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Config {
    std::string log;
    bool failFind = false, failInitDriver = false, failInitScanner = false;
    int statusCode = 0;
    long statusLine = -1;
    int lampPolls = 0;
    bool calibrate = false;
};

struct State {
    Config cfg;
    bool found = false;
    bool initialised = false;
    bool scanning = false;
    int lampPollsSeen = 0;
    uint16_t xRes = 0, yRes = 0, width = 0, height = 0, outPixels = 0, outLines = 0;
    uint8_t bits = 24;
    long lineInScan = 0;
};

State g;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

Config readConfig() {
    Config c;
    c.log = env("K470_FAKE_LLD_LOG");
    const std::string fail = "," + env("K470_FAKE_LLD_FAIL") + ",";
    c.failFind = fail.find(",find,") != std::string::npos;
    c.failInitDriver = fail.find(",initdriver,") != std::string::npos;
    c.failInitScanner = fail.find(",initscanner,") != std::string::npos;
    const std::string status = env("K470_FAKE_LLD_STATUS");
    if (const auto at = status.find('@'); at != std::string::npos) {
        c.statusCode = std::atoi(status.substr(0, at).c_str()) & 0xFF;
        c.statusLine = std::atol(status.substr(at + 1).c_str());
    }
    c.lampPolls = std::atoi(env("K470_FAKE_LLD_LAMP_POLLS").c_str());
    c.calibrate = env("K470_FAKE_LLD_CALIBRATE") == "1";
    return c;
}

void logCall(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logCall(const char* fmt, ...) {
    const std::string file = g.cfg.log.empty() ? env("K470_FAKE_LLD_LOG") : g.cfg.log;
    if (file.empty()) return;
    FILE* f = std::fopen(file.c_str(), "a");
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
    std::fputc('\n', f);
    std::fclose(f);
}

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void wr16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

size_t lineLength() {
    const unsigned bytesPerSample = g.bits / 8;
    return bytesPerSample == 0 ? g.outPixels / 8 : size_t(g.outPixels) * bytesPerSample;
}

// The test target: a horizontal red ramp, a vertical green ramp and a blue checkerboard; grey is the
// mean of the three; line art is 8-pixel vertical bars.
void fillLine(uint8_t* out, long y) {
    const unsigned w = g.outPixels ? g.outPixels : 1, h = g.outLines ? g.outLines : 1;
    for (unsigned x = 0; x < g.outPixels; ++x) {
        const unsigned r = x * 255 / w, gr = static_cast<unsigned>(y) * 255 / h, b = ((x / 16 + y / 16) & 1) ? 255 : 0;
        const unsigned grey = (r + gr + b) / 3;
        switch (g.bits) {
            case 1:
                if (x % 8 == 0) out[x / 8] = 0;
                if ((x / 8) & 1) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                break;
            case 8: out[x] = static_cast<uint8_t>(grey); break;
            case 16: wr16(out + 2 * x, static_cast<uint16_t>(grey * 257)); break;
            case 48:
                wr16(out + 6 * x, static_cast<uint16_t>(r * 257));
                wr16(out + 6 * x + 2, static_cast<uint16_t>(gr * 257));
                wr16(out + 6 * x + 4, static_cast<uint16_t>(b * 257));
                break;
            default:
                out[3 * x] = static_cast<uint8_t>(r);
                out[3 * x + 1] = static_cast<uint8_t>(gr);
                out[3 * x + 2] = static_cast<uint8_t>(b);
                break;
        }
    }
}

}  // namespace

FAKE_EXPORT int FindScannerEx(const char* name) {
    g = State{};
    g.cfg = readConfig();
    logCall("FindScannerEx %s", name ? name : "(null)");
    if (g.cfg.failFind) return 0;
    g.found = true;
    return 1;
}

FAKE_EXPORT int InitializeDriver() {
    logCall("InitializeDriver");
    return g.cfg.failInitDriver ? 0 : 1;
}

FAKE_EXPORT int TerminateDriver() {
    logCall("TerminateDriver");
    return 1;
}

FAKE_EXPORT int InitializeScanner() {
    logCall("InitializeScanner");
    if (!g.found) return 224;
    if (g.cfg.failInitScanner) return 9;
    g.initialised = true;
    return 0;
}

FAKE_EXPORT int GetADFMode(void*) {
    logCall("GetADFMode");
    return 1;
}

FAKE_EXPORT int GetTPUMode(uint8_t* record) {
    logCall("GetTPUMode");
    if (record) std::memset(record, 0, 13);
    return 1;
}

FAKE_EXPORT int SetTPUMode(const void*) {
    const bool ready = g.lampPollsSeen >= g.cfg.lampPolls;
    ++g.lampPollsSeen;
    logCall("SetTPUMode %s", ready ? "ready" : "warming");
    return ready ? 1 : 0;
}

FAKE_EXPORT int SetScanParameter(uint8_t* r) {
    if (!r) return 1;
    g.xRes = rd16(r + 2);
    g.yRes = rd16(r + 4);
    g.width = rd16(r + 10);
    g.height = rd16(r + 12);
    g.bits = r[20];
    // Rounded down as the real adapter delivers them: pixels to 4 (32 for line art, whole 32-bit
    // words of bits), lines to 4.
    const uint32_t pixelStep = g.bits == 1 ? 32 : 4;
    g.outPixels = static_cast<uint16_t>(uint32_t(g.width) * g.xRes / 1200 / pixelStep * pixelStep);
    g.outLines = static_cast<uint16_t>(uint32_t(g.height) * g.yRes / 1200 / 4 * 4);
    wr16(r + 14, g.outPixels);
    wr16(r + 16, g.outLines);
    logCall("SetScanParameter x=%u y=%u w=%u h=%u bits=%u -> %u x %u", g.xRes, g.yRes, g.width, g.height, g.bits,
            g.outPixels, g.outLines);
    return 1;
}

FAKE_EXPORT int SetFirstGamma(uint32_t, uint32_t, uint32_t) {
    logCall("SetFirstGamma");
    return 1;
}

FAKE_EXPORT int SetSecondGamma(const uint16_t*, uint8_t channel, uint32_t bytes) {
    logCall("SetSecondGamma %u %u", channel, bytes);
    return 1;
}

FAKE_EXPORT int SetMaskingTable(uint32_t) {
    logCall("SetMaskingTable");
    return 1;
}

FAKE_EXPORT int DoCalibration(uint8_t, uint8_t colour, uint16_t xRes) {
    logCall("DoCalibration %u %u", colour, xRes);
    return 1;
}

FAKE_EXPORT int GetDataStatus(uint8_t* record) {
    logCall("GetDataStatus");
    if (!record) return 1;
    const uint32_t perLine = static_cast<uint32_t>(lineLength()), lines = g.outLines, total = perLine * lines;
    std::memcpy(record, &perLine, 4);
    std::memcpy(record + 4, &lines, 4);
    std::memcpy(record + 8, &total, 4);
    return 1;
}

FAKE_EXPORT int SetAGData(const void*) {
    logCall("SetAGData");
    return 1;
}

FAKE_EXPORT int StartScan() {
    logCall("StartScan");
    if (!g.initialised) return 224;
    g.scanning = true;
    g.lineInScan = 0;
    return 0;
}

FAKE_EXPORT int ReadScan(uint8_t* status, uint8_t* buffer, uint32_t bytes) {
    if (bytes == 0) {
        if (status) *status = 0;
        logCall("ReadScan 0");
        return 1;
    }
    const size_t len = lineLength();
    const uint32_t lines = len ? static_cast<uint16_t>(bytes / len) : 0;
    logCall("ReadScan %u lines from %ld", lines, g.lineInScan);
    for (uint32_t i = 0; i < lines; ++i) {
        if (g.lineInScan == g.cfg.statusLine && g.cfg.statusCode != 0) return g.cfg.statusCode;
        fillLine(buffer + i * len, g.lineInScan++);
    }
    return 0;
}

FAKE_EXPORT int StopScan() {
    logCall("StopScan");
    g.scanning = false;
    return 1;
}

FAKE_EXPORT int GetScannerStatus(uint8_t* status) {
    logCall("GetScannerStatus");
    if (status) *status = 0;
    return 1;
}

FAKE_EXPORT int GetCalibrationStatus(uint8_t* status) {
    logCall("GetCalibrationStatus");
    if (status) *status = g.cfg.calibrate ? 2 : 0;
    return 1;
}
