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
// process. While the source managers' unload of the data source took that runtime out of the process,
// the leak checker reported the buffer at exit under no module's name. The source now stays loaded
// once a process has loaded it, and the runtime with it, so the buffer stays reachable either way (a
// host that exits with the source open or enabled reports no such leak without this). The host is
// still started with the runtime preloaded (after the sanitizer's own library, which must come first),
// so that it is loaded for the host's whole life whatever the host loads and unloads; every other leak
// is still reported.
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
