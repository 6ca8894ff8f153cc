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
