// The JPEG header reader (what the PDF writer learns of a JPEG before it embeds it) over arbitrary
// bytes: it never crashes, and what it accepts is a picture of a size and kind that exists.
#include "platform/codecs/JpegCodec.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto info = k470::platform::codecs::jpeg::ReadHeader({data, size});
    if (info && (info->width <= 0 || info->height <= 0 || info->components < 1 || info->components > 4))
        __builtin_trap();
    return 0;
}
