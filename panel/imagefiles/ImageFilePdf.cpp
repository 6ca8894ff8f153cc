// The PDF 1.2 writer of CImageFile. Lines end with CR alone; the keyword "stream" is followed by
// CR LF. The byte layout is fixed (files are compared byte for byte), so every piece is spelled out.

#include "panel/imagefiles/ImageFile.h"

#include "common/image/TiffWriter.h"
#include "platform/codecs/JpegCodec.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

namespace k470::panel {

namespace {

enum class PageFormat { Gray1, GrayJpeg, RgbJpeg, Rgb, Indexed };

const char* procSetOf(PageFormat format) {
    switch (format) {
        case PageFormat::Gray1: return "[ /PDF /ImageB  ]";
        case PageFormat::Rgb:
        case PageFormat::RgbJpeg: return "[ /PDF /ImageC  ]";
        default: return "[ /PDF /ImageC /ImageI  ]";
    }
}

std::string formatPieceOf(PageFormat format, int page) {
    switch (format) {
        case PageFormat::Gray1: return "\r/BitsPerComponent 1\r/ColorSpace /DeviceGray\r/Length ";
        case PageFormat::GrayJpeg:
            return "\r/Filter /DCTDecode\r/BitsPerComponent 8\r/ColorSpace /DeviceGray \r/Length ";
        case PageFormat::RgbJpeg: return "\r/Filter /DCTDecode\r/BitsPerComponent 8\r/ColorSpace /DeviceRGB\r/Length ";
        case PageFormat::Rgb: return "\r/BitsPerComponent 8\r/ColorSpace /DeviceRGB\r/Length ";
        case PageFormat::Indexed:
            return "\r/BitsPerComponent 8\r/ColorSpace [ /Indexed /DeviceRGB 255 " + std::to_string(6 * page + 5) +
                   " 0 R ]\r/Length ";
    }
    return {};
}

std::string num(long long v) { return std::to_string(v); }

// A page is the scanned size: its pixels at the image's resolution, in points (72 to the inch), so
// every reader shows and prints it as large as the original was. An image that does not know its
// resolution gets a point per pixel.
std::string pointsOf(int32_t pixels, int32_t dpi) {
    if (dpi <= 0) return num(pixels);
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", double(pixels) * 72.0 / dpi);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

// The 1-bit page as rows of whole bytes, top row first, leftmost pixel in the top bit, padding
// bits clear. Inverted when the palette says index 0 is the lighter one: the PDF's grey space
// takes 0 as black, and the page must show what the image shows.
std::vector<uint8_t> bilevelRows(const CImage& image) {
    std::vector<uint8_t> rows;
    image::WriteTiffPixels1(image.GetBuffer(), [&rows](const uint8_t* p, size_t n) {
        rows.insert(rows.end(), p, p + n);
        return true;
    });
    const uint8_t* palette = image.GetPalette();
    const auto luminance = [](const uint8_t* rgb) { return 19 * rgb[0] + 38 * rgb[1] + 7 * rgb[2]; };
    if (!palette || luminance(palette) <= luminance(palette + 3)) return rows;
    const size_t w = size_t(image.GetWidth());
    const size_t rowBytes = (w + 7) / 8;
    const auto lastMask = uint8_t(0xFF << (rowBytes * 8 - w));
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i] = uint8_t(~rows[i]);
        if (i % rowBytes == rowBytes - 1) rows[i] &= lastMask;
    }
    return rows;
}

}  // namespace

struct CImageFile::PageData {
    PageFormat format = PageFormat::Gray1;
    std::span<const uint8_t> data;
    std::span<const uint8_t> palette;  // indexed pages: 768 bytes
};

int CImageFile::Fail(const char* text) {
    lastError_ = text;
    return 0;
}

int CImageFile::WritePdf(CImage* image, std::ostream& file, uint8_t jpegFlag) {
    if (!image) return Fail(kPdfDepthError);
    switch (image->GetBitsPerPixel()) {
        case 1: return WritePdfGray1(*image, file);
        case 8: return jpegFlag ? WritePdfGrayJpeg(*image, file) : WritePdfIndexed(*image, file);
        case 24: return jpegFlag ? WritePdfRgbJpeg(*image, file) : WritePdfRgb(*image, file);
        default: return Fail(kPdfDepthError);
    }
}

int CImageFile::WritePdfGray1(CImage& image, std::ostream& file) {
    if (image.GetBitsPerPixel() != 1) return Fail(kPdfDepthError);
    std::vector<uint8_t> rows;
    if (!finish_ && image.GetPixels()) rows = bilevelRows(image);
    return WriteDocumentPart(image, file, PageData{PageFormat::Gray1, rows, {}});
}

