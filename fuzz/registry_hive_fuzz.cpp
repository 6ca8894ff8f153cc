// The hive parser must refuse any damaged file with an error and never read outside it.
#include "platform/registry/HiveFormat.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
void check(const uint8_t* data, size_t size) {
    try {
        const auto hive = k470::platform::hive::parse(data, size);
        // What parses must serialize back to bytes that parse again.
        const auto bytes = k470::platform::hive::serialize(hive);
        (void)k470::platform::hive::parse(bytes.data(), bytes.size());
    } catch (const k470::platform::RegistryError&) {}
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(data, size);
    // The checksum would stop most mutations at the header: also take the input as a payload
    // behind a valid header, so the key and value parser itself is reached.
    if (size >= 16) {
        std::vector<uint8_t> file(k470::platform::hive::kHeaderSize);
        std::memcpy(file.data(), k470::platform::hive::kMagic, 8);
        const uint8_t* payload = data + 16;
        const size_t n = size - 16;
        const uint32_t len = static_cast<uint32_t>(n);
        const uint32_t crc = static_cast<uint32_t>(crc32(0L, payload, static_cast<uInt>(n)));
        for (int i = 0; i < 4; ++i) {
            file[8 + i] = static_cast<uint8_t>(len >> (8 * i));
            file[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
        }
        file.insert(file.end(), payload, payload + n);
        check(file.data(), file.size());
    }
    return 0;
}
