#pragma once
// The on-disk form of one registry hive:
//   "K470HIV1"  magic (8 bytes)
//   u32 payload length, u32 CRC-32 of the payload
//   payload: u32 key count, then per key: u16 path length, path (backslash-separated, as first written),
//            u32 value count, then per value: u16 name length, name, u32 type, u32 data length, data
// All numbers little-endian. The length and checksum make a truncated or damaged file fail to load
// instead of loading as a shorter, valid-looking hive.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/RegistryTypes.h"

namespace k470::platform::hive {

constexpr char kMagic[8] = {'K', '4', '7', '0', 'H', 'I', 'V', '1'};
constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxNameLength = 0xFFFF;

// Case-folded name used as the map key; the entry keeps the name as written.
std::string fold(const std::string& s);

struct Key {
    std::string path;                                                // as first written
    std::map<std::string, std::pair<std::string, RegValue>> values;  // folded name -> (name, value)
};

struct Hive {
    std::map<std::string, Key> keys;  // folded path -> key
};

std::vector<uint8_t> serialize(const Hive& hive);
// Throws RegistryError with the reason when bytes are not a complete, intact hive.
Hive parse(const uint8_t* data, size_t size);

}  // namespace k470::platform::hive
