// Targa pages, written by hand: uncompressed grey or true colour, bottom row first.
#include <algorithm>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/ReplacingFile.h"
#include "platform/codecs/WriterSupport.h"

namespace k470::platform::codecs {

namespace {
constexpr uint8_t kTgaTrueColour = 2;
constexpr uint8_t kTgaGrey = 3;
constexpr char kTgaSignature[] = "TRUEVISION-XFILE.";  // with its terminating zero, 18 bytes
}  // namespace

bool WriteTga(const ImageView& page, const std::filesystem::path& path, std::string* error) {
    if (!page.valid()) return detail::Fail(error, "There is no page to write.");
    if (page.width > 0xFFFF || page.height > 0xFFFF) return detail::Fail(error, "The page is too large for TGA.");
    const bool colour = page.bitsPerPixel == 24;
    std::vector<uint8_t> out;
    out.push_back(0);  // no image id
    out.push_back(0);  // no colour map
    out.push_back(colour ? kTgaTrueColour : kTgaGrey);
    out.insert(out.end(), 5, 0);  // colour map: first entry, length, entry size (no map)
    detail::PutLe(out, 0, 2);     // origin
    detail::PutLe(out, 0, 2);
    detail::PutLe(out, uint32_t(page.width), 2);
    detail::PutLe(out, uint32_t(page.height), 2);
    out.push_back(colour ? 24 : 8);
    out.push_back(0);  // no alpha, bottom-left origin

    ReplacingFile file(path);
    if (!file.write(out.data(), out.size())) return detail::Fail(error, file.error());
    const size_t w = size_t(page.width);
    std::vector<uint8_t> row(colour ? w * 3 : w);
    for (int y = page.height - 1; y >= 0; --y) {
        if (colour) {
            page.packedRow(y, row.data());
            for (size_t x = 0; x < w; ++x) std::swap(row[3 * x], row[3 * x + 2]);  // stored blue, green, red
        } else {
            page.greyRow(y, row.data());
        }
        if (!file.write(row.data(), row.size())) return detail::Fail(error, file.error());
    }
    out.clear();
    detail::PutLe(out, 0, 4);  // no extension area
    detail::PutLe(out, 0, 4);  // no developer directory
    out.insert(out.end(), kTgaSignature, kTgaSignature + sizeof kTgaSignature);
    if (!file.write(out.data(), out.size()) || !file.commit()) return detail::Fail(error, file.error());
    return true;
}

}  // namespace k470::platform::codecs
