/*
 * Keeps the settings for the next acquisition and at most one page, which acquire or hold puts in
 * place and the getters, save and brightness code then work on. Both ways in accept only 1-bit,
 * 8-bit and 24-bit pages that have pixels. Brightness takes two calls: adjustBrightness stores a
 * value, and applyPending changes the pixels and clears it.
 */
#include "panel/imaging/ImagingControl.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "panel/imaging/PageFiles.h"

namespace k470::panel::imaging {

ImagingControl::ImagingControl(std::unique_ptr<IAcquirer> acquirer) : acquirer_(std::move(acquirer)) {}
ImagingControl::~ImagingControl() = default;

void ImagingControl::setSourceName(std::string name) { settings_.sourceName = std::move(name); }
void ImagingControl::setAppName(std::string name) { settings_.appName = std::move(name); }

void ImagingControl::setFlag(int id, bool on) {
    flags_[id] = on;
    if (id == kIdShowSourceUi) settings_.showSourceUi = on;
}

bool ImagingControl::flag(int id) const {
    const auto it = flags_.find(id);
    return it != flags_.end() && it->second;
}

short ImagingControl::acquire(void* parentWindow) {
    page_.reset();
    if (!acquirer_) throw ImagingError("The imaging control has no acquirer.");
    // The parent window goes into a copy, so settings_ does not keep the handle after the call.
    AcquireSettings s = settings_;
    s.parent = parentWindow;
    std::unique_ptr<image::CImageBuffer> page;
    const short rc = acquirer_->acquire(s, &page);
    if (rc != kAcquired) return rc;
    // kAcquired alone is not enough: a missing page, one without pixels or one of another depth
    // becomes kTransferFailed.
    const int depth = page ? page->GetFormat() : 0;
    if (!page || !page->GetPixels() ||
        (depth != image::kFormat1 && depth != image::kFormat8 && depth != image::kFormat24))
        return kTransferFailed;
    page_ = std::move(page);
    return kAcquired;
}

void ImagingControl::hold(std::unique_ptr<image::CImageBuffer> page) {
    const int depth = page ? page->GetFormat() : 0;
    // The check comes before the move, so a rejected page leaves the earlier one held, unlike in
    // acquire.
    if (!page || !page->GetPixels() ||
        (depth != image::kFormat1 && depth != image::kFormat8 && depth != image::kFormat24))
        throw ImagingError("The control holds 1-bit, 8-bit grey and 24-bit pages only.");
    page_ = std::move(page);
}

short ImagingControl::bitsPerPixel() const { return page_ ? short(page_->GetFormat()) : 0; }
float ImagingControl::width() const { return page_ ? float(page_->GetWidth()) : 0.0f; }
float ImagingControl::height() const { return page_ ? float(page_->GetHeight()) : 0.0f; }
short ImagingControl::xResolution() const { return page_ ? short(page_->GetXResolution()) : 0; }
short ImagingControl::yResolution() const { return page_ ? short(page_->GetYResolution()) : 0; }

short ImagingControl::save(const std::filesystem::path& path, short format, short bits, short quality, short,
                           std::string* error) {
    if (!page_) throw ImagingError("There is no image to save.");
    return SavePage(*page_, path, format, bits, quality, error);
}

short ImagingControl::adjustBrightness(short value) {
    // A second call replaces the first: 200 and then 300 applies 300. The value also outlasts a
    // new acquisition until applyPending runs.
    pendingBrightness_ = short(std::clamp<int>(value, -1000, 1000));
    return 0;
}

short ImagingControl::applyPending() {
    if (page_ && pendingBrightness_ != 0) ApplyBrightness(*page_, pendingBrightness_);
    pendingBrightness_ = 0;
    return 0;
}

void ApplyBrightness(image::CImageBuffer& page, int value) {
    const int format = page.GetFormat();
    if ((format != image::kFormat8 && format != image::kFormat24) || !page.GetPixels()) return;
    // A value of 100 gives 25.5, rounded to 26, so a sample of 240 would reach 266 and stops at
    // 255. Applying -100 afterwards gives 229, not 240: clamped detail is lost.
    const int offset = int(std::lround(value * 255.0 / 1000.0));
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) table[size_t(v)] = uint8_t(std::clamp(v + offset, 0, 255));
    uint8_t* p = page.GetPixels();
    for (size_t i = 0, n = page.GetPixelBytes(); i < n; ++i) p[i] = table[p[i]];
}

}  // namespace k470::panel::imaging
