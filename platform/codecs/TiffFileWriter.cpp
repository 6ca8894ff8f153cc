// TIFF pages on libtiff.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/ReplacingFile.h"
#include "platform/codecs/WriterSupport.h"

namespace k470::platform::codecs {

namespace {

// The user pointer is WriteTiff's libError, which has to outlive the TIFF handle. The first
// message wins, as later ones tend to be consequences; text beyond 511 characters is cut.
int keepError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* text = static_cast<std::string*>(user);
    if (text->empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        *text = std::string(module ? module : "TIFF") + ": " + buf;
    }
    return 1;  // handled: nothing on the standard error
}

// A non-zero return tells libtiff the warning is handled, so its global handler is not called.
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

bool WriteTiff(const ImageView& page, const std::filesystem::path& path, std::string* error) {
    if (!page.valid()) return detail::Fail(error, "There is no page to write.");
    if (page.width > 0xFFFFFF || page.height > 0xFFFFFF) return detail::Fail(error, "The page is too large for TIFF.");
    ReplacingFile file(path);
    if (!file.ok()) return detail::Fail(error, file.error());
    std::string libError;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return detail::Fail(error, "Out of memory for the TIFF file.");
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &libError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, nullptr);
    // libtiff opens the temporary by name, so stream() is not used here and the later commit has
    // no stream to close.
    TIFF* tif = TIFFOpenExt(file.tempPath().c_str(), "w", options);
    // The opened handle keeps its own copy of the handlers, so the options can go at once, whether
    // or not the open succeeded.
    TIFFOpenOptionsFree(options);
    if (!tif) return detail::Fail(error, "Cannot create the TIFF file: " + libError);

    const bool colour = page.bitsPerPixel == 24;
    uint16_t photometric = colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // Row bits are written as they are; when a set bit is not white, the tag changes its meaning
    // instead of the pixels being inverted.
    if (page.bitsPerPixel == 1 && !page.oneIsWhite()) photometric = PHOTOMETRIC_MINISWHITE;
    // TIFFSetField is variadic, so the casts must give exactly the type libtiff reads for each
    // tag. The chain stops at the first refused tag, and the layout has to be complete before the
    // first scanline. Rows per strip equal to the height puts the page in a single strip.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(page.bitsPerPixel == 1 ? 1 : 8)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(colour ? 3 : 1)) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
    if (ok && page.xDpi > 0 && page.yDpi > 0)
        ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.xDpi)) &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.yDpi)) &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row(page.rowBytes());
    for (int y = 0; ok && y < page.height; ++y) {
        page.packedRow(y, row.data());
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    // TIFFClose returns nothing, so flushing first is what lets a late write error reach ok.
    ok = ok && TIFFFlush(tif) == 1;
    // Closed on failure too, and before the commit, so that the file is complete when it is
    // renamed.
    TIFFClose(tif);
    if (!ok) return detail::Fail(error, "Cannot write the TIFF file" + (libError.empty() ? "." : ": " + libError));
    if (!file.commit()) return detail::Fail(error, file.error());
    return true;
}

}  // namespace k470::platform::codecs
