#pragma once
// Memory that comes zeroed from the system (calloc) and is not written again when a vector grows
// into it: a buffer of megabytes costs only the pages that are written (large blocks are fresh
// pages of the system's). Its vectors only ever grow from empty or take values explicitly (assign):
// a vector shrunk and grown again by resize() would keep its old bytes.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace k470::platform {

template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using ZeroedVector = std::vector<T, ZeroedAllocator<T>>;

}  // namespace k470::platform
