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

// A BMP file written a band of rows at a time, each band put in its place as it arrives (a memory
// transfer's strips), so the image is never held whole. The file is the one WriteBmp writes of the
// image the bands make up; what no band gave stays zero, as in a new image. 0 done, 1 refused or an I/O
// error (GetLastError tells which).
class CBmpBandFile {
public:
    CBmpBandFile();
    ~CBmpBandFile();
    CBmpBandFile(const CBmpBandFile&) = delete;
    CBmpBandFile& operator=(const CBmpBandFile&) = delete;

    // Creates the file at its whole size with its headers. `palette`: an indexed image's RGB triplets,
    // or null (as an image without one).
    int Create(const std::filesystem::path& path, int format, int width, int height, int xResolution, int yResolution,
               const uint8_t* palette);
    // `rows` image rows from row `top`, `pitch` bytes apart, each holding `columns` pixels from pixel
    // `left` on in the image's layout, starting on a byte (a 1- or 4-bit piece must start on a byte of
    // the row). What lies outside the image is left out.
    int PutRows(int top, int rows, int left, int columns, const uint8_t* pixels, size_t pitch);
    // Closes the file; 1 when it could not be written whole.
    int Close();

    const std::string& GetLastError() const { return lastError_; }

private:
    int fail(const char* text);
    bool writeAt(const uint8_t* bytes, size_t n, uint64_t offset);

    int fd_ = -1;
    int format_ = 0;
    int width_ = 0;
    int height_ = 0;
    size_t stride_ = 0;
    uint64_t dataOffset_ = 0;
    std::vector<uint8_t> staging_;  // file rows of the band being put
    std::string lastError_;
};

}  // namespace k470::image