int CImageFile::WritePdfRgb(CImage& image, std::ostream& file) {
    if (image.GetBitsPerPixel() != 24) return Fail(kPdfDepthError);
    return WriteDocumentPart(image, file, PageData{PageFormat::Rgb, {image.GetPixels(), image.GetPixelBytes()}, {}});
}

int CImageFile::WritePdfIndexed(CImage& image, std::ostream& file) {
    if (image.GetBitsPerPixel() != 8) return Fail(kPdfDepthError);
    return WriteDocumentPart(image, file,
                             PageData{PageFormat::Indexed,
                                      {image.GetPixels(), image.GetPixelBytes()},
                                      {image.GetPalette(), image.GetPaletteBytes()}});
}

int CImageFile::WritePdfGrayJpeg(CImage& image, std::ostream& file) {
    if (image.GetBitsPerPixel() != 8) return Fail(kPdfDepthError);
    return WriteJpegPage(image, file, false);
}

int CImageFile::WritePdfRgbJpeg(CImage& image, std::ostream& file) {
    if (image.GetBitsPerPixel() != 24) return Fail(kPdfDepthError);
    return WriteJpegPage(image, file, true);
}

int CImageFile::WriteJpegPage(CImage& image, std::ostream& file, bool colour) {
    // Each call uses up the JPEG it was given, whether or not it succeeds.
    std::vector<uint8_t> jpeg = std::move(pageJpeg_);
    pageJpeg_.clear();
    if (!finish_) {
        if (jpeg.empty()) {
            // The grey page's JPEG is made here; the colour page's comes from the caller.
            if (colour) return Fail(kPdfNoJpegError);
            if (MakeJpeg(image, jpeg) != 0) return Fail(kPdfJpegError);
        }
        // The dictionary states the page's size and colour space: the JPEG must agree with it.
        const auto info = platform::codecs::jpeg::ReadHeader(jpeg);
        if (!info || info->width != image.GetWidth() || info->height != image.GetHeight() ||
            info->components != (colour ? 3 : 1))
            return Fail(kPdfJpegMismatchError);
    }
    return WriteDocumentPart(image, file, PageData{colour ? PageFormat::RgbJpeg : PageFormat::GrayJpeg, jpeg, {}});
}

