/*
 * Stores film images as TIFF files and reads them back, passing failure reasons up as text.
 * FrameCache adds the per-cell file names and logs the failures, so its callers only see false or
 * null.
 */
#include "twain_source/views/FrameCache.h"

#include <system_error>

#include "common/archive/CArchive.h"
#include "common/image/CImageFileCodec.h"
#include "common/image/TiffWriter.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {

bool WriteFilmTiff(const image::CImageBuffer& img, const std::filesystem::path& path, std::string* error) {
    std::string why;
    const std::vector<uint8_t> bytes = image::EncodeTiff(img, &why);
    // An empty result is the encoder's failure sign; the fallback text covers a failure that gave
    // no reason.
    if (bytes.empty()) {
        if (error) *error = why.empty() ? "the image has no TIFF layout" : why;
        return false;
    }
    why = archive::WriteArchiveFile(path, bytes);
    // Here an empty string means success, and any text is the reason for the failure.
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    return true;
}

std::unique_ptr<image::CImageBuffer> ReadFilmTiff(const std::filesystem::path& path, std::string* error) {
    // With the error code, an unreadable path counts as no file instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (error) *error = "no file " + path.string();
        return nullptr;
    }
    auto img = std::make_unique<image::CImageBuffer>();
    image::CImageFileCodec codec;
    if (codec.ReadTiff(path, img.get()) != 0 || !img->GetPixels()) {
        if (error) *error = path.string() + ": " + codec.GetLastError();
        return nullptr;
    }
    return img;
}

std::filesystem::path FrameCache::FramePath(int index) const {
    return dir_ / ("FilmImage" + std::to_string(index) + ".tif");
}

bool FrameCache::SaveFrameImage(int index, const image::CImageBuffer* scanned) const {
    if (!scanned || !scanned->GetPixels()) return false;
    std::string why;
    if (WriteFilmTiff(*scanned, FramePath(index), &why)) return true;
    DsLog("film frame " + std::to_string(index) + " not cached: " + why);
    return false;
}

std::unique_ptr<image::CImageBuffer> FrameCache::LoadFrameImage(int index) const {
    std::string why;
    auto img = ReadFilmTiff(FramePath(index), &why);
    // A missing file is an ordinary empty cache and is not logged; only a file that exists but
    // could not be read is.
    if (!img && std::filesystem::exists(FramePath(index))) DsLog("film frame cache refused: " + why);
    return img;
}

}  // namespace k470::ds
