// Windows metafiles of a page: a placeable header, the metafile header, the window's origin and extent,
// one stretch-bitmap record and the end record. Sizes in the records count 16-bit words.
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/ReplacingFile.h"
#include "platform/codecs/WriterSupport.h"

namespace k470::platform::codecs {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint16_t kMetaSetWindowOrg = 0x020B;
constexpr uint16_t kMetaSetWindowExt = 0x020C;
constexpr uint16_t kMetaStretchDib = 0x0F43;
constexpr uint16_t kMetaEof = 0x0000;
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint16_t kDibRgbColours = 0;
constexpr int kPlaceableBytes = 22, kHeaderWords = 9;

void Record(std::vector<uint8_t>& out, uint16_t function, std::initializer_list<int> params) {
    detail::PutLe(out, 3 + params.size(), 4);
    detail::PutLe(out, function, 2);
    for (int p : params) detail::PutLe(out, uint16_t(p), 2);
}

}  // namespace

bool WriteWmf(std::span<const uint8_t> dib, const std::filesystem::path& path, std::string* error) {
    detail::DibFacts f;
    if (!detail::ReadDibFacts(dib, &f, error)) return false;
    if (f.width > 0x7FFF || f.height > 0x7FFF) return detail::Fail(error, "The page is too large for a metafile.");
    const size_t dibBytes = f.infoBytes + f.bitsBytes;
    // The stretch record: size, function, raster operation, colour use and eight coordinates, the bitmap.
    const uint64_t stretchBytes = 6 + 4 + 2 + 8 * 2 + uint64_t(dibBytes) + (dibBytes & 1);
    const uint64_t stretchWords = stretchBytes / 2;
    const uint64_t totalWords = kHeaderWords + 5 + 5 + stretchWords + 3;
    if (totalWords > 0xFFFFFFFFull) return detail::Fail(error, "The page is too large for a metafile.");

    std::vector<uint8_t> out;
    // Placeable header: the frame in pixels, the page's own dots per inch as the logical inch.
    const int inch = f.xDpi > 0 && f.xDpi <= 0xFFFF ? f.xDpi : 96;
    detail::PutLe(out, kPlaceableKey, 4);
    detail::PutLe(out, 0, 2);
    detail::PutLe(out, 0, 2);
    detail::PutLe(out, 0, 2);
    detail::PutLe(out, uint16_t(f.width), 2);
    detail::PutLe(out, uint16_t(f.height), 2);
    detail::PutLe(out, uint16_t(inch), 2);
    detail::PutLe(out, 0, 4);
    uint16_t checksum = 0;
    for (int i = 0; i < 20; i += 2) checksum ^= uint16_t(out[size_t(i)] | (out[size_t(i) + 1] << 8));
    detail::PutLe(out, checksum, 2);
    // Metafile header: in memory, version 3.0.
    detail::PutLe(out, 1, 2);
    detail::PutLe(out, kHeaderWords, 2);
    detail::PutLe(out, 0x0300, 2);
    detail::PutLe(out, totalWords, 4);
    detail::PutLe(out, 0, 2);  // no objects
    detail::PutLe(out, stretchWords, 4);
    detail::PutLe(out, 0, 2);
    Record(out, kMetaSetWindowOrg, {0, 0});               // y, x
    Record(out, kMetaSetWindowExt, {f.height, f.width});  // height, width
    detail::PutLe(out, stretchWords, 4);
    detail::PutLe(out, kMetaStretchDib, 2);
    detail::PutLe(out, kSrcCopy, 4);
    // Colour use, then source height, width, y, x, then destination height, width, y, x.
    for (int v : {int(kDibRgbColours), f.height, f.width, 0, 0, f.height, f.width, 0, 0})
        detail::PutLe(out, uint16_t(v), 2);

    ReplacingFile file(path);
    const std::vector<uint8_t> info = detail::DibInfoWithTableCount(dib, f);
    if (!file.write(out.data(), out.size()) || !file.write(info.data(), info.size()) ||
        !file.write(dib.data() + f.infoBytes, f.bitsBytes))
        return detail::Fail(error, file.error());
    out.clear();
    if (dibBytes & 1) out.push_back(0);
    Record(out, kMetaEof, {});
    if (!file.write(out.data(), out.size()) || !file.commit()) return detail::Fail(error, file.error());
    return true;
}

}  // namespace k470::platform::codecs