int CImageFile::WriteDocumentPart(CImage& image, std::ostream& file, const PageData& page) {
    const int32_t w = image.GetWidth();
    const int32_t h = image.GetHeight();
    if (w <= 0 || h <= 0) return Fail(kPdfDepthError);
    const bool indexed = page.format == PageFormat::Indexed;
    const Layout layout = indexed ? Layout::Indexed : Layout::FourObjects;

    // Everything is built on a copy of the document state and committed only once written. The
    // bytes before the page's data, the data itself (not copied) and the bytes after it are
    // written in that order; offsets count all three.
    PdfState next = pdf_;
    std::string head, tail;
    std::span<const uint8_t> body;
    uint64_t length = 0, chunkStart = 0;
    const auto put = [&](std::string_view bytes) {
        (body.empty() ? head : tail) += bytes;
        length += bytes.size();
    };
    const auto putData = [&](std::span<const uint8_t> data) {
        body = data;
        length += data.size();
    };
    const auto endChunk = [&] {
        next.table.Record(length - chunkStart);
        chunkStart = length;
    };
    const auto chunk = [&](std::string_view bytes) {
        put(bytes);
        endChunk();
    };

    if (next.newDocument) {
        if (finish_) return Fail(kPdfNoPagesError);
        next.table.Reset();
        next.newDocument = 0;
        next.layout = Layout::None;
        next.firstBox.clear();
        chunk("%PDF-1.2 \r");
        chunk(std::string("1 0 obj\r") + procSetOf(page.format) + "\rendobj\r");
        chunk("2 0 obj\r<<\r/Pages 6 0 R\r/Type /Catalog\r>>\rendobj\r");
        chunk("3 0 obj\r<<\r/Length 4 0 R\r>>\rstream\r\nQ \rendstream\rendobj\r");
        chunk("4 0 obj\r3\rendobj\r");
        chunk("5 0 obj\r<<\r>>\rendobj\r");
    }

    if (!finish_) {
        if (next.layout != Layout::None && next.layout != layout) return Fail(kPdfMixedError);
        const size_t expected = indexed || page.format == PageFormat::Rgb ? size_t(w) * size_t(h) * (indexed ? 1 : 3)
                                : page.format == PageFormat::Gray1        ? (size_t(w) + 7) / 8 * size_t(h)
                                                                          : 0;
        if (page.data.empty() || (expected != 0 && page.data.size() != expected) ||
            (indexed && page.palette.size() != 768))
            return Fail(kPdfDepthError);
        // Room for this page's objects and for the page tree that closes the document.
        const int objects = indexed ? 6 : 4;
        if (!next.table.HasRoom(objects + 1)) return Fail(kPdfFullError);
        const int n = next.table.Page();
        const long long base = indexed ? 6LL * n + 1 : 4LL * n + 3;
        const long long contentObj = base, lengthObj = base + 1, pageObj = base + 2, imageObj = base + 3;
        const std::string pageW = pointsOf(w, image.GetXResolution()), pageH = pointsOf(h, image.GetYResolution());
        const std::string content = "q \r" + pageW + " 0 0 " + pageH + " 0 0 cm \r/im" + num(n) + " Do";
        chunk(num(contentObj) + " 0 obj\r<<\r/Length " + num(lengthObj) + " 0 R\r>>\rstream\r\n" + content +
              "\rendstream\rendobj\r");
        chunk(num(lengthObj) + " 0 obj\r" + num(static_cast<long long>(content.size())) + "\rendobj\r");
        // Pages inherit the tree's box, which is the first page's size; a page of another size has its own.
        const std::string box = pageW + " " + pageH;
        if (next.firstBox.empty()) next.firstBox = box;
        const std::string ownBox = box == next.firstBox ? std::string() : "/MediaBox [ 0 0 " + box + " ]\r";
        chunk(num(pageObj) + " 0 obj\r<<\r/Type /Page\r/Parent 6 0 R\r" + ownBox + "/Resources <<\r/XObject <<\r/im" +
              num(n) + " " + num(imageObj) + " 0 R \r>>\r/ProcSet 1 0 R\r>>\r/Contents [ " + num(contentObj) +
              " 0 R 3 0 R  ]\r>>\rendobj\r");
        put(num(imageObj) + " 0 obj\r<<\r/Type /XObject\r/Subtype /Image\r/Name /im" + num(n) + "\r/Width " + num(w) +
            "\r/Height " + num(h) + formatPieceOf(page.format, n) + num(static_cast<long long>(page.data.size())) +
            "\r>>\rstream\r\n");
        putData(page.data);
        chunk("\rendstream\rendobj\r");
        if (indexed) {
            put(num(6LL * n + 5) + " 0 obj\r<<\r/Length " + num(6LL * n + 6) + " 0 R  \r>>\rstream\r\n");
            put(std::string_view(reinterpret_cast<const char*>(page.palette.data()), page.palette.size()));
            chunk("\rendstream\rendobj\r");
            chunk(num(6LL * n + 6) + " 0 obj\r768\rendobj\r");
        }
        next.layout = layout;
        next.table.SetPage(n + 1);
    } else {
        const int pages = next.table.Page() - 1;
        if (pages < 1) return Fail(kPdfNoPagesError);
        next.table.SetPage(pages);
        const int step = next.layout == Layout::Indexed ? 6 : 4;
        std::string tree = "6 0 obj\r<<\r/Kids [";
        for (int i = 0; i < pages; ++i) tree += num(static_cast<long long>(step) * i + 9) + " 0 R ";
        const std::string box = next.firstBox.empty()
                                    ? pointsOf(w, image.GetXResolution()) + " " + pointsOf(h, image.GetYResolution())
                                    : next.firstBox;
        tree += "]\r/Count " + num(pages) + "\r/Type /Pages\r/MediaBox [ 0 0 " + box + " ]\r>>\rendobj\r";
        chunk(tree);
        // c counts the objects including object 0; the cross-reference table starts at offset c.
        const int c = next.table.Count();
        std::string xref = "xref\r0 " + num(c) + "\r0000000000 65535 f \r";
        for (int k = 1; k < c; ++k) {
            // Object 6 was written last although it is numbered sixth.
            const uint64_t offset = next.table.Offset(k <= 5 ? k : k == 6 ? c - 1 : k - 1);
            if (offset > 9999999999ULL) return Fail(kPdfFullError);
            char entry[32];
            std::snprintf(entry, sizeof entry, "%010" PRIu64 " 00000 n \r", offset);
            xref += entry;
        }
        xref += "trailer\r<<\r/Size " + num(c) + "\r/Root 2 0 R\r/Info 5 0 R\r>>\rstartxref\r" +
                num(static_cast<long long>(next.table.Offset(c))) + "\r%%EOF\r";
        put(xref);
    }

    file.write(head.data(), std::streamsize(head.size()));
    file.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
    file.write(tail.data(), std::streamsize(tail.size()));
    file.flush();
    if (!file) return Fail(kPdfWriteError);
    pdf_ = next;
    return 1;
}

}  // namespace k470::panel
