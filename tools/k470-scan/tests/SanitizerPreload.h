#pragma once
// What a test adds to the environment of a k470-scan it starts, so that a sanitizer run of it reports
// only real leaks.

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

extern "C" void __asan_init();

namespace k470::test {

// Test runs under the address sanitizer only. Qt's core library brings in the OpenMP runtime (through
// its hashing library), whose start-up keeps a CPU-set buffer (8 bytes per 64 CPUs) for the life of the
// process and frees nothing when it is unloaded. The source manager unloads the data source, and with
// it that runtime, after every probe and close, so the leak checker would report the buffer at exit;
// a suppression cannot name it then, as its module is gone. The host is therefore started with the
// runtime preloaded (after the sanitizer's own library, which must come first), as it stays loaded in
// any Qt program: the buffer remains reachable, and every other leak is still reported.
inline std::string sanitizerPreload() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&__asan_init), &info) || !info.dli_fname) return {};
    return std::string("LD_PRELOAD=") + info.dli_fname + " libgomp.so.1";
}

}  // namespace k470::test
#else
namespace k470::test {
inline std::string sanitizerPreload() { return {}; }
}  // namespace k470::test
#endif
