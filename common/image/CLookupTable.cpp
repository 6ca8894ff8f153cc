/*
 * Keeps a tone table as a depth plus one vector per sample width, and leaves both vectors empty
 * while the table is still the identity. Const reads then fall back on the shared arrays defined
 * here, while non-const access first copies the matching array into the table through OwnEntries.
 * A pointer already handed out does not survive a change of depth or a move into the table,
 * because both replace the vectors.
 */
#include "common/image/CLookupTable.h"

#include <algorithm>

namespace k470::image {

namespace {

template <typename T, size_t N>
constexpr std::array<T, N> identityTable() {
    std::array<T, N> t{};
    for (size_t i = 0; i < N; ++i) t[i] = T(i);
    return t;
}

}  // namespace

// constinit rules out run-time initialisation, so tables built by other files' static constructors
// can already read these arrays.
constinit const std::array<uint8_t, 256> kIdentityTable8 = identityTable<uint8_t, 256>();
constinit const std::array<uint16_t, 65536> kIdentityTable16 = identityTable<uint16_t, 65536>();

CLookupTable::CLookupTable() { BuildIdentity(16); }
CLookupTable::CLookupTable(int depth) { BuildIdentity(depth); }
CLookupTable::CLookupTable(const CLookupTable& other) = default;
CLookupTable::CLookupTable(CLookupTable&& other) noexcept
    : depth_(other.depth_), d8_(std::move(other.d8_)), d16_(std::move(other.d16_)) {
    // Depth 0 marks the source empty; with its old depth and no entries it would read as a full
    // identity table.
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
    depth_ = depth == 8 || depth == 16 ? depth : 0;
}

void CLookupTable::OwnEntries() {
    // Only an empty vector is filled, so entries already written survive repeated calls.
    if (depth_ == 8 && d8_.empty()) d8_.assign(kIdentityTable8.begin(), kIdentityTable8.end());
    if (depth_ == 16 && d16_.empty()) d16_.assign(kIdentityTable16.begin(), kIdentityTable16.end());
}

bool CLookupTable::IsIdentity() const {
    // A table that owns entries may still be the identity, so they are compared one by one.
    if (depth_ == 8 && !d8_.empty()) return std::equal(d8_.begin(), d8_.end(), kIdentityTable8.begin());
    if (depth_ == 16 && !d16_.empty()) return std::equal(d16_.begin(), d16_.end(), kIdentityTable16.begin());
    return true;
}

int CLookupTable::SetDepth(int depth) {
    if (depth == depth_) return 1;
    BuildIdentity(depth);
    return 1;
}

void* CLookupTable::GetData() {
    OwnEntries();
    if (depth_ == 8) return d8_.data();
    if (depth_ == 16) return d16_.data();
    return nullptr;
}

const void* CLookupTable::GetData() const {
    if (depth_ == 8) return Data8().data();
    if (depth_ == 16) return Data16().data();
    return nullptr;
}

}  // namespace k470::image
