/*
 * Writes Group 3 fax pages to TIFF through libtiff and decodes TIFF files back into rows of
 * booleans. The writer fills a pending file, which Close commits only after libtiff has flushed
 * and released it. Both page methods share one set of tags: one stores finished codes, the other
 * has libtiff code each row. Decoding borrows libtiff's process-wide message handlers, so a mutex
 * admits one call at a time.
 */
#include "platform/codecs/FaxTiff.h"

#include <tiffio.h>

#include "platform/paths/PendingFile.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace k470::platform::codecs::faxtiff {

namespace {

void setFaxPageTags(TIFF* t, const FaxPageFormat& f) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, f.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    // This tag belongs to the fax codec, so libtiff knows it only once the compression above is
    // set. Leaving out the two-dimensional bit keeps the coding one-dimensional.
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.rows);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, f.fine ? 196.0f : 98.0f);
}

// libtiff reports through process-wide handlers: one decode at a time collects them.
std::mutex decodeMutex;
// Points at the local result of the running DecodeFaxTiff, which must clear it before returning.
DecodedFaxTiff* collecting = nullptr;

void collect(const char* kind, bool warning, const char* module, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (DecodedFaxTiff* d = collecting) {
        ++(warning ? d->warnings : d->errors);
        d->messages += std::string(kind) + (module ? module : "") + ": " + buf + "\n";
    }
}
void onWarning(const char* module, const char* fmt, va_list ap) { collect("warning ", true, module, fmt, ap); }
void onError(const char* module, const char* fmt, va_list ap) { collect("error ", false, module, fmt, ap); }

}  // namespace

struct FaxTiffWriter::Impl {
    explicit Impl(const std::string& path) : pending(path) {}
    paths::PendingFile pending;
    TIFF* tif = nullptr;
};

FaxTiffWriter::FaxTiffWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The body runs before impl_ is destroyed, so libtiff lets go of the file before PendingFile is
// torn down.
FaxTiffWriter::~FaxTiffWriter() {
    if (impl_ && impl_->tif) TIFFClose(impl_->tif);  // the pending file goes with impl_
}

std::unique_ptr<FaxTiffWriter> FaxTiffWriter::Create(const std::string& path, std::string& error) {
    auto impl = std::make_unique<Impl>(path);
    if (!impl->pending.ok()) {
        error = path + ": cannot create the TIFF file: " + impl->pending.error();
        return nullptr;
    }
    impl->tif = TIFFOpen(impl->pending.path().c_str(), "w");
    if (!impl->tif) {
        error = path + ": cannot create the TIFF file";
        return nullptr;
    }
    return std::unique_ptr<FaxTiffWriter>(new FaxTiffWriter(std::move(impl)));
}

bool FaxTiffWriter::Close(std::string* error) {
    if (!impl_ || !impl_->tif) return false;
    // TIFFClose returns nothing, so a failed write of pending data has to be caught by this flush.
    const bool flushed = TIFFFlush(impl_->tif) == 1;
    TIFFClose(impl_->tif);
    // Keeps the destructor from closing again and makes a later Close or page call return false.
    impl_->tif = nullptr;
    if (!flushed) {
        if (error) *error = "cannot write " + impl_->pending.target().string();
        impl_->pending.discard();
        return false;
    }
    if (!impl_->pending.commit()) {
        if (error) *error = impl_->pending.error();
        return false;
    }
    return true;
}

bool FaxTiffWriter::WriteCodedPage(const FaxPageFormat& format, uint16_t pageIndex, uint16_t pageCount,
                                   std::span<const uint8_t> codes) {
    TIFF* t = impl_->tif;
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    setFaxPageTags(t, format);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, pageIndex, pageCount);
    // libtiff takes the strip as a mutable buffer but only reads it.
    void* data = const_cast<uint8_t*>(codes.data());
    // The raw strip bypasses the coder, so the codes must already have the bit order the tags
    // declare. TIFFWriteDirectory then ends the page and starts a fresh directory, which is why
    // the tags are set anew for each page.
    return TIFFWriteRawStrip(t, 0, data, static_cast<tmsize_t>(codes.size())) >= 0 && TIFFWriteDirectory(t);
}

bool FaxTiffWriter::WriteRasterPage(const FaxPageFormat& format,
                                    const std::function<void(uint32_t y, uint8_t* line)>& row) {
    TIFF* t = impl_->tif;
    if (!t) return false;
    setFaxPageTags(t, format);
    std::vector<uint8_t> line((format.width + 7) / 8);
    for (uint32_t y = 0; y < format.rows; ++y) {
        // The buffer is not cleared between rows, so the callback has to set each byte.
        row(y, line.data());
        if (TIFFWriteScanline(t, line.data(), y, 0) < 0) return false;
    }
    return true;
}

DecodedFaxTiff DecodeFaxTiff(const std::string& path) {
    DecodedFaxTiff d;
    std::lock_guard lock(decodeMutex);
    collecting = &d;
    // Installed before TIFFOpen so that messages about opening are collected too.
    const TIFFErrorHandler oldW = TIFFSetWarningHandler(onWarning);
    const TIFFErrorHandler oldE = TIFFSetErrorHandler(onError);
    if (TIFF* t = TIFFOpen(path.c_str(), "r")) {
        do {
            DecodedFaxPage page;
            uint32_t h = 0;
            TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &page.width);
            TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
            TIFFGetField(t, TIFFTAG_YRESOLUTION, &page.yResolution);
            std::vector<uint8_t> buf(TIFFScanlineSize(t));
            for (uint32_t y = 0; y < h; ++y) {
                // A bad row ends this page with the rows read so far; the next page is still
                // tried.
                if (TIFFReadScanline(t, buf.data(), y) < 0) break;
                std::vector<bool> r(page.width);
                for (uint32_t x = 0; x < page.width; ++x)
                    r[x] = (buf[x / 8] >> (7 - x % 8)) & 1;  // min-is-white: 1 = black
                page.rows.push_back(std::move(r));
            }
            d.pages.push_back(std::move(page));
        } while (TIFFReadDirectory(t));
        TIFFClose(t);
    } else {
        // Keeps the count above zero for a file that cannot be opened, whether or not libtiff
        // reported an error of its own.
        ++d.errors;
    }
    TIFFSetWarningHandler(oldW);
    TIFFSetErrorHandler(oldE);
    collecting = nullptr;
    return d;
}

}  // namespace k470::platform::codecs::faxtiff
