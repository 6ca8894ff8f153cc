#pragma once
// An acquirer for tests: hands out a copy of a fixture page, answers a result code, or throws.

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "panel/imaging/IAcquirer.h"

namespace k470::panel::imaging {

class FakeAcquirer : public IAcquirer {
public:
    // Each acquisition hands out a copy of the page.
    explicit FakeAcquirer(std::shared_ptr<const image::CImageBuffer> page) : page_(std::move(page)) {}
    // Each acquisition answers the code (no page).
    explicit FakeAcquirer(short result) : result_(result) {}
    // Each acquisition throws this text.
    static std::unique_ptr<FakeAcquirer> throwing(std::string text);

    short acquire(const AcquireSettings& settings, std::unique_ptr<image::CImageBuffer>* page) override;

    const std::vector<AcquireSettings>& calls() const { return calls_; }

private:
    FakeAcquirer() = default;
    std::shared_ptr<const image::CImageBuffer> page_;
    short result_ = kAcquired;
    std::string throwText_;
    std::vector<AcquireSettings> calls_;
};

}  // namespace k470::panel::imaging
