#pragma once
// The x86 vector intrinsics, for lane code built per processor level (see LaneLevels.inc).
// GCC 12's AVX-512 headers leave their undefined vectors self-initialised, which its uninitialised
// use checks report where the intrinsics are inlined.

#if defined(__x86_64__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace k470::platform {

// AVX-512 with its byte permutes: what the paths built for "avx512f,avx512bw,avx512vbmi" need.
inline bool ProcessorHasByteVectors() {
#if defined(__x86_64__)
    static const bool have =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return have;
#else
    return false;
#endif
}

}  // namespace k470::platform
