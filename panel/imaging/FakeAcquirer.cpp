/*
 * Plays back one scripted outcome, a throw, a code or a cloned page, after logging the settings of
 * the call.
 */
#include "panel/imaging/FakeAcquirer.h"

namespace k470::panel::imaging {

std::unique_ptr<FakeAcquirer> FakeAcquirer::throwing(std::string text) {
    std::unique_ptr<FakeAcquirer> fake(new FakeAcquirer());
    fake->throwText_ = std::move(text);
    return fake;
}

short FakeAcquirer::acquire(const AcquireSettings& settings, std::unique_ptr<image::CImageBuffer>* page) {
    calls_.push_back(settings);
    if (!throwText_.empty()) throw std::runtime_error(throwText_);
    // With neither page nor failure code it answers kTransferFailed, since kAcquired promises a
    // page.
    if (!page_) return result_ == kAcquired ? short(kTransferFailed) : result_;
    *page = page_->Clone();
    return kAcquired;
}

}  // namespace k470::panel::imaging
