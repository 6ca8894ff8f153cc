#pragma once
// The registry's values and errors, shared by the registry and the on-disk form of its hives.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace k470::platform {

enum class Hive { LocalMachine, CurrentUser };

enum class RegType : uint32_t { Sz = 1, Binary = 3, Dword = 4 };

struct RegValue {
    RegType type = RegType::Sz;
    std::vector<uint8_t> data;  // Sz: the characters without a terminator; Dword: 4 bytes little-endian

    static RegValue fromString(const std::string& s);
    static RegValue fromDword(uint32_t v);
    static RegValue fromBinary(std::vector<uint8_t> bytes);
    std::optional<std::string> asString() const;
    std::optional<uint32_t> asDword() const;
    bool operator==(const RegValue&) const = default;
};

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace k470::platform
