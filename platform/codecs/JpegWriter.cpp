// JPEG pages through the one JPEG encoder.
#include <algorithm>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/JpegCodec.h"
#include "platform/codecs/ReplacingFile.h"
#include "platform/codecs/WriterSupport.h"

namespace k470::platform::codecs {

bool WriteJpeg(const ImageView& page, int quality, const std::filesystem::path& path, std::string* error) {
    if (!page.valid()) return detail::Fail(error, "There is no page to write.");
    const int components = page.bitsPerPixel == 24 ? 3 : 1;
    // Encode calls this once for each row, top to bottom, while page is still in scope, so
    // capturing by reference holds. Two-colour pages become grey bytes here because the encoder
    // takes only 8-bit samples.
    jpeg::RowSource rows = [&page](int y, uint8_t* row) {
        if (page.bitsPerPixel == 24)
            page.packedRow(y, row);
        else
            page.greyRow(y, row);
    };
    std::vector<uint8_t> bytes;
    std::string why;
    // The whole JPEG is coded in memory before the output file is created, so a coding failure
    // leaves nothing to undo on disk.
    if (!jpeg::Encode(page.width, page.height, components, std::clamp(quality, 1, 100), rows, bytes, why, page.xDpi,
                      page.yDpi))
        return detail::Fail(error, "Cannot code the JPEG file: " + why);
    ReplacingFile file(path);
    if (!file.write(bytes.data(), bytes.size()) || !file.commit()) return detail::Fail(error, file.error());
    return true;
}

}  // namespace k470::platform::codecs
