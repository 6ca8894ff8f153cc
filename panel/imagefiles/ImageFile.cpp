#include "panel/imagefiles/ImageFile.h"

#include "common/image/BmpCodec.h"
#include "common/image/ByteOrder.h"
#include "common/image/ImageFileLimits.h"
#include "platform/codecs/JpegCodec.h"
#include "platform/filemap/FileReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace k470::panel {

CImageFile::CImageFile() { pdf_.table.Reset(); }

CImageFile::~CImageFile() = default;

int CImageFile::DetectFileType(std::span<const uint8_t> head, std::string_view fileName, uint16_t& type) {
    if (head.size() >= 2) {
        const uint16_t magic = image::getU16(head.data());
        if (magic == 0x4949 || magic == 0x4D4D) {
            type = kFileTypeTiff;
            return 0;
        }
        if (magic == 0x4D42) {
            type = kFileTypeBmp;
            return 0;
        }
    }
    if (head.size() >= 3 && std::memcmp(head.data(), "GIF", 3) == 0) {
        type = kFileTypeGif;
        return 0;
    }
    if (fileName.size() >= 3) {
        std::string ext(fileName.substr(fileName.size() - 3));
        for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (ext == "JPG") {
            type = kFileTypeJpeg;
            return 0;
        }
    }
    return 1;
}

int CImageFile::DetectFileType(const std::filesystem::path& file, uint16_t& type) {
    // Through the file layer: a pipe or a device under the name is refused, never waited on.
    platform::FileReader in;
    if (!in.Open(file)) return 1;
    uint8_t head[3] = {};
    const size_t got = size_t(std::min<uint64_t>(in.Size(), sizeof head));
    if (!in.ReadAt(0, head, got)) return 1;
    return DetectFileType(std::span<const uint8_t>(head, got), file.filename().string(), type);
}

int CImageFile::ReadBmp(const std::filesystem::path& file, std::unique_ptr<CImage>& image) {
    std::vector<uint8_t> bytes;
    if (!image::ReadImageFile(file, bytes, nullptr)) {
        lastError_ = kBmpFormatError;
        return 1;
    }
    return ReadBmp(bytes, image);
}

int CImageFile::ReadBmp(std::span<const uint8_t> f, std::unique_ptr<CImage>& image) {
    // The shared decoder checks every size and offset against the file and fills the 256-entry
    // palette from the file's table (entries it does not have stay black). Its resolution is in
    // dots per inch, as the image's resolution is everywhere else.
    auto decoded = image::DecodeBmp(f);
    if (!decoded) {
        lastError_ = kBmpFormatError;
        return 1;
    }
    auto out = std::make_unique<CImage>(std::move(decoded));
    if (out->GetBitsPerPixel() == 8 && !keepPalette_) {
        // Indices replaced by their colours: a 24-bit image.
        auto rgb = std::make_unique<CImage>();
        rgb->Create(3, 8, out->GetWidth(), out->GetHeight(), out->GetXResolution(), out->GetYResolution());
        const uint8_t* palette = out->GetPalette();
        const uint8_t* src = out->GetPixels();
        uint8_t* dst = rgb->GetPixels();
        for (size_t i = 0; i < out->GetPixelBytes(); ++i) std::memcpy(dst + i * 3, palette + size_t(src[i]) * 3, 3);
        out = std::move(rgb);
    }
    image = std::move(out);
    return 0;
}

int CImageFile::MakeJpeg(const CImage& image, std::vector<uint8_t>& jpeg) {
    const int bpp = image.GetBitsPerPixel();
    if ((bpp != 8 && bpp != 24) || !image.GetPixels()) return 1;
    const size_t w = size_t(image.GetWidth());
    const uint8_t* pixels = image.GetPixels();
    platform::codecs::jpeg::RowSource rows;
    uint8_t grey[256];
    if (bpp == 8) {
        // Indices go through the palette unless it is the plain grey ramp, so a paletted page
        // keeps its tones; colours become their luminance.
        const uint8_t* palette = image.GetPalette();
        for (int i = 0; i < 256; ++i) {
            const uint8_t* rgb = palette + i * 3;
            grey[i] = uint8_t((19 * rgb[0] + 38 * rgb[1] + 7 * rgb[2]) / 64);
        }
        rows = [&](int y, uint8_t* row) {
            const uint8_t* src = pixels + size_t(y) * w;
            for (size_t x = 0; x < w; ++x) row[x] = grey[src[x]];
        };
    } else {
        rows = [&](int y, uint8_t* row) { std::memcpy(row, pixels + size_t(y) * w * 3, w * 3); };
    }
    std::string error;
    namespace codec = platform::codecs::jpeg;
    if (!codec::Encode(image.GetWidth(), image.GetHeight(), bpp == 8 ? 1 : 3, codec::kDefaultQuality, rows, jpeg,
                       error))
        return 1;
    return 0;
}

}  // namespace k470::panel
