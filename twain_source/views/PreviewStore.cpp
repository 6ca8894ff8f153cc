/*
 * Owns the preview images and hands out plain pointers to them. The page pairs are created at
 * construction, while the film pair waits until a film getter or the white fill first needs it.
 * SetFilmImages replaces the film buffers, so film pointers taken before it must be fetched again.
 */
#include "twain_source/views/PreviewStore.h"

#include <cstring>

namespace k470::ds {

namespace {

constexpr int kPageSizes[3][2] = {{424, 584}, {356, 504}, {424, 548}};  // 50 dpi: A4, B5, Letter

// Bytes without row padding: a new film image gives 3 * 16 / 8 * 600 * 2400 = 8,640,000. The
// size_t casts keep the product from being computed in int.
size_t byteCount(const image::CImageBuffer& b) {
    return size_t(b.GetChannels()) * b.GetBitsPerChannel() / 8 * size_t(b.GetWidth()) * size_t(b.GetHeight());
}

}  // namespace

PreviewStore::PreviewStore() {
    for (int i = 0; i < 3; ++i) {
        display_[i].Create(3, 8, kPageSizes[i][0], kPageSizes[i][1], 50, 50);
        source_[i].Create(3, 8, kPageSizes[i][0], kPageSizes[i][1], 50, 50);
    }
}

void PreviewStore::ensureFilm() {
    if (filmDisplay_ && filmSource_) return;
    auto make = [] {
        auto b = std::make_unique<image::CImageBuffer>();
        b->Create(3, 16, 600, 2400, 400, 400);
        if (b->GetPixels()) std::memset(b->GetPixels(), 0xFF, byteCount(*b));
        return b;
    };
    if (!filmDisplay_) filmDisplay_ = make();
    if (!filmSource_) filmSource_ = make();
}

image::CImageBuffer* PreviewStore::GetDisplayImage(int docSize, bool filmStripView) {
    if (filmStripView) {
        ensureFilm();
        return filmDisplay_.get();
    }
    return &display_[static_cast<size_t>(ClampDocSize(docSize))];
}

image::CImageBuffer* PreviewStore::GetSourceImage(int docSize, bool filmStripView) {
    if (filmStripView) {
        ensureFilm();
        return filmSource_.get();
    }
    return &source_[static_cast<size_t>(ClampDocSize(docSize))];
}

bool PreviewStore::SetFilmImages(const image::CImageBuffer& img) {
    auto display = img.Clone();
    auto source = img.Clone();
    if (!display || !source) return false;
    filmDisplay_ = std::move(display);
    filmSource_ = std::move(source);
    return true;
}

void PreviewStore::FillFilmImagesWhite() {
    ensureFilm();
    // The size comes from each buffer itself, as SetFilmImages may have brought in another layout.
    for (auto* b : {filmDisplay_.get(), filmSource_.get()})
        if (b->GetPixels()) std::memset(b->GetPixels(), 0xFF, byteCount(*b));
}

}  // namespace k470::ds
