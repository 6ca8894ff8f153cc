/*
 * Reads and writes images as BMP and TIFF files, and writes a BMP piecewise without holding the
 * whole image. Writes to a path open the file and go through the stream versions, while both kinds
 * of read end in a shared decoder: BMP in blocks of rows, TIFF from a mapping of the file. The
 * codec returns 0 or 1 and keeps the failure text in lastError_. The band writer needs Create
 * first, then PutRows in whatever order the bands arrive, then Close. It writes at explicit
 * offsets, so no file position is shared between calls.
 */
#include "common/image/CImageFileCodec.h"

#include "common/image/BmpCodec.h"
#include "common/image/TiffReader.h"
#include "common/image/TiffWriter.h"
#include "platform/filemap/FileMap.h"
#include "platform/filemap/FileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace k470::image {

namespace {

// Covers the early returns, where the result of fclose does not matter. The successful path
// releases the pointer and checks fclose itself.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

CImageFileCodec::CImageFileCodec() = default;
CImageFileCodec::~CImageFileCodec() = default;

// The stream stays open and belongs to the caller.
int CImageFileCodec::WriteBmp(const CImageBuffer* image, std::FILE* file) {
    lastError_.clear();
    if (!image || !file) {
        lastError_ = "No image or file to write.";
        return 1;
    }
    // A short write counts as a failure, so the encoder learns of a full disk through the sink's
    // result.
    auto sink = [file](const uint8_t* p, size_t n) { return std::fwrite(p, 1, n, file) == n; };
    if (EncodeBmp(*image, sink, &lastError_) != 0) return 1;
    // Bytes may still sit in the stream's buffer after the last fwrite; flushing brings their
    // errors out while they can still be reported.
    if (std::fflush(file) != 0) {
        lastError_ = "The BMP file could not be written.";
        return 1;
    }
    return 0;
}

// The file is truncated on opening, so a later failure leaves it behind empty or partly written.
int CImageFileCodec::WriteBmp(const CImageBuffer* image, const std::filesystem::path& path) {
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        lastError_ = "The BMP file could not be created.";
        return 1;
    }
    if (WriteBmp(image, f.get()) != 0) return 1;
    // Released first so that FilePtr does not close the stream a second time. fclose is checked
    // because it can be the first call to report a failed write.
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
    // A file shorter than the headers is read as far as it goes, and the parser gets the true
    // length to judge.
    const size_t headBytes = size_t(std::min<uint64_t>(size, kBmpHeadersSize));
    if (!file.ReadAt(0, head, headBytes)) {
        lastError_ = kReadError;
        return 1;
    }
    BmpLayout layout;
    if (!ParseBmpHeaders({head, headBytes}, size, &layout, &lastError_)) return 1;
    // Table entries take 4 bytes each in the file; a layout without a table gives an empty vector
    // and a read of 0 bytes.
    std::vector<uint8_t> table(layout.tableEntries * 4);
    if (!file.ReadAt(layout.tableOffset, table.data(), table.size())) {
        lastError_ = kReadError;
        return 1;
    }
    auto image = CreateBmpImage(layout, table, &lastError_);
    if (!image) return 1;
    constexpr size_t kBlockBytes = size_t(256) << 10;
    // At least one row, even if it is longer than the block, and no more than the image has. A
    // stride of 3000 gives 262144 / 3000 = 87 rows, so 200 rows are read as 87, 87 and 26.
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
        // first counts rows in file order, as the offset above does; placing them in the image is
        // left to this call.
        DecodeBmpRows(layout, block.data(), first, count, image.get());
        first += count;
    }
    *out = std::move(image);
    return 0;
}

int CImageFileCodec::ReadBmp(std::FILE* file, std::unique_ptr<CImageBuffer>* out) {
    lastError_.clear();
    // Null arguments fail without a text, so GetLastError is empty in that case.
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

// Turns the decoder's true into the 0 that means success here, and records the file's byte order
// in littleEndian_ for IsLittleEndian.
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
    // The span points into the mapping, so map has to stay alive until decoding is done.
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

// count is the number of 16-bit values, not bytes. Working on single bytes puts no alignment
// demand on data, and a second call restores the original.
void CImageFileCodec::SwapBytes16(void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < count; ++i, p += 2) std::swap(p[0], p[1]);
}

// Reverses each group of four bytes, 11 22 33 44 becoming 44 33 22 11; count is again in values.
void CImageFileCodec::SwapBytes32(void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < count; ++i, p += 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

// ---------------------------------------------------------------- BMP in bands

CBmpBandFile::CBmpBandFile() = default;

// Closes a file that Close was not called for, without reporting an error; only Close can tell the
// caller.
CBmpBandFile::~CBmpBandFile() {
    if (fd_ >= 0) ::close(fd_);
}

int CBmpBandFile::fail(const char* text) {
    lastError_ = text;
    return 1;
}

// pwrite may take fewer bytes than asked, so the rest is sent on: if 600 of 1000 bytes go out, the
// next round writes 400 at offset + 600. An interrupted call is repeated, and a result of 0 is a
// failure, since looping on it might never end.
bool CBmpBandFile::writeAt(const uint8_t* bytes, size_t n, uint64_t offset) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd_, bytes, n, off_t(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        bytes += w;
        n -= size_t(w);
        offset += uint64_t(w);
    }
    return true;
}

