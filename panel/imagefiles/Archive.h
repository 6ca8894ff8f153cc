#pragma once
// The archive the panel's image objects are stored in: plain little-endian fields one after the
// other, no class records. A loading archive checks every read against what is left, so a short or
// damaged archive gives an error instead of a read past its end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace k470::panel {

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CArchive {
public:
    // A storing archive that collects the bytes written.
    CArchive();
    // A loading archive over bytes the caller keeps alive.
    explicit CArchive(std::span<const uint8_t> data);

    bool IsStoring() const { return storing_; }
    bool IsLoading() const { return !storing_; }
    const std::vector<uint8_t>& Data() const { return out_; }
    size_t Remaining() const { return in_.size() - pos_; }

    void WriteI32(int32_t v);
    void WriteU16(uint16_t v);
    void WriteF64(double v);
    void WriteBytes(const uint8_t* p, size_t n);

    int32_t ReadI32();
    uint16_t ReadU16();
    double ReadF64();
    void ReadBytes(uint8_t* p, size_t n);

private:
    const uint8_t* Take(size_t n);

    bool storing_;
    std::vector<uint8_t> out_;
    std::span<const uint8_t> in_;
    size_t pos_ = 0;
};

}  // namespace k470::panel
