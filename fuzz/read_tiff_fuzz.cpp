// Feeds arbitrary bytes to the TIFF reader, with and without palette images accepted.
#include "common/image/TiffReader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool palette : {false, true}) {
        std::string error;
        auto image = k470::image::DecodeTiff({data, size}, {palette}, &error);
        if (image)
            image->PrepareDisplay({0, 0, image->GetWidth(), image->GetHeight()});
        else if (error.empty())
            __builtin_trap();
    }
    return 0;
}