int CBmpBandFile::Create(const std::filesystem::path& path, int format, int width, int height, int xResolution,
                         int yResolution, const uint8_t* palette) {
    lastError_.clear();
    if (fd_ >= 0) return fail("The BMP file is already open.");
    std::vector<uint8_t> head;
    // The header is built before the file is opened, so a refused format or size leaves an
    // existing file untouched.
    if (!BmpFileHead(format, width, height, xResolution, yResolution, palette, &head, &lastError_)) return 1;
    format_ = format;
    width_ = width;
    height_ = height;
    stride_ = BmpFileStride(format, width);
    dataOffset_ = head.size();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return fail("The BMP file could not be created.");
    // Sized whole at once: rows are zero until their band arrives, and the bands may come in any order.
    if (!writeAt(head.data(), head.size(), 0) ||
        ::ftruncate(fd_, off_t(dataOffset_ + uint64_t(stride_) * uint64_t(height))) != 0)
        return fail("The BMP file could not be written.");
    return 0;
}

int CBmpBandFile::PutRows(int top, int rows, int left, int columns, const uint8_t* pixels, size_t pitch) {
    if (fd_ < 0) return fail("The BMP file is not open.");
    // Only what lies in the image.
    if (left < 0 || left >= width_) return 0;
    const int bits = BmpBitsPerPixel(format_);
    // Pieces are written in whole bytes, and one starting inside a byte would overwrite its
    // neighbour's bits. At 4 bits left must be even; at 1 bit it must be a multiple of 8, so 12 is
    // refused.
    if (bits < 8 && (int64_t(left) * format_) % 8 != 0) return fail("A piece of a row must start on a byte.");
    if (top < 0) {
        // Drops the rows above the image: top -3 with 10 rows becomes top 0 with 7 rows, and
        // pixels moves on by 3 pitches. The 64-bit negation also holds for the smallest int.
        if (rows <= -int64_t(top)) return 0;
        rows += top;
        pixels += size_t(-int64_t(top)) * pitch;
        top = 0;
    }
    rows = std::min(rows, height_ - top);
    columns = std::min(columns, width_ - left);
    // A top at or below the image's end makes rows zero or negative here; that counts as done, not
    // as an error.
    if (rows <= 0 || columns <= 0) return 0;
    // The image rows top-down are the file rows bottom-up: a band of whole rows is one run of the file.
    const bool whole = left == 0 && columns == width_;
    // A partial piece covers only its own bytes, 15 for 5 pixels at 24 bits, so the rest of the
    // file row is kept. Whole rows include their padding.
    const size_t pieceBytes = whole ? stride_ : (size_t(columns) * size_t(bits) + 7) / 8;
    // Whole rows are gathered for a single write; partial pieces reuse one row's space and are
    // written one by one.
    const size_t count = whole ? size_t(rows) : 1;
    staging_.resize(count * pieceBytes);
    const uint64_t leftByte = uint64_t(left) * uint64_t(bits) / 8;
    // A row's pixels fill its bytes up to the padding, which alone is cleared.
    const size_t used = whole ? (size_t(width_) * size_t(bits) + 7) / 8 : 0;
    for (int r = 0; r < rows; ++r) {
        // With height_ 100 and top 20, the first row of a band of 10 is file row 79. For whole
        // rows it goes to staging row 9, and the band is written from file row 70, which puts it
        // in the same place.
        const int fileRow = height_ - 1 - (top + r);
        uint8_t* out = staging_.data() + (whole ? size_t(rows - 1 - r) * stride_ : 0);
        // used is 0 for a partial piece, so that one is cleared completely before it is filled.
        std::memset(out + used, 0, pieceBytes - used);
        ImagePixelsToBmpRow(format_, pixels + size_t(r) * pitch, 0, columns, out);
        if (!whole && !writeAt(out, pieceBytes, dataOffset_ + uint64_t(fileRow) * stride_ + leftByte))
            return fail("The BMP file could not be written.");
    }
    if (whole && !writeAt(staging_.data(), staging_.size(), dataOffset_ + uint64_t(height_ - top - rows) * stride_))
        return fail("The BMP file could not be written.");
    return 0;
}

int CBmpBandFile::Close() {
    if (fd_ < 0) return fail("The BMP file is not open.");
    const int rc = ::close(fd_);
    // Reset even if close failed, so neither the destructor nor a second Close touches a
    // descriptor number that may have been reused. The object can then Create another file.
    fd_ = -1;
    return rc == 0 ? 0 : fail("The BMP file could not be written.");
}

}  // namespace k470::image
