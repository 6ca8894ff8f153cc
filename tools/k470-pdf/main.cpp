// k470-pdf OUT.pdf IN...: one PDF page per input image (BMP, TIFF or JPEG), written through the
// panel's PDF writer exactly as the Scan-to-File dialog writes it. Bilevel pages go in as raw
// bits, grey and colour pages as JPEG (a JPEG input is embedded as it is). 16- and 48-bit images
// keep their high bytes. The document is written beside OUT and put in its place only when complete,
// so a failure (exit code 1) leaves whatever OUT was untouched; OUT may not be one of the inputs.

#include "common/image/CImageBuffer.h"
#include "common/image/CImageFileCodec.h"
#include "common/image/ImageFileLimits.h"
#include "panel/imagefiles/ImageFile.h"
#include "platform/codecs/JpegCodec.h"
#include "platform/paths/PendingFile.h"
#include "platform/process/RunGuarded.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace {

using k470::panel::CImage;
using k470::panel::CImageFile;

struct Page {
    std::unique_ptr<CImage> image;
    std::vector<uint8_t> jpeg;  // the page's JPEG when it is not made from the pixels here
};

std::vector<uint8_t> readAll(const std::filesystem::path& file) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!k470::image::ReadImageFile(file, bytes, &why)) throw std::runtime_error("can not read the file: " + why);
    return bytes;
}

// A decoded TIFF as a page: 16- and 48-bit samples keep their high bytes.
std::unique_ptr<CImage> pageFromBuffer(const k470::image::CImageBuffer& decoded) {
    const int format = decoded.GetFormat();
    auto page = std::make_unique<CImage>();
    const int w = decoded.GetWidth();
    const int h = decoded.GetHeight();
    const uint16_t channels = decoded.GetChannels();
    const uint16_t bits = format == 16 || format == 48 ? 8 : decoded.GetBitsPerChannel();
    page->Create(channels, bits, w, h, decoded.GetXResolution(), decoded.GetYResolution());
    if (format == 16 || format == 48) {
        decoded.ConvertForDisplay(decoded.GetPixels(), {0, 0, w, h}, page->GetPixels(), size_t(w) * channels);
    } else {
        std::memcpy(page->GetPixels(), decoded.GetPixels(), page->GetPixelBytes());
        if (page->GetPalette() && decoded.GetPalette())
            std::memcpy(page->GetPalette(), decoded.GetPalette(), page->GetPaletteBytes());
    }
    return page;
}

Page readPage(CImageFile& imageFile, const std::filesystem::path& input) {
    std::error_code ec;
    if (!std::filesystem::exists(input, ec)) throw std::runtime_error("the file does not exist");
    uint16_t type = 0;
    if (imageFile.DetectFileType(input, type) != 0) throw std::runtime_error("not a BMP, TIFF or JPEG image");
    Page page;
    switch (type) {
        case k470::panel::kFileTypeBmp:
            if (imageFile.ReadBmp(input, page.image) != 0) throw std::runtime_error(imageFile.GetLastError());
            break;
        case k470::panel::kFileTypeTiff: {
            k470::image::CImageFileCodec codec;
            k470::image::CImageBuffer decoded;
            if (codec.ReadTiff(input, &decoded) != 0) throw std::runtime_error(codec.GetLastError());
            page.image = pageFromBuffer(decoded);
            break;
        }
        case k470::panel::kFileTypeJpeg: {
            page.jpeg = readAll(input);
            const auto info = k470::platform::codecs::jpeg::ReadHeader(page.jpeg);
            if (!info || (info->components != 1 && info->components != 3))
                throw std::runtime_error("not a grey or RGB JPEG");
            // The JPEG goes in as it is; the image only carries its size and kind.
            page.image = std::make_unique<CImage>();
            page.image->Create(uint16_t(info->components), 8, info->width, info->height, 72, 72);
            break;
        }
        default: throw std::runtime_error("not a BMP, TIFF or JPEG image");
    }
    const int bpp = page.image->GetBitsPerPixel();
    if (bpp != 1 && bpp != 8 && bpp != 24)
        throw std::runtime_error(std::to_string(bpp) + "-bit images can not be written to PDF");
    if (bpp == 24 && page.jpeg.empty() && imageFile.MakeJpeg(*page.image, page.jpeg) != 0)
        throw std::runtime_error(k470::panel::kPdfJpegError);
    return page;
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: k470-pdf OUT.pdf IN...\n";
        return 2;
    }
    const std::filesystem::path output = argv[1];
    for (int i = 2; i < argc; ++i)
        if (k470::platform::paths::sameFile(output, argv[i])) {
            std::cerr << "k470-pdf: " << output.string() << ": the output can not be one of the inputs\n";
            return 2;
        }
    k470::platform::paths::PendingFile pending(output);
    std::ofstream out;
    if (pending.ok()) out.open(pending.path(), std::ios::binary | std::ios::trunc);
    if (!pending.ok() || !out) {
        std::cerr << "k470-pdf: " << output.string() << ": can not create the file"
                  << (pending.error().empty() ? "" : " (" + pending.error() + ")") << "\n";
        return 1;
    }
    CImageFile pdf;
    pdf.SetPdfStart(1);
    pdf.SetPdfFinish(0);
    std::unique_ptr<CImage> last;
    std::string failure;
    for (int i = 2; i < argc && failure.empty(); ++i) {
        try {
            Page page = readPage(pdf, argv[i]);
            if (!page.jpeg.empty()) pdf.SetPageJpeg(std::move(page.jpeg));
            if (pdf.WritePdf(page.image.get(), out, 1) != 1) throw std::runtime_error(pdf.GetLastError());
            last = std::move(page.image);
        } catch (const std::exception& e) {
            // A stream that failed is the document's fault (a full disk), not the page's.
            failure = (out ? std::string(argv[i]) : output.string()) + ": " + e.what();
        }
    }
    if (failure.empty()) {
        pdf.SetPdfFinish(1);
        if (pdf.WritePdf(last.get(), out, 1) != 1) failure = output.string() + ": " + pdf.GetLastError();
    }
    out.close();
    if (failure.empty() && !out) failure = output.string() + ": " + k470::panel::kPdfWriteError;
    if (failure.empty() && !pending.commit()) failure = pending.error();
    if (!failure.empty()) {
        std::cerr << "k470-pdf: " << failure << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string named = argc > 1 ? argv[1] : "";
    return k470::platform::runGuarded("k470-pdf", named, [&] { return run(argc, argv); });
}
