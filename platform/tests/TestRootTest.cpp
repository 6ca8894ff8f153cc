// Test roots are made from what the build made, never from a root a program has run in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/testsupport/TestRoot.h"

namespace fs = std::filesystem;

namespace {

TEST(TestRoot, HoldsTheBuildsOutputsNotWhatRunsLeftInTheBuildRoot) {
    k470::test::TempRoot scratch;
    // A build tree whose root a user has scanned in: the window left its settings and preview there.
    const fs::path build = scratch.path() / "build";
    const fs::path built = build / "stage" / "windows" / "twain_32" / "K470";
    const fs::path used = build / "root" / "windows" / "twain_32" / "K470";
    fs::create_directories(built / "ColorICM");
    fs::create_directories(used / "ColorICM");
    for (const fs::path& dir : {built, used}) std::ofstream(dir / "Vel_K470.ds") << "module";
    std::ofstream(built / "ColorICM" / "Reflective.icc") << "profile";
    std::ofstream(used / "ColorICM" / "Reflective.icc") << "a profile the user replaced";
    for (const char* name : {"MainSettings.dat", "SimpleSettings.dat", "Param.dat", "Preview.bmp"})
        std::ofstream(used / name) << "left by a run";

    const char* saved = std::getenv("K470_BUILD_DIR");
    const std::string savedBuild = saved ? saved : "";
    ::setenv("K470_BUILD_DIR", build.c_str(), 1);
    {
        k470::test::TempRoot root(k470::test::TempRoot::Options{.withDeliverables = true});
        EXPECT_TRUE(fs::exists(root.modelDir() / "Vel_K470.ds"));
        std::string profile;
        std::getline(std::ifstream(root.modelDir() / "ColorICM" / "Reflective.icc"), profile);
        EXPECT_EQ(profile, "profile");
        for (const char* name : {"MainSettings.dat", "SimpleSettings.dat", "Param.dat", "Preview.bmp"})
            EXPECT_FALSE(fs::exists(root.modelDir() / name)) << name;
    }
    if (saved)
        ::setenv("K470_BUILD_DIR", savedBuild.c_str(), 1);
    else
        ::unsetenv("K470_BUILD_DIR");
}

}  // namespace
