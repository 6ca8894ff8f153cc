#pragma once
// BMP and TIFF files of the data source through caller-opened files. One object per read or write.
// Reads: 0 for success, 1 for failure (GetLastError tells why); the caller's image is replaced only
// when the whole file decoded. Writes: 0 written, 1 refused or an I/O error.

#include "common/image/CImageBuffer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace k470::platform {
class FileReader;
}

namespace k470::image {

class CImageFileCodec {
public:
    CImageFileCodec();
    virtual ~CImageFileCodec();

    int WriteBmp(const CImageBuffer* image, std::FILE* file);
    int WriteBmp(const CImageBuffer* image, const std::filesystem::path& path);
    int ReadBmp(std::FILE* file, std::unique_ptr<CImageBuffer>* out);
    int ReadBmp(const std::filesystem::path& path, std::unique_ptr<CImageBuffer>* out);

    int WriteTiff(const CImageBuffer* image, std::FILE* file);
    int WriteTiff(const CImageBuffer* image, const std::filesystem::path& path);
    int ReadTiff(std::FILE* file, CImageBuffer* image);
    int ReadTiff(const std::filesystem::path& path, CImageBuffer* image);

    static void SwapBytes16(void* data, size_t count);
    static void SwapBytes32(void* data, size_t count);

    const std::string& GetLastError() const { return lastError_; }
    int IsLittleEndian() const { return littleEndian_; }
    void SetAcceptPalette(bool accept) { acceptPalette_ = accept; }

private:
    int DecodeBmpFile(const platform::FileReader& file, std::unique_ptr<CImageBuffer>* out);
    int DecodeTiffView(std::span<const uint8_t> file, CImageBuffer* image);

    std::string lastError_;
    int littleEndian_ = 0;
    bool acceptPalette_ = false;
};

}  // namespace k470::image
