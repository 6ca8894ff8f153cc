#pragma once
// The preview images of the scan window: a source image (the preview as scanned) and a display image
// (the same after the adjustments) for each document size, a pair for the film strip, and the flag
// that says a preview exists. The film images are made white on first use.

#include <array>
#include <memory>

#include "common/image/CImageBuffer.h"
#include "twain_source/views/ShellPorts.h"

namespace k470::ds {

class PreviewStore final : public IPreviewStore {
public:
    PreviewStore();

    // The page images by document size (0 A4, 1 B5, 2 Letter; other indexes are held to that range),
    // or the film strip's whatever the index when filmStripView is set.
    image::CImageBuffer* GetDisplayImage(int docSize, bool filmStripView) override;
    image::CImageBuffer* GetSourceImage(int docSize, bool filmStripView) override;

    // Both film images become copies of `img`. The copies are made before anything is released, so
    // `img` may be one of the store's own images; when a copy is refused the old images stay and the
    // answer is false.
    bool SetFilmImages(const image::CImageBuffer& img) override;
    void FillFilmImagesWhite() override;

    void SetPreviewAvailable(int on) override { available_ = on ? 1 : 0; }
    int IsPreviewAvailable() const override { return available_; }
    void ClearPreviewFlag() override { available_ = 0; }
    // Two spare slots that nothing fills.
    image::CImageBuffer* GetExtraImageA() const { return nullptr; }
    image::CImageBuffer* GetExtraImageB() const { return nullptr; }

    static int ClampDocSize(int i) { return i < 0 ? 0 : i > 2 ? 2 : i; }

private:
    void ensureFilm();

    std::array<image::CImageBuffer, 3> display_;
    std::array<image::CImageBuffer, 3> source_;
    std::unique_ptr<image::CImageBuffer> filmDisplay_, filmSource_;
    int available_ = 0;
};

}  // namespace k470::ds
