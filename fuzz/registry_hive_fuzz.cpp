// The hive parser must refuse any damaged file with an error and never read outside it.
#include "platform/registry/HiveFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const auto hive = k470::platform::hive::parse(data, size);
        // What parses must serialize back to bytes that parse again.
        const auto bytes = k470::platform::hive::serialize(hive);
        (void)k470::platform::hive::parse(bytes.data(), bytes.size());
    } catch (const k470::platform::RegistryError&) {
    }
    return 0;
}
