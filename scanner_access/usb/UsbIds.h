#pragma once
// The K470's USB identity, shared by the scanner access library and the simulated scanner so the
// two can never disagree.

#include <cstdint>
#include <cstdlib>
#include <string>

namespace k470::velkaro {

// Project's own data: the maker's vendor id is a setting of this implementation, not a fact of the
// hardware design. K470_USB_VENDOR (hex "0x...." or decimal) overrides it for a unit that reports
// another one.
inline constexpr uint16_t kDefaultVendorId = 0x2C4E;
inline constexpr uint16_t kK470ProductId = 0x0100;

// The vendor id in force for this process; an unusable K470_USB_VENDOR leaves the default.
inline uint16_t vendorId() {
    const char* text = std::getenv("K470_USB_VENDOR");
    if (!text || !*text) return kDefaultVendorId;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || value == 0 || value > 0xFFFF) return kDefaultVendorId;
    return static_cast<uint16_t>(value);
}

}  // namespace k470::velkaro
