/*
 * Puts files around the BMP and TIFF codecs, which work on bytes. Writes stream the encoder's
 * output into a FILE; reads map the file and decode from the mapped bytes. The path versions of
 * the writers open the file, use the FILE version and then close it, while both forms of each
 * reader share a decode helper. Results are 0 for success and 1 for failure, with the reason in
 * lastError_, which the public reads and writes reset or overwrite.
 */
#include "twain_source/image/CImageFileCodec.h"

#include "common/image/TiffWriter.h"
#include "platform/filemap/FileMap.h"
#include "twain_source/image/BmpCodec.h"
#include "twain_source/image/TiffReader.h"

#include <cstring>

namespace k470::image {

namespace {

// Closes the file on early returns, where the result of fclose no longer matters. The success
// paths release the pointer and check fclose themselves.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

CImageFileCodec::CImageFileCodec() = default;
CImageFileCodec::~CImageFileCodec() = default;

int CImageFileCodec::WriteBmp(const CImageBuffer* image, std::FILE* file) {
    lastError_.clear();
    if (!image || !file) {
        lastError_ = "No image or file to write.";
        return 1;
    }
    auto sink = [file](const uint8_t* p, size_t n) { return std::fwrite(p, 1, n, file) == n; };
    if (EncodeBmp(*image, sink, &lastError_) != 0) return 1;
    // fwrite may leave data in the stdio buffer, so a full disk can show up only here. The file
    // stays open and remains the caller's.
    if (std::fflush(file) != 0) {
        lastError_ = "The BMP file could not be written.";
        return 1;
    }
    return 0;
}

int CImageFileCodec::WriteBmp(const CImageBuffer* image, const std::filesystem::path& path) {
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        lastError_ = "The BMP file could not be created.";
        return 1;
    }
    if (WriteBmp(image, f.get()) != 0) return 1;
    // The last write error can surface at close, so its result decides success. Releasing first
    // keeps the deleter from closing the file a second time.
    if (std::fclose(f.release()) != 0) {
        lastError_ = "The BMP file could not be written.";
        return 1;
    }
    return 0;
}

// Reads look at the file through a read-only mapping: the page cache's bytes go straight into the
// image, which is the only image-sized block a read allocates.
int CImageFileCodec::DecodeBmpView(std::span<const uint8_t> file, std::unique_ptr<CImageBuffer>* out) {
    auto image = DecodeBmp(file, &lastError_);
    // A failed decode returns before out is assigned, so the caller keeps the image it had.
    if (!image) return 1;
    *out = std::move(image);
    return 0;
}

int CImageFileCodec::ReadBmp(std::FILE* file, std::unique_ptr<CImageBuffer>* out) {
    lastError_.clear();
    // A null argument gives 1 with an empty error text.
    if (!file || !out) return 1;
    // The mapping has to outlive the decode, since the span passed on points into it.
    platform::FileMap map;
    if (!map.Open(file)) {
        lastError_ = kTiffMappingError;
        return 1;
    }
    return DecodeBmpView(map.Bytes(), out);
}

int CImageFileCodec::ReadBmp(const std::filesystem::path& path, std::unique_ptr<CImageBuffer>* out) {
    lastError_.clear();
    if (!out) return 1;
    platform::FileMap map;
    if (!map.Open(path)) {
        lastError_ = kTiffMappingError;
        return 1;
    }
    return DecodeBmpView(map.Bytes(), out);
}

int CImageFileCodec::WriteTiff(const CImageBuffer* image, std::FILE* file) {
    lastError_.clear();
    if (!image) {
        lastError_ = "No image to write.";
        return 1;
    }
    return WriteTiffFile(*image, file, &lastError_);
}

int CImageFileCodec::WriteTiff(const CImageBuffer* image, const std::filesystem::path& path) {
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        lastError_ = "The TIFF file could not be created.";
        return 1;
    }
    if (WriteTiff(image, f.get()) != 0) return 1;
    if (std::fclose(f.release()) != 0) {
        lastError_ = "The TIFF file could not be written.";
        return 1;
    }
    return 0;
}

// Unlike the BMP path, this fills an image the caller already owns. The palette setting is read at
// each call, the decoder gets littleEndian_ to report into, and its true or false becomes 0 or 1.
int CImageFileCodec::DecodeTiffView(std::span<const uint8_t> file, CImageBuffer* image) {
    TiffReadOptions options;
    options.acceptPalette = acceptPalette_;
    return DecodeTiffInto(file, options, &lastError_, &littleEndian_, image) ? 0 : 1;
}

int CImageFileCodec::ReadTiff(std::FILE* file, CImageBuffer* image) {
    lastError_.clear();
    if (!file || !image) return 1;
    platform::FileMap map;
    if (!map.Open(file)) {
        lastError_ = kTiffMappingError;
        return 1;
    }
    return DecodeTiffView(map.Bytes(), image);
}

int CImageFileCodec::ReadTiff(const std::filesystem::path& path, CImageBuffer* image) {
    lastError_.clear();
    if (!image) return 1;
    platform::FileMap map;
    if (!map.Open(path)) {
        lastError_ = kTiffMappingError;
        return 1;
    }
    return DecodeTiffView(map.Bytes(), image);
}

// The count is in 16-bit values, not bytes, so the buffer must hold twice as many bytes. Working
// bytewise puts no alignment demand on data: 12 34 becomes 34 12.
void CImageFileCodec::SwapBytes16(void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < count; ++i, p += 2) std::swap(p[0], p[1]);
}

// Reverses each group of four bytes, so 01 02 03 04 becomes 04 03 02 01; the count is in 32-bit
// values.
void CImageFileCodec::SwapBytes32(void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < count; ++i, p += 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

}  // namespace k470::image
