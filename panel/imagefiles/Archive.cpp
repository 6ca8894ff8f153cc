/*
 * Turns numbers and byte blocks into little-endian bytes and back. Writers append to out_; readers
 * all go through Take, which checks the request and advances pos_. Fields carry no tags, so they
 * must be read in the order and widths they were written.
 */
#include "panel/imagefiles/Archive.h"

#include "common/image/ByteOrder.h"

#include <bit>
#include <cstring>

namespace k470::panel {

CArchive::CArchive() : storing_(true) {}

CArchive::CArchive(std::span<const uint8_t> data) : storing_(false), in_(data) {}

void CArchive::WriteI32(int32_t v) { image::LeWriter(out_).u32(uint32_t(v)); }

void CArchive::WriteU16(uint16_t v) { image::LeWriter(out_).u16(v); }

void CArchive::WriteF64(double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    image::LeWriter w(out_);
    w.u32(uint32_t(bits));
    w.u32(uint32_t(bits >> 32));
}

void CArchive::WriteBytes(const uint8_t* p, size_t n) {
    if (n != 0) image::LeWriter(out_).bytes(p, n);
}

const uint8_t* CArchive::Take(size_t n) {
    if (storing_) throw ArchiveError("The archive is being stored, not loaded");
    // Tested before pos_ moves, so a refused read uses nothing up: with 3 bytes left, ReadI32
    // throws and the 3 remain.
    if (n > Remaining()) throw ArchiveError("The archive ends before its data");
    const uint8_t* p = in_.data() + pos_;
    pos_ += n;
    return p;
}

int32_t CArchive::ReadI32() { return int32_t(image::getU32(Take(4))); }

uint16_t CArchive::ReadU16() { return image::getU16(Take(2)); }

double CArchive::ReadF64() {
    const uint8_t* p = Take(8);
    const uint64_t bits = uint64_t(image::getU32(p)) | (uint64_t(image::getU32(p + 4)) << 32);
    return std::bit_cast<double>(bits);
}

void CArchive::ReadBytes(uint8_t* p, size_t n) {
    const uint8_t* src = Take(n);
    if (n != 0) std::memcpy(p, src, n);
}

}  // namespace k470::panel
