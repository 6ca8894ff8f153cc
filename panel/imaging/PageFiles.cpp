/*
 * Turns a page into a file by picking a writer from the format code. SavePage checks the format
 * and the page, converts a 1-bit page to grey if asked, and then passes the writers either the
 * page itself (BMP and the metafiles) or a view of it (the others). Bad arguments throw
 * ImagingError, while a failed write returns 1.
 */
#include "panel/imaging/PageFiles.h"

#include <algorithm>
#include <cstring>

#include "common/image/BmpCodec.h"
#include "panel/imaging/ImagingError.h"
#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/ReplacingFile.h"

namespace k470::panel::imaging {

namespace codecs = platform::codecs;
using image::CImageBuffer;

// A new format needs a case both here and in SavePage: without this one it throws, without the
// other it returns 1 with no error text.
bool IsFileFormat(short format) {
    switch (format) {
        case kFormatPcx:
        case kFormatTiff:
        case kFormatTga:
        case kFormatBmp:
        case kFormatJpeg:
        case kFormatWmf:
        case kFormatPng:
        case kFormatEmf: return true;
        default: return false;
    }
}

codecs::ImageView ViewOf(const CImageBuffer& page) {
    codecs::ImageView v;
    v.width = page.GetWidth();
    v.height = page.GetHeight();
    v.bitsPerPixel = page.GetFormat();
    // The view borrows the pixels, so the page must outlive it.
    v.pixels = page.GetPixels();
    v.xDpi = page.GetXResolution();
    v.yDpi = page.GetYResolution();
    // Two palette entries of three bytes each; without a palette the view keeps its own default
    // colours.
    if (page.GetFormat() == image::kFormat1 && page.GetPalette())
        std::memcpy(v.twoColours.data(), page.GetPalette(), 6);
    return v;
}

std::unique_ptr<CImageBuffer> ToGrey(const CImageBuffer& page) {
    auto grey = std::make_unique<CImageBuffer>();
    if (!grey->Create(1, 8, page.GetWidth(), page.GetHeight(), page.GetXResolution(), page.GetYResolution()))
        throw ImagingError("Not enough memory for the grey page.");
    // Entry i becomes (i, i, i), so a pixel's index is also its grey level.
    for (int i = 0; i < 256; ++i) std::memset(grey->GetPalette() + 3 * i, i, 3);
    const codecs::ImageView view = ViewOf(page);
    // Rows of the grey page lie exactly width bytes apart, one byte per pixel with no padding.
    for (int y = 0; y < page.GetHeight(); ++y) view.greyRow(y, grey->GetPixels() + size_t(y) * size_t(page.GetWidth()));
    return grey;
}

namespace {

short Failed(std::string* error, const std::string& why) {
    if (error) *error = why;
    return 1;
}

short WriteBmp(const CImageBuffer& page, const std::filesystem::path& path, std::string* error) {
    codecs::ReplacingFile file(path);
    std::string why;
    const auto sink = [&file](const uint8_t* data, size_t size) { return file.write(data, size); };
    // The file's own error is preferred; the encoder's text serves when the file reports none.
    if (image::EncodeBmp(page, sink, &why) != 0) return Failed(error, file.error().empty() ? why : file.error());
    if (!file.commit()) return Failed(error, file.error());
    return 0;
}

// A metafile wraps the bitmap the BMP encoder makes, without its file header.
short WriteMetafile(const CImageBuffer& page, short format, const std::filesystem::path& path, std::string* error) {
    std::string why;
    const std::vector<uint8_t> bmp = image::EncodeBmpToVector(page, &why);
    // This also keeps the unsigned subtraction below from wrapping when the encoder returns too
    // little.
    if (bmp.size() <= image::kBmpFileHeaderSize) return Failed(error, why);
    // The span points into bmp, which has to live until the writer returns.
    const std::span<const uint8_t> dib(bmp.data() + image::kBmpFileHeaderSize, bmp.size() - image::kBmpFileHeaderSize);
    const bool ok = format == kFormatWmf ? codecs::WriteWmf(dib, path, error) : codecs::WriteEmf(dib, path, error);
    return ok ? 0 : 1;
}

}  // namespace

short SavePage(const CImageBuffer& page, const std::filesystem::path& path, short format, short bits, short quality,
               std::string* error) {
    if (!IsFileFormat(format)) throw ImagingError("Unknown file format " + std::to_string(format) + ".");
    const int depth = page.GetFormat();
    if (!page.GetPixels() || (depth != image::kFormat1 && depth != image::kFormat8 && depth != image::kFormat24))
        throw ImagingError("The held page cannot be saved.");
    // Owns the converted page for the whole call, because out and view may refer to it.
    std::unique_ptr<CImageBuffer> grey;
    // Only 1-bit pages heed bits: an 8-bit page saved with bits 1 stays 8-bit.
    if (depth == image::kFormat1 && bits >= 8) grey = ToGrey(page);
    const CImageBuffer& out = grey ? *grey : page;
    const codecs::ImageView view = ViewOf(out);
    switch (format) {
        case kFormatBmp: return WriteBmp(out, path, error);
        case kFormatWmf:
        case kFormatEmf: return WriteMetafile(out, format, path, error);
        case kFormatTiff: return codecs::WriteTiff(view, path, error) ? 0 : 1;
        case kFormatPng: return codecs::WritePng(view, path, error) ? 0 : 1;
        case kFormatPcx: return codecs::WritePcx(view, path, error) ? 0 : 1;
        case kFormatTga: return codecs::WriteTga(view, path, error) ? 0 : 1;
        case kFormatJpeg: {
            // The default, -2, is tested before the clamp, which would otherwise turn it into 1.
            // Other values are limited: 0 becomes 1 and 150 becomes 100.
            const int q = quality == kDefaultQuality ? kJpegDefaultQuality : std::clamp<int>(quality, 1, 100);
            return codecs::WriteJpeg(view, q, path, error) ? 0 : 1;
        }
        default: return 1;
    }
}

}  // namespace k470::panel::imaging
