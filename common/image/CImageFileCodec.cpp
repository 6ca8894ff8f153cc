#include "common/image/CImageFileCodec.h"

#include "common/image/BmpCodec.h"
#include "common/image/TiffReader.h"
#include "common/image/TiffWriter.h"
#include "platform/filemap/FileMap.h"
#include "platform/filemap/FileReader.h"

#include <algorithm>
#include <cstring>

namespace k470::image {

namespace {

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
    if (std::fclose(f.release()) != 0) {
        lastError_ = "The BMP file could not be written.";
        return 1;
    }
    return 0;
}

// BMP files are read a block of rows at a time into a buffer that stays in the processor's cache,
// and from there into the image (colour rows need their bytes turned round anyway): the only
// image-sized block a read allocates is the image's.
int CImageFileCodec::DecodeBmpFile(const platform::FileReader& file, std::unique_ptr<CImageBuffer>* out) {
    constexpr const char* kReadError = "The BMP file could not be read.";
    const uint64_t size = file.Size();
    uint8_t head[kBmpHeadersSize];
    const size_t headBytes = size_t(std::min<uint64_t>(size, kBmpHeadersSize));
    if (!file.ReadAt(0, head, headBytes)) {
        lastError_ = kReadError;
        return 1;
    }
    BmpLayout layout;
    if (!ParseBmpHeaders({head, headBytes}, size, &layout, &lastError_)) return 1;
    std::vector<uint8_t> table(layout.tableEntries * 4);
    if (!file.ReadAt(layout.tableOffset, table.data(), table.size())) {
        lastError_ = kReadError;
        return 1;
    }
    auto image = CreateBmpImage(layout, table, &lastError_);
    if (!image) return 1;
    constexpr size_t kBlockBytes = size_t(256) << 10;
    const size_t rowsPerBlock = std::min(std::max<size_t>(1, kBlockBytes / layout.stride), size_t(layout.height));
    std::vector<uint8_t> block(rowsPerBlock * layout.stride);
    for (int first = 0; first < layout.height;) {
        const int count = int(std::min(rowsPerBlock, size_t(layout.height - first)));
        // The file may have shrunk since its size was checked: then it fails here, image unused.
        if (!file.ReadAt(layout.dataOffset + uint64_t(first) * layout.stride, block.data(),
                         size_t(count) * layout.stride)) {
            lastError_ = kReadError;
            return 1;
        }
        DecodeBmpRows(layout, block.data(), first, count, image.get());
        first += count;
    }
    *out = std::move(image);
    return 0;
}

int CImageFileCodec::ReadBmp(std::FILE* file, std::unique_ptr<CImageBuffer>* out) {
    lastError_.clear();
    if (!file || !out) return 1;
    platform::FileReader reader;
    if (!reader.Open(file)) {
        lastError_ = kTiffMappingError;
        return 1;
    }
    return DecodeBmpFile(reader, out);
}

int CImageFileCodec::ReadBmp(const std::filesystem::path& path, std::unique_ptr<CImageBuffer>* out) {
    lastError_.clear();
    if (!out) return 1;
    platform::FileReader reader;
    if (!reader.Open(path)) {
        lastError_ = kTiffMappingError;
        return 1;
    }
    return DecodeBmpFile(reader, out);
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

void CImageFileCodec::SwapBytes16(void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < count; ++i, p += 2) std::swap(p[0], p[1]);
}

void CImageFileCodec::SwapBytes32(void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < count; ++i, p += 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

}  // namespace k470::image
