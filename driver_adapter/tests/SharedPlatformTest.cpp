// The driver libraries loaded from a run-time root, as the data source loads them, share the host's
// platform layer: the boxes they raise reach the sink the host set, and the process maps one platform
// library although the model folder carries its own copy beside them.

#include "platform/module/Module.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <link.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlatformFile = "libk470platform.so";

int mappedPlatformLibraries() {
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && fs::path(info->dlpi_name).filename() == kPlatformFile) ++*static_cast<int*>(data);
            return 0;
        },
        &count);
    return count;
}

enum class AccessLibrary { Missing, WithoutHomeCarriage, Built };

struct BoxCase {
    const char* name;
    AccessLibrary library;
    const char* module;  // the library the test loads and calls
    const char* entry;   // an entry point of it that raises a box
    const char* text;    // nullptr: any text
    const char* caption;
};

class SharedPlatform : public ::testing::TestWithParam<BoxCase> {};

TEST_P(SharedPlatform, ABoxRaisedInsideALoadedLibraryReachesTheHostsSink) {
    const BoxCase& c = GetParam();
    k470::test::TempRoot root{{.virtualClock = true, .withDeliverables = true}};
    ASSERT_TRUE(fs::exists(root.modelDir() / kPlatformFile)) << "the model folder lacks its platform library";
    const fs::path access = root.modelDir() / "libVelkaro.so";
    switch (c.library) {
        case AccessLibrary::Missing: fs::remove(access); break;
        case AccessLibrary::WithoutHomeCarriage:
            fs::copy_file(FAKE_VELKARO_NOHOME_PATH, access, fs::copy_options::overwrite_existing);
            break;
        case AccessLibrary::Built: ASSERT_TRUE(fs::exists(access)); break;
    }

    std::string error;
    auto module = k470::platform::Module::load(root.modelDir() / c.module, error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(mappedPlatformLibraries(), 1);
    if (std::string(c.module) == "libTB01LLD.so") {
        auto find = module->bind<int (*)(const char*)>(c.entry);
        ASSERT_TRUE(find) << module->lastError();
        EXPECT_EQ(find(""), 1);
        auto terminate = module->bind<int (*)()>("TerminateDriver");
        ASSERT_TRUE(terminate) << module->lastError();
        terminate();
    } else {
        auto show = module->bind<int (*)()>(c.entry);
        ASSERT_TRUE(show) << module->lastError();
        EXPECT_EQ(show(), 1);
    }

    const auto boxes = root.messages().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    if (c.text) {
        EXPECT_EQ(boxes[0].text, c.text);
    }
    EXPECT_EQ(boxes[0].caption, c.caption);
    module.reset();
    EXPECT_EQ(mappedPlatformLibraries(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SharedPlatform,
    ::testing::Values(BoxCase{"AdapterWithoutAccessLibrary", AccessLibrary::Missing, "libTB01LLD.so", "FindScannerEx",
                              "Can't find \"Velkaro.dll\"", "TB01LLD"},
                      BoxCase{"AdapterOverAccessLibraryLackingAnEntry", AccessLibrary::WithoutHomeCarriage,
                              "libTB01LLD.so", "FindScannerEx", "Vel_HomeCarriage fail", "TB01LLD"},
                      BoxCase{"AccessLibrarysCalibrationReport", AccessLibrary::Built, "libVelkaro.so",
                              "Vel_ShowCalibrationInfo", nullptr, "Velkaro Calibration Information Debugging Message"}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

}  // namespace
