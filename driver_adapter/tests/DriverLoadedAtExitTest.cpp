// A host that keeps the adapter loaded until it exits: the process's exit handlers take the adapter,
// the access library and the simulated scanner down in whatever order the loader runs them, and none
// of that may crash. Each case runs in a child process so the exit is a real one.

#include "platform/module/Module.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Driver {
    int (*FindScannerEx)(const char*) = nullptr;
    int (*InitializeScanner)() = nullptr;
    int (*SetScanParameter)(uint8_t*) = nullptr;
    int (*StartScan)() = nullptr;
    int (*ReadScan)(uint8_t*, uint8_t*, uint32_t) = nullptr;
    int (*StopScan)() = nullptr;
};

enum class LeftAt { Found, MidScan, Stopped };
// How the host holds the adapter when it exits: in a static handle that the exit handlers unload, or
// never unloaded at all (the loader's own finalisation then takes it down).
enum class Held { UnloadedByExitHandlers, NeverUnloaded };

struct ExitCase {
    const char* name;
    LeftAt where;
    Held held;
};

// The adapter a NeverUnloaded child keeps until its exit.
k470::platform::Module* g_neverUnloaded = nullptr;

// In the child: loads the adapter from the model folder, takes the scanner to `where`, and exits with
// the adapter still loaded. Exit code 3 means a step failed before the exit (not the fault asked about).
[[noreturn]] void runAndExit(const fs::path& modelDir, LeftAt where, Held held) {
    std::string error;
    auto module = k470::platform::Module::load(modelDir / "libTB01LLD.so", error);
    if (!module) std::_Exit(3);
    Driver d;
    d.FindScannerEx = module->bind<decltype(d.FindScannerEx)>("FindScannerEx");
    d.InitializeScanner = module->bind<decltype(d.InitializeScanner)>("InitializeScanner");
    d.SetScanParameter = module->bind<decltype(d.SetScanParameter)>("SetScanParameter");
    d.StartScan = module->bind<decltype(d.StartScan)>("StartScan");
    d.ReadScan = module->bind<decltype(d.ReadScan)>("ReadScan");
    d.StopScan = module->bind<decltype(d.StopScan)>("StopScan");
    if (!d.FindScannerEx || !d.InitializeScanner || !d.SetScanParameter || !d.StartScan || !d.ReadScan || !d.StopScan)
        std::_Exit(3);
    if (d.FindScannerEx("") != 1) std::_Exit(3);
    if (where != LeftAt::Found) {
        if (d.InitializeScanner() != 0) std::_Exit(3);
        {
            uint8_t param[22] = {};
            param[2] = 44;  // 300 dpi
            param[3] = 1;
            param[4] = 44;
            param[5] = 1;
            param[10] = 0xB0;  // one inch square
            param[11] = 0x04;
            param[12] = 0xB0;
            param[13] = 0x04;
            param[18] = 4;
            param[20] = 24;
            if (d.SetScanParameter(param) != 1 || d.StartScan() != 0) std::_Exit(3);
            std::vector<uint8_t> lines(300 * 3 * 16);
            uint8_t status = 0;
            if (d.ReadScan(&status, lines.data(), static_cast<uint32_t>(lines.size())) != 0) std::_Exit(3);
            if (where == LeftAt::Stopped && d.StopScan() != 1) std::_Exit(3);
        }
    }
    if (held == Held::UnloadedByExitHandlers) {
        static std::unique_ptr<k470::platform::Module> kept;
        kept = std::move(module);
    } else {
        // Released and never deleted: nothing unloads it. The pointer stays reachable so a leak checker
        // at exit does not count the handle as lost (the process ending with it is the point).
        g_neverUnloaded = module.release();
    }
    std::exit(0);
}

class DriverLoadedAtExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(DriverLoadedAtExit, TheProcessExitsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    k470::test::TempRoot root{{.virtualClock = true, .withDeliverables = true}};
    ASSERT_TRUE(fs::exists(root.modelDir() / "libk470sim.so"));
    ::setenv("K470_DEVICE", "sim", 1);
    // The child runs this body again and exits without removing the root it makes: it makes it
    // inside this one, which goes when the test ends.
    const fs::path childTemp = root.path() / "tmp";
    fs::create_directories(childTemp);
    const char* tmp = std::getenv("TMPDIR");
    const std::string oldTmp = tmp ? tmp : "";
    ::setenv("TMPDIR", childTemp.c_str(), 1);
    EXPECT_EXIT(runAndExit(root.modelDir(), GetParam().where, GetParam().held), ::testing::ExitedWithCode(0), "");
    if (tmp)
        ::setenv("TMPDIR", oldTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ::unsetenv("K470_DEVICE");
}

INSTANTIATE_TEST_SUITE_P(
    Stages, DriverLoadedAtExit,
    ::testing::Values(ExitCase{"FoundUnloadedAtExit", LeftAt::Found, Held::UnloadedByExitHandlers},
                      ExitCase{"MidScanUnloadedAtExit", LeftAt::MidScan, Held::UnloadedByExitHandlers},
                      ExitCase{"StoppedUnloadedAtExit", LeftAt::Stopped, Held::UnloadedByExitHandlers},
                      ExitCase{"FoundNeverUnloaded", LeftAt::Found, Held::NeverUnloaded},
                      ExitCase{"MidScanNeverUnloaded", LeftAt::MidScan, Held::NeverUnloaded},
                      ExitCase{"StoppedNeverUnloaded", LeftAt::Stopped, Held::NeverUnloaded}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
