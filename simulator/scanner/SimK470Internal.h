#pragma once
// What the simulated K470's source files share: the chip's request values and endpoints, the cost
// model and the little-endian helpers of the state file.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "scanner_access/usb/ChipRegisters.h"
#include "scanner_access/usb/VendorRequests.h"
#include "simulator/scanner/SimK470.h"

namespace k470::sim::simdetail {

// The register map and the vendor requests are the library's: the simulated chip reads them by the
// same names.
using namespace ::k470::velkaro;

inline constexpr uint8_t kEpBulkIn = 0x81;
inline constexpr uint8_t kEpBulkOut = 0x02;
inline constexpr uint8_t kEpInterrupt = 0x83;

// At most 32 register pairs travel in one request.
inline constexpr size_t kMaxPairBytes = 64;
inline constexpr size_t kGammaBytes = kGammaEntries * 2;
inline constexpr size_t kWireLogLimit = 400000;
inline constexpr size_t kLoggedBulkBytes = 16;

// Cost model: a control transfer takes 0.25 ms at high speed and 1 ms at full speed; bulk data move
// at 35 MB/s and 1 MB/s.
inline constexpr uint64_t kControlUsHigh = 250;
inline constexpr uint64_t kControlUsFull = 1000;
// The memory interface stays busy this long after each chip-memory write.
inline constexpr uint64_t kMemoryBusyUs = 1000;

inline uint64_t clockMs(platform::IClock& c) {
    // Reading a virtual clock's tick count moves it; the device only looks.
    return c.isVirtual() ? static_cast<platform::VirtualClock&>(c).peekMs() : c.nowMs();
}

inline std::string hex(unsigned v, int width = 2) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, v);
    return text;
}

inline int clockFromCode(uint8_t code) {
    switch (code & 0x70) {
        case 0x00: return 12;
        case 0x10: return 24;
        case 0x20: return 30;
        case 0x50: return 40;
        case 0x30: return 48;
        case 0x40: return 60;
        default: return 0;
    }
}

inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Reads little-endian fields with bounds checks; any short read marks the whole parse failed.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : b_(bytes) {}
    bool ok() const { return ok_; }
    size_t left() const { return ok_ ? b_.size() - pos_ : 0; }
    std::span<const uint8_t> take(size_t n) {
        if (!ok_ || b_.size() - pos_ < n) {
            ok_ = false;
            return {};
        }
        auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    uint32_t u32() {
        auto s = take(4);
        return s.empty() ? 0 : uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
    }
    uint16_t u16() {
        auto s = take(2);
        return s.empty() ? 0 : static_cast<uint16_t>(s[0] | s[1] << 8);
    }

private:
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

inline constexpr char kStateMagic[8] = {'K', '4', '7', '0', 'S', 'I', 'M', '1'};
inline constexpr uint32_t kStateVersion = 1;
inline constexpr uint32_t kMaxRegions = 4096;
inline constexpr uint32_t kMaxRegionBytes = 16u << 20;

}  // namespace k470::sim::simdetail
