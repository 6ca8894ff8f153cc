#pragma once
// Where each object of the PDF being written begins, in writing order, for the cross-reference
// table. Offset k (1-based) is where the k-th chunk after the header line begins; the table holds
// 255 offsets, which bounds a document, and refuses to grow past that.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace k470::panel {

class PdfObjectTable {
public:
    static constexpr int kCapacity = 255;

    // A new document: page 1, no offsets.
    void Reset() {
        page_ = 1;
        count_ = 0;
        offsets_.fill(0);
    }

    int Page() const { return page_; }
    void SetPage(int page) { page_ = page; }
    // How many offsets are recorded (the header line counts as the first).
    int Count() const { return count_; }
    bool HasRoom(int chunks) const { return chunks >= 0 && count_ + chunks <= kCapacity; }

    // A chunk of this many bytes was written after the last one.
    void Record(uint64_t length) {
        if (!HasRoom(1)) throw std::out_of_range("PDF object table is full");
        offsets_[size_t(count_ + 1)] = offsets_[size_t(count_)] + length;
        ++count_;
    }

    // Offset k, 1 <= k <= Count().
    uint64_t Offset(int k) const {
        if (k < 1 || k > count_) throw std::out_of_range("PDF object offset outside the table");
        return offsets_[size_t(k)];
    }

private:
    int page_ = 1;
    int count_ = 0;
    std::array<uint64_t, kCapacity + 1> offsets_{};  // [0] is the start of the file
};

}  // namespace k470::panel
