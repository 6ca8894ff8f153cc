#pragma once
// Hints for large blocks: one about to be filled, one whose filled pages are no longer needed. Header-only so
// that pure decoders can use it without a link dependency (the fuzz targets compile them on their own).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace k470::platform {

// Below this a block gains nothing from large pages.
inline constexpr size_t kLargeFillMinimum = size_t(4) << 20;
// The large page the blocks below are placed on.
inline constexpr size_t kLargeFillAlignment = size_t(2) << 20;

inline void AdviseLargeFill(void* block, size_t bytes);

// A block the caller fills whole (its content is not cleared), freed with free(). A large one starts
// on a large-page boundary and is advised as AdviseLargeFill does, so large pages can back it from its
// first byte: a block that starts anywhere else has its first large page's worth of 4 KiB pages,
// each a page fault on the first write. Null when there is no memory.
inline void* AllocateLargeFill(size_t bytes) {
    if (bytes < kLargeFillMinimum) return std::malloc(bytes == 0 ? 1 : bytes);
    void* block = nullptr;
    if (::posix_memalign(&block, kLargeFillAlignment, bytes) != 0) return nullptr;
    AdviseLargeFill(block, bytes);
    return block;
}

namespace detail {
// Gives `advice` for the pages wholly inside the block.
inline void AdviseWholePages(void* block, size_t bytes, int advice) {
    if (!block) return;
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, advice);
}
}  // namespace detail

// Tells the system that a large block, fresh from the allocator and not yet touched, is about to be
// filled, so it may back it with large pages: far fewer page faults on the first write, which on
// some machines cost more than the copy itself. Nothing happens where this is not supported; the
// block's content and use are unchanged.
inline void AdviseLargeFill(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (bytes >= kLargeFillMinimum) detail::AdviseWholePages(block, bytes, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// Gives the pages of a block whose content is no longer needed back to the system; the block stays
// allocated, and a page written again later is fresh memory. Only the pages wholly inside the block go.
inline void ReleaseFilledPages(void* block, size_t bytes) { detail::AdviseWholePages(block, bytes, MADV_DONTNEED); }

// ReleaseFilledPages for a part of a block on large pages that is written again later: only the large
// pages wholly inside the part go. A part of a large page given back splits it into small pages, each
// a page fault again at its next write; on some machines these faults cost many times the copy.
inline void ReleaseFilledLargePages(void* block, size_t bytes) {
    if (!block) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLargeFillAlignment - 1) & ~(kLargeFillAlignment - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLargeFillAlignment - 1);
    if (end > start) detail::AdviseWholePages(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

}  // namespace k470::platform
