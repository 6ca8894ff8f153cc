// PCX pages (ZSoft version 5, run-length coded), written by hand: no library is needed for so little.
#include <algorithm>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/ReplacingFile.h"
#include "platform/codecs/WriterSupport.h"

namespace k470::platform::codecs {

namespace {

constexpr size_t kPcxHeaderSize = 128;
constexpr uint8_t kPcxPaletteMark = 0x0C;

// One plane line: runs of up to 63 equal bytes as a count byte (0xC0 | n) and the value; a single
// byte below 0xC0 stands for itself.
void EncodeRuns(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 63 && p[i + run] == p[i]) ++run;
        if (run > 1 || p[i] >= 0xC0) out.push_back(uint8_t(0xC0 | run));
        out.push_back(p[i]);
        i += run;
    }
}

}  // namespace

bool WritePcx(const ImageView& page, const std::filesystem::path& path, std::string* error) {
    if (!page.valid()) return detail::Fail(error, "There is no page to write.");
    if (page.width > 0xFFFF || page.height > 0xFFFF) return detail::Fail(error, "The page is too large for PCX.");
    const int planes = page.bitsPerPixel == 24 ? 3 : 1;
    const size_t planeBytes = page.bitsPerPixel == 1 ? (size_t(page.width) + 7) / 8 : size_t(page.width);
    const size_t bytesPerLine = planeBytes + (planeBytes & 1);  // each plane line has an even length

    std::vector<uint8_t> out;
    out.reserve(kPcxHeaderSize);
    out.push_back(0x0A);  // maker
    out.push_back(5);     // version 3.0 and later
    out.push_back(1);     // run-length coding
    out.push_back(uint8_t(page.bitsPerPixel == 1 ? 1 : 8));
    detail::PutLe(out, 0, 2);
    detail::PutLe(out, 0, 2);
    detail::PutLe(out, uint32_t(page.width - 1), 2);
    detail::PutLe(out, uint32_t(page.height - 1), 2);
    detail::PutLe(out, uint32_t(std::min(page.xDpi, 0xFFFF)), 2);
    detail::PutLe(out, uint32_t(std::min(page.yDpi, 0xFFFF)), 2);
    // The 16-colour header palette: black and white first, which is how a 1-bit page is read.
    for (int i = 0; i < 16; ++i) {
        const uint8_t v = i == 1 ? 255 : 0;
        out.insert(out.end(), {v, v, v});
    }
    out.push_back(0);
    out.push_back(uint8_t(planes));
    detail::PutLe(out, bytesPerLine, 2);
    detail::PutLe(out, page.bitsPerPixel == 8 ? 2 : 1, 2);  // grey, or colour and black-and-white
    detail::PutLe(out, 0, 2);
    detail::PutLe(out, 0, 2);
    out.resize(kPcxHeaderSize, 0);

    ReplacingFile file(path);
    if (!file.write(out.data(), out.size())) return detail::Fail(error, file.error());
    std::vector<uint8_t> row(page.rowBytes());
    std::vector<uint8_t> plane(bytesPerLine, 0);
    const bool invert = page.bitsPerPixel == 1 && !page.oneIsWhite();
    for (int y = 0; y < page.height; ++y) {
        page.packedRow(y, row.data());
        out.clear();
        for (int p = 0; p < planes; ++p) {
            if (planes == 3) {
                for (size_t x = 0; x < planeBytes; ++x) plane[x] = row[3 * x + size_t(p)];
            } else {
                std::copy(row.begin(), row.end(), plane.begin());
                if (invert) {
                    for (size_t x = 0; x < planeBytes; ++x) plane[x] = uint8_t(~plane[x]);
                    if (page.width % 8) plane[planeBytes - 1] &= uint8_t(0xFF << (8 - page.width % 8));
                }
            }
            EncodeRuns(plane.data(), bytesPerLine, out);
        }
        if (!file.write(out.data(), out.size())) return detail::Fail(error, file.error());
    }
    if (page.bitsPerPixel == 8) {
        out.assign(1, kPcxPaletteMark);
        for (int i = 0; i < 256; ++i) out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
        if (!file.write(out.data(), out.size())) return detail::Fail(error, file.error());
    }
    if (!file.commit()) return detail::Fail(error, file.error());
    return true;
}

}  // namespace k470::platform::codecs
