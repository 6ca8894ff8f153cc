#pragma once
// A tone table for one channel: 256 8-bit entries (depth 8) or 65,536 16-bit entries (depth 16), or
// empty (depth 0). Entry i is the output for sample i; every new table is the identity.

#include <cstdint>
#include <span>
#include <vector>

namespace k470::image {

class CLookupTable {
public:
    CLookupTable();                 // depth 16 identity
    explicit CLookupTable(int depth);  // 8 or 16 identity, anything else empty
    CLookupTable(const CLookupTable& other);
    CLookupTable& operator=(const CLookupTable& other);
    CLookupTable(CLookupTable&& other) noexcept;
    CLookupTable& operator=(CLookupTable&& other) noexcept;
    virtual ~CLookupTable();

    // Same depth: 1 and nothing changes. Otherwise the table restarts as the identity of the new depth.
    int SetDepth(int depth);
    int GetDepth() const { return depth_; }
    // Raw entries (8-bit at depth 8, 16-bit at depth 16), null when empty. Callers write through it.
    void* GetData();
    const void* GetData() const;

    std::span<uint8_t> Data8() { return depth_ == 8 ? std::span<uint8_t>(d8_) : std::span<uint8_t>(); }
    std::span<const uint8_t> Data8() const { return depth_ == 8 ? std::span<const uint8_t>(d8_) : std::span<const uint8_t>(); }
    std::span<uint16_t> Data16() { return depth_ == 16 ? std::span<uint16_t>(d16_) : std::span<uint16_t>(); }
    std::span<const uint16_t> Data16() const { return depth_ == 16 ? std::span<const uint16_t>(d16_) : std::span<const uint16_t>(); }

private:
    void BuildIdentity(int depth);

    int depth_ = 0;
    std::vector<uint8_t> d8_;
    std::vector<uint16_t> d16_;
};

}  // namespace k470::image
