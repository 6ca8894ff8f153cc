#include "common/image/CLookupTable.h"

#include <numeric>

namespace k470::image {

CLookupTable::CLookupTable() { BuildIdentity(16); }
CLookupTable::CLookupTable(int depth) { BuildIdentity(depth); }
CLookupTable::CLookupTable(const CLookupTable& other) = default;
CLookupTable::CLookupTable(CLookupTable&& other) noexcept
    : depth_(other.depth_), d8_(std::move(other.d8_)), d16_(std::move(other.d16_)) {
    other.depth_ = 0;
    other.d8_.clear();
    other.d16_.clear();
}
CLookupTable& CLookupTable::operator=(const CLookupTable& other) {
    if (this != &other) {
        depth_ = other.depth_;
        d8_ = other.d8_;
        d16_ = other.d16_;
    }
    return *this;
}
CLookupTable& CLookupTable::operator=(CLookupTable&& other) noexcept {
    if (this != &other) {
        depth_ = other.depth_;
        d8_ = std::move(other.d8_);
        d16_ = std::move(other.d16_);
        other.depth_ = 0;
        other.d8_.clear();
        other.d16_.clear();
    }
    return *this;
}
CLookupTable::~CLookupTable() = default;

void CLookupTable::BuildIdentity(int depth) {
    d8_.clear();
    d16_.clear();
    d8_.shrink_to_fit();
    d16_.shrink_to_fit();
    depth_ = 0;
    if (depth == 8) {
        d8_.resize(256);
        std::iota(d8_.begin(), d8_.end(), uint8_t(0));
        depth_ = 8;
    } else if (depth == 16) {
        d16_.resize(65536);
        std::iota(d16_.begin(), d16_.end(), uint16_t(0));
        depth_ = 16;
    }
}

int CLookupTable::SetDepth(int depth) {
    if (depth == depth_) return 1;
    BuildIdentity(depth);
    return 1;
}

void* CLookupTable::GetData() {
    if (depth_ == 8) return d8_.data();
    if (depth_ == 16) return d16_.data();
    return nullptr;
}

const void* CLookupTable::GetData() const { return const_cast<CLookupTable*>(this)->GetData(); }

}  // namespace k470::image
