/*
 * Holds a frame's image chain: the adjusted image is balanced from the scanned one, and the shown
 * image is rendered from the adjusted one. Each step starts from a copy or a separate target, so
 * repeating it does not pile up corrections.
 */
#include "twain_source/views/FilmViewCore.h"

#include <cmath>

#include "twain_source/views/FrameRender.h"

namespace k470::ds {

using image::CImageBuffer;

void FilmViewCore::SetImage(std::unique_ptr<CImageBuffer> balanced) {
    adjusted_ = std::move(balanced);
    shown_ = adjusted_ ? adjusted_->Clone() : nullptr;
    crop_.Clear();
}

bool FilmViewCore::Rebalance(bool negative, bool autoLevel, FilmBalanceCurves& curves, image::FrameGains& gains) {
    if (!scanned_ || !scanned_->GetPixels()) return false;
    // Balancing works on a fresh clone, because the scanned image must stay unbalanced for the
    // next crop.
    adjusted_ = scanned_->Clone();
    const int w = adjusted_->GetWidth(), h = adjusted_->GetHeight();
    image::FilmBalanceParams fb;
    fb.filmFlag = negative ? 1 : 0;
    fb.image = adjusted_.get();
    fb.rect = {0, 0, w, h};
    if (crop_.HasCrop()) {
        const CropFractions c = crop_.fractions();
        fb.rect = {static_cast<int>(std::trunc(w * c.left)), static_cast<int>(std::trunc(h * c.top)),
                   static_cast<int>(std::trunc(w * c.right)), static_cast<int>(std::trunc(h * c.bottom))};
    }
    fb.gains = &gains;
    for (int i = 0; i < 3; ++i) fb.tables[i] = &curves[size_t(i)];
    fb.restretch = autoLevel ? 1 : 0;
    fb.apply = 1;
    image::CImageProcessor().AutoFilmBalance(fb);
    shown_ = adjusted_->Clone();
    return true;
}

void FilmViewCore::Render(const RenderInputs& in, IColorMatcher& matcher) {
    if (!adjusted_) return;
    if (in.simpleMode) {
        shown_ = adjusted_->Clone();
        renderFrameSimple(in, shown_.get(), matcher);
        return;
    }
    // The full pipeline writes into an existing target, so one is created when no image has been
    // shown yet.
    if (!shown_) shown_ = std::make_unique<CImageBuffer>();
    renderFrame(in, adjusted_.get(), shown_.get(), matcher);
}

void FilmViewCore::MirrorImages() {
    image::CImageProcessor ip;
    // All three images change together; otherwise a later Rebalance from the scanned one would
    // bring back the old orientation. The crop is not touched and has to be mirrored separately.
    for (CImageBuffer* img : {shown_.get(), adjusted_.get(), scanned_.get()})
        if (img && img->GetPixels()) ip.Mirror(img);
}

void FilmViewCore::RotateImages(float angle) {
    image::CImageProcessor ip;
    for (CImageBuffer* img : {shown_.get(), adjusted_.get(), scanned_.get()})
        if (img && img->GetPixels()) ip.Rotate(img, angle);
}

bool FilmViewCore::LoadFrameImage(const FrameCache& cache, int index) {
    scanned_ = cache.LoadFrameImage(index);
    // A failed load also drops the derived images, which would belong to another frame. After a
    // successful one they stay as they were until Rebalance or SetImage replaces them.
    if (!scanned_) {
        adjusted_.reset();
        shown_.reset();
    }
    return scanned_ != nullptr;
}

}  // namespace k470::ds
