#include "platform/module/Module.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace k470::platform;
namespace fs = std::filesystem;

TEST(Paths, FoldersHangBelowTheRootAndWindowsNamesMapCaseInsensitively) {
    k470::test::TempRoot root;
    EXPECT_EQ(paths::root(), root.path());
    EXPECT_EQ(paths::modelDir(), root.path() / "windows" / "twain_32" / "K470");
    EXPECT_EQ(paths::faxDir(), paths::modelDir() / "fax");
    EXPECT_EQ(paths::registryDir(), root.path() / "registry");

    std::ofstream(paths::windowsDir() / "Kelvane.ini") << "x";
    struct Case {
        const char* windowsName;
        fs::path expected;
    } cases[] = {
        {"twain_32\\K470\\", paths::modelDir()},
        {"TWAIN_32\\k470\\FAX", paths::faxDir()},
        {"KELVANE.INI", paths::windowsDir() / "Kelvane.ini"},
        {"twain_32\\K470\\new.txt", paths::modelDir() / "new.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(paths::fromWindows(c.windowsName), c.expected) << c.windowsName;
}

TEST(Paths, BuildTreeRootIsFoundBesideTheProgramsFolder) {
    // Test programs live in build/tests; build/root is marked as the root.
    const fs::path built = k470::test::buildDir() / "root";
    paths::setRootOverride({});
    const char* env = std::getenv("K470_ROOT");
    if (env) GTEST_SKIP() << "K470_ROOT is set";
    EXPECT_EQ(fs::weakly_canonical(paths::root()), fs::weakly_canonical(built));
}

TEST(Module, LoadsBindsAndReportsFailuresWithTheSystemsText) {
    std::string error;
    auto m = Module::load(K470_TEST_MODULE, error);
    ASSERT_TRUE(m) << error;
    auto fn = m->bind<int (*)(int)>("k470_test_answer");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(20), 41);
    EXPECT_EQ(m->symbol("no_such_symbol"), nullptr);
    EXPECT_NE(m->lastError().find("no_such_symbol"), std::string::npos);
    EXPECT_EQ(moduleFileOf(reinterpret_cast<void*>(fn)), fs::weakly_canonical(K470_TEST_MODULE));

    auto missing = Module::load("/nonexistent/libTB01LLD.so", error);
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(error.find("/nonexistent/libTB01LLD.so"), std::string::npos) << error;
}
