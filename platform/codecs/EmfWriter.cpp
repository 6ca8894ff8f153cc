// Enhanced metafiles of a page: the header, one stretch-bitmap record and the end record.
#include <cmath>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/ReplacingFile.h"
#include "platform/codecs/WriterSupport.h"

namespace k470::platform::codecs {

namespace {

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrStretchDiBits = 81;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint32_t kHeaderBytes = 88, kStretchFixedBytes = 80, kEofBytes = 20;

void Rect(std::vector<uint8_t>& out, int32_t l, int32_t t, int32_t r, int32_t b) {
    for (int32_t v : {l, t, r, b}) detail::PutLe(out, uint32_t(v), 4);
}

}  // namespace

bool WriteEmf(std::span<const uint8_t> dib, const std::filesystem::path& path, std::string* error) {
    detail::DibFacts f;
    if (!detail::ReadDibFacts(dib, &f, error)) return false;
    const uint64_t infoPadded = (f.infoBytes + 3) / 4 * 4;
    const uint64_t stretchBytes = kStretchFixedBytes + infoPadded + f.bitsBytes;  // rows are whole words
    const uint64_t total = kHeaderBytes + stretchBytes + kEofBytes;
    if (total > 0xFFFFFFFFull) return detail::Fail(error, "The page is too large for a metafile.");
    // The frame in hundredths of a millimetre; the reference device is the page itself, one pixel a dot.
    const int xDpi = f.xDpi > 0 ? f.xDpi : 96, yDpi = f.yDpi > 0 ? f.yDpi : 96;
    const auto hundredths = [](int pixels, int dpi) { return int32_t(std::lround(pixels * 2540.0 / dpi)); };
    const int32_t frameW = hundredths(f.width, xDpi), frameH = hundredths(f.height, yDpi);

    std::vector<uint8_t> out;
    detail::PutLe(out, kEmrHeader, 4);
    detail::PutLe(out, kHeaderBytes, 4);
    Rect(out, 0, 0, f.width - 1, f.height - 1);  // bounds, inclusive
    Rect(out, 0, 0, frameW - 1, frameH - 1);     // frame, inclusive
    detail::PutLe(out, kEmfSignature, 4);
    detail::PutLe(out, 0x10000, 4);
    detail::PutLe(out, total, 4);
    detail::PutLe(out, 3, 4);  // records
    detail::PutLe(out, 1, 2);  // handles: the reserved index 0 only
    detail::PutLe(out, 0, 2);
    detail::PutLe(out, 0, 4);  // no description
    detail::PutLe(out, 0, 4);
    detail::PutLe(out, 0, 4);                  // no palette
    detail::PutLe(out, uint32_t(f.width), 4);  // reference device in pixels
    detail::PutLe(out, uint32_t(f.height), 4);
    detail::PutLe(out, uint32_t(std::max(1L, std::lround(frameW / 100.0))), 4);  // and in millimetres
    detail::PutLe(out, uint32_t(std::max(1L, std::lround(frameH / 100.0))), 4);

    detail::PutLe(out, kEmrStretchDiBits, 4);
    detail::PutLe(out, stretchBytes, 4);
    Rect(out, 0, 0, f.width - 1, f.height - 1);
    for (int v : {0, 0, 0, 0, f.width, f.height}) detail::PutLe(out, uint32_t(v), 4);  // dest x, y; src x, y, cx, cy
    detail::PutLe(out, kStretchFixedBytes, 4);                                         // the bitmap's header and table
    detail::PutLe(out, f.infoBytes, 4);
    detail::PutLe(out, kStretchFixedBytes + infoPadded, 4);  // its rows
    detail::PutLe(out, f.bitsBytes, 4);
    detail::PutLe(out, 0, 4);  // colours are RGB values
    detail::PutLe(out, kSrcCopy, 4);
    detail::PutLe(out, uint32_t(f.width), 4);
    detail::PutLe(out, uint32_t(f.height), 4);

    ReplacingFile file(path);
    const std::vector<uint8_t> info = detail::DibInfoWithTableCount(dib, f);
    if (!file.write(out.data(), out.size()) || !file.write(info.data(), info.size()))
        return detail::Fail(error, file.error());
    out.assign(size_t(infoPadded - f.infoBytes), 0);
    if (!file.write(out.data(), out.size()) || !file.write(dib.data() + f.infoBytes, f.bitsBytes))
        return detail::Fail(error, file.error());
    out.clear();
    detail::PutLe(out, kEmrEof, 4);
    detail::PutLe(out, kEofBytes, 4);
    detail::PutLe(out, 0, 4);          // no palette entries
    detail::PutLe(out, 16, 4);         // where they would be
    detail::PutLe(out, kEofBytes, 4);  // this record's size again
    if (!file.write(out.data(), out.size()) || !file.commit()) return detail::Fail(error, file.error());
    return true;
}

}  // namespace k470::platform::codecs
