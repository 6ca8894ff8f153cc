/*
 * Packs strings, 32-bit numbers and byte blocks into the tagged bytes of a RegValue, and unpacks
 * strings and numbers only when the tag matches.
 */
#include "platform/registry/RegistryTypes.h"

#include <utility>

namespace k470::platform {

RegValue RegValue::fromString(const std::string& s) { return RegValue{RegType::Sz, {s.begin(), s.end()}}; }

// Low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
RegValue RegValue::fromDword(uint32_t v) {
    return RegValue{RegType::Dword,
                    {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 24)}};
}

RegValue RegValue::fromBinary(std::vector<uint8_t> bytes) { return RegValue{RegType::Binary, std::move(bytes)}; }

std::optional<std::string> RegValue::asString() const {
    if (type != RegType::Sz) return std::nullopt;
    std::string s(data.begin(), data.end());
    // A terminator written by a caller is not part of the text.
    if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
    return s;
}

std::optional<uint32_t> RegValue::asDword() const {
    // The size test keeps the four indexed reads below within the data.
    if (type != RegType::Dword || data.size() != 4) return std::nullopt;
    // Widened before shifting, because a plain int cannot hold 0x80 << 24.
    return static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

}  // namespace k470::platform
