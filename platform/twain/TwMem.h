#pragma once
// Memory that crosses between a TWAIN host, the source manager and a source (capability containers,
// native images). On Linux every party allocates with calloc and frees with free, so a host may free a
// source's image with free(); a handle is the block itself and locking it is the identity.

#include <cstdint>
#include <cstdlib>

#include "platform/twain/TwainTypes.h"

namespace k470::platform::twain {

inline TW_HANDLE memAllocate(TW_UINT32 size) { return std::calloc(1, size == 0 ? 1 : size); }
inline void memFree(TW_HANDLE handle) { std::free(handle); }
inline TW_MEMREF memLock(TW_HANDLE handle) { return handle; }
inline void memUnlock(TW_HANDLE) {}

// TW_FIX32 from a value: trunc(v * 65536 + 0.5), the upper 16 bits the whole part and the lower 16
// bits the fraction, so -1000 becomes Whole -1000, Frac 1 as every TWAIN party computes it.
inline TW_FIX32 toFix32(double value) {
    const auto n = static_cast<int32_t>(value * 65536.0 + 0.5);
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(n >> 16);
    f.Frac = static_cast<TW_UINT16>(n & 0xFFFF);
    return f;
}
inline double fromFix32(TW_FIX32 f) { return f.Whole + f.Frac / 65536.0; }

// The four bytes of a TW_FIX32 as a container stores them in a 32-bit item.
inline TW_UINT32 fix32Bits(TW_FIX32 f) {
    return static_cast<TW_UINT32>(static_cast<uint16_t>(f.Whole)) | (static_cast<TW_UINT32>(f.Frac) << 16);
}
inline TW_FIX32 fix32FromBits(TW_UINT32 bits) {
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(bits & 0xFFFF);
    f.Frac = static_cast<TW_UINT16>(bits >> 16);
    return f;
}

// Copies a C string into a fixed TWAIN string field, always terminated.
template <size_t N>
inline void copyStr(char (&dst)[N], const char* src) {
    size_t i = 0;
    for (; src && src[i] && i + 1 < N; ++i) dst[i] = src[i];
    for (; i < N; ++i) dst[i] = '\0';
}

}  // namespace k470::platform::twain
