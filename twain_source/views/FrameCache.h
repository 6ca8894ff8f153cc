#pragma once
// The film images kept beside the data source from one use to the next: each cell's scanned frame
// (FilmImage<i>.tif) and the unadjusted film strip (FilmPreview.tif). A write goes through a
// temporary renamed over the file, so a failed write keeps the file that was there; a read answers
// an image only when the whole TIFF decoded.

#include <filesystem>
#include <memory>
#include <string>

#include "common/image/CImageBuffer.h"

namespace k470::ds {

// Writes the image as TIFF through a temporary; false (and why in *error) when nothing changed.
bool WriteFilmTiff(const image::CImageBuffer& img, const std::filesystem::path& path, std::string* error = nullptr);
// The image of a TIFF file, or null when the file is missing or not a readable TIFF (why in *error).
std::unique_ptr<image::CImageBuffer> ReadFilmTiff(const std::filesystem::path& path, std::string* error = nullptr);

class FrameCache {
public:
    explicit FrameCache(std::filesystem::path moduleDir) : dir_(std::move(moduleDir)) {}

    std::filesystem::path FramePath(int index) const;
    std::filesystem::path FilmPreviewPath() const { return dir_ / "FilmPreview.tif"; }

    // Writes cell i's scanned image; a null image writes nothing. Failures stay silent to the user
    // but are logged and answered false.
    bool SaveFrameImage(int index, const image::CImageBuffer* scanned) const;
    std::unique_ptr<image::CImageBuffer> LoadFrameImage(int index) const;

private:
    std::filesystem::path dir_;
};

}  // namespace k470::ds
