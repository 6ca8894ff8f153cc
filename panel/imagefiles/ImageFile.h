#pragma once
// The panel program's image file class: tells the type of an image file, reads a BMP into a new
// CImage, makes the JPEG of a page, and writes a PDF 1.2 document a page per call.
//
// PDF protocol (two kinds of call on the same object):
//   SetPdfStart(1); SetPdfFinish(0); WritePdf(page, out, 1) for each page;
//   SetPdfFinish(1); WritePdf(last page, out, 1) writes the page tree, cross-references and trailer.
// Every call builds all its bytes before writing any: a call that fails writes nothing and leaves
// the document state as it was, and the caller removes the half-made output file.

#include "panel/imagefiles/Image.h"
#include "panel/imagefiles/PdfObjectTable.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace k470::panel {

inline constexpr const char* kBmpFormatError = "Can not open this BMP format";

inline constexpr const char* kPdfDepthError = "Only 1-, 8- and 24-bit images can be written to PDF";
inline constexpr const char* kPdfJpegError = "Can not make the JPEG of this page";
inline constexpr const char* kPdfNoJpegError = "There is no JPEG for this page";
inline constexpr const char* kPdfJpegMismatchError = "The JPEG does not fit this page";
inline constexpr const char* kPdfFullError = "The PDF document can hold no more pages";
inline constexpr const char* kPdfMixedError = "Indexed pages can not share a PDF document with other pages";
inline constexpr const char* kPdfNoPagesError = "The PDF document has no pages";
inline constexpr const char* kPdfWriteError = "Can not write the PDF file";

enum ImageFileType : uint16_t { kFileTypeBmp = 1, kFileTypeTiff = 2, kFileTypeJpeg = 3, kFileTypeGif = 4 };

class CImageFile {
public:
    CImageFile();
    virtual ~CImageFile();
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    // 0 and the type when recognised by its first bytes ("II"/"MM" TIFF, "BM" BMP, "GIF") or by a
    // name ending in jpg; 1 otherwise, type untouched.
    int DetectFileType(const std::filesystem::path& file, uint16_t& type);
    int DetectFileType(std::span<const uint8_t> head, std::string_view fileName, uint16_t& type);

    // 0 and a new image (top-down rows in the CImage layouts) for an uncompressed 1-, 4-, 8- or
    // 24-bit BMP; 1 and the last-error text for anything else, image untouched.
    int ReadBmp(const std::filesystem::path& file, std::unique_ptr<CImage>& image);
    int ReadBmp(std::span<const uint8_t> bytes, std::unique_ptr<CImage>& image);

    // 0 and a baseline JFIF of an 8-bit (grey, through its palette) or 24-bit image; 1 otherwise.
    int MakeJpeg(const CImage& image, std::vector<uint8_t>& jpeg);

    void SetPdfStart(uint8_t value) { pdf_.newDocument = value; }
    void SetPdfFinish(uint8_t value) { finish_ = value; }
    // The JPEG the next JPEG page embeds (the colour page's JPEG is made by the caller); each call
    // of a JPEG writer uses it up.
    void SetPageJpeg(std::vector<uint8_t> jpeg) { pageJpeg_ = std::move(jpeg); }

    // 1 when the call's part of the document was written at the stream's end, 0 (with the
    // last-error text) when nothing was written. Picks the writer by bits per pixel and flag.
    int WritePdf(CImage* image, std::ostream& file, uint8_t jpegFlag);
    int WritePdfGray1(CImage& image, std::ostream& file);
    int WritePdfGrayJpeg(CImage& image, std::ostream& file);
    int WritePdfRgbJpeg(CImage& image, std::ostream& file);
    int WritePdfRgb(CImage& image, std::ostream& file);
    int WritePdfIndexed(CImage& image, std::ostream& file);

    const std::string& GetLastError() const { return lastError_; }
    uint8_t GetKeepPalette() const { return keepPalette_; }
    void SetKeepPalette(uint8_t value) { keepPalette_ = value; }

private:
    struct PageData;
    enum class Layout : uint8_t { None, FourObjects, Indexed };
    struct PdfState {
        uint8_t newDocument = 1;
        Layout layout = Layout::None;
        PdfObjectTable table;
        std::string firstBox;  // the page tree's box ("W H" in points), inherited by pages of that size
    };

    int Fail(const char* text);
    int WriteDocumentPart(CImage& image, std::ostream& file, const PageData& page);
    int WriteJpegPage(CImage& image, std::ostream& file, bool colour);

    uint8_t finish_ = 0;
    PdfState pdf_;
    std::string lastError_;
    uint8_t keepPalette_ = 1;
    std::vector<uint8_t> pageJpeg_;
};

}  // namespace k470::panel
