// The registry layer's cost per value read and write (each write re-reads, rewrites and renames the hive).
#include "platform/registry/Registry.h"
#include "platform/paths/Paths.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace k470::platform;

namespace {
// The counter gives each call in this process its own folder (registry-0, registry-1, ...), so
// values left by one run never enlarge the hive of the next.
fs::path benchDir() {
    static int n = 0;
    return paths::ensureDir(paths::tempDir() / ("registry-" + std::to_string(n++)));
}
}  // namespace

static void BM_RegistryWriteDword(benchmark::State& state) {
    const fs::path dir = benchDir();
    Registry r(dir);
    // The fill runs before the timed loop, so only the writes to "hot" are measured.
    for (int i = 0; i < state.range(0); ++i)
        r.setDword(Hive::LocalMachine, "Software\\K470\\Bench", "v" + std::to_string(i), i);
    uint32_t n = 0;
    // "hot" is added once and then overwritten, so the hive stays at 11 or 1001 values however
    // many iterations run.
    for (auto _ : state) r.setDword(Hive::LocalMachine, "Software\\K470\\Bench", "hot", ++n);
    fs::remove_all(dir);
}
BENCHMARK(BM_RegistryWriteDword)->Arg(10)->Arg(1000);

static void BM_RegistryReadDword(benchmark::State& state) {
    const fs::path dir = benchDir();
    Registry r(dir);
    for (int i = 0; i < state.range(0); ++i)
        r.setDword(Hive::LocalMachine, "Software\\K470\\Bench", "v" + std::to_string(i), i);
    // v0 exists because both arguments are above zero; DoNotOptimize keeps the compiler from
    // discarding the unused result.
    for (auto _ : state) benchmark::DoNotOptimize(r.getDword(Hive::LocalMachine, "Software\\K470\\Bench", "v0"));
    fs::remove_all(dir);
}
BENCHMARK(BM_RegistryReadDword)->Arg(10)->Arg(1000);
