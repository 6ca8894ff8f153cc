// Feeds arbitrary bytes to the data source's BMP reader; a decoded image is drawn once so every
// pixel of its block is touched.
#include "common/image/BmpCodec.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto image = k470::image::DecodeBmp({data, size}, &error);
    if (image)
        image->PrepareDisplay({0, 0, image->GetWidth(), image->GetHeight()});
    else if (error.empty())
        __builtin_trap();  // a refusal always says why
    return 0;
}
