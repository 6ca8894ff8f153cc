#pragma once
// A tone table for one channel: 256 8-bit entries (depth 8) or 65,536 16-bit entries (depth 16), or
// empty (depth 0). Entry i is the output for sample i; every new table is the identity, and holds no
// entries of its own until it is written.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace k470::image {

// What every table reads until it is first written (read-only data of the module, built at compile
// time): a window holds dozens of tables (film cells, preview curves, the jobs' tables) that most
// sessions never change.
extern const std::array<uint8_t, 256> kIdentityTable8;
extern const std::array<uint16_t, 65536> kIdentityTable16;

class CLookupTable {
public:
    CLookupTable();                    // depth 16 identity
    explicit CLookupTable(int depth);  // 8 or 16 identity, anything else empty
    CLookupTable(const CLookupTable& other);
    CLookupTable& operator=(const CLookupTable& other);
    CLookupTable(CLookupTable&& other) noexcept;
    CLookupTable& operator=(CLookupTable&& other) noexcept;
    virtual ~CLookupTable();

    // Same depth: 1 and nothing changes. Otherwise the table restarts as the identity of the new depth.
    int SetDepth(int depth);
    int GetDepth() const { return depth_; }
    // Raw entries (8-bit at depth 8, 16-bit at depth 16), null when empty. Callers write through the
    // non-const forms, which give the table entries of its own; until then it reads the shared identity.
    void* GetData();
    const void* GetData() const;

    std::span<uint8_t> Data8() { return depth_ == 8 ? (OwnEntries(), std::span<uint8_t>(d8_)) : std::span<uint8_t>(); }
    std::span<const uint8_t> Data8() const {
        return depth_ == 8 ? reading(d8_, kIdentityTable8) : std::span<const uint8_t>();
    }
    std::span<uint16_t> Data16() {
        return depth_ == 16 ? (OwnEntries(), std::span<uint16_t>(d16_)) : std::span<uint16_t>();
    }
    std::span<const uint16_t> Data16() const {
        return depth_ == 16 ? reading(d16_, kIdentityTable16) : std::span<const uint16_t>();
    }
    // Whether the table holds entries of its own (it was written, or handed out for writing).
    bool OwnsEntries() const { return !d8_.empty() || !d16_.empty(); }
    // Whether every entry maps a sample to itself (an empty table changes nothing either).
    bool IsIdentity() const;

private:
    // The table's own entries, or the shared identity while it has none.
    template <typename T, size_t N>
    static std::span<const T> reading(const std::vector<T>& own, const std::array<T, N>& identity) {
        return own.empty() ? std::span<const T>(identity) : std::span<const T>(own);
    }
    void BuildIdentity(int depth);
    void OwnEntries();

    int depth_ = 0;
    std::vector<uint8_t> d8_;
    std::vector<uint16_t> d16_;
};

}  // namespace k470::image
