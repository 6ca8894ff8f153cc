#pragma once
// The film view of a frame cell without its widget: the frame's three images (as scanned, balanced,
// shown), its crop, the film balance over the crop and the rendering of the shown image. Every image
// operation is a no-op on a missing image, so a cell without a frame can be turned, mirrored, drawn
// or rendered safely.

#include <array>
#include <memory>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "common/image/CLookupTable.h"
#include "twain_source/views/FilmCropModel.h"
#include "twain_source/views/FrameCache.h"
#include "twain_source/views/IColorMatcher.h"
#include "twain_source/views/PreviewRenderer.h"

namespace k470::ds {

// A frame's red, green and blue film balance curves (16-bit).
using FilmBalanceCurves = std::array<image::CLookupTable, 3>;

class FilmViewCore {
public:
    image::CImageBuffer* scanned() const { return scanned_.get(); }
    image::CImageBuffer* adjusted() const { return adjusted_.get(); }
    image::CImageBuffer* shown() const { return shown_.get(); }
    // The frame as scanned (a copy is kept; the cache writes this one).
    void SetOriginalImage(const image::CImageBuffer* img) { scanned_ = img ? img->Clone() : nullptr; }
    // A new balanced frame: it is the adjusted image, the shown one starts as its copy, and any crop
    // goes (the balance was made over the whole frame).
    void SetImage(std::unique_ptr<image::CImageBuffer> balanced);
    void SetAdjustedImage(std::unique_ptr<image::CImageBuffer> img) { adjusted_ = std::move(img); }
    void SetShownImage(std::unique_ptr<image::CImageBuffer> img) { shown_ = std::move(img); }

    FilmCropModel& crop() { return crop_; }
    const FilmCropModel& crop() const { return crop_; }

    // The adjusted image balanced anew from the scanned one over the crop (or the whole frame); the
    // shown one becomes its copy. False without a scanned image.
    bool Rebalance(bool negative, bool autoLevel, FilmBalanceCurves& curves, image::FrameGains& gains);
    // The shown image from the adjusted one: the panels' pipeline, or the simple-mode treatment.
    void Render(const RenderInputs& in, IColorMatcher& matcher);

    void MirrorImages();
    // 90 turns clockwise, 180 half; every image present turns.
    void RotateImages(float angle);

    bool SaveFrameImage(const FrameCache& cache, int index) const {
        return cache.SaveFrameImage(index, scanned_.get());
    }
    // The scanned image from the cache; false (and no image) when the file is missing or unreadable.
    bool LoadFrameImage(const FrameCache& cache, int index);

private:
    std::unique_ptr<image::CImageBuffer> scanned_, adjusted_, shown_;
    FilmCropModel crop_;
};

}  // namespace k470::ds
