// The line choices: the configured line first, then the serial devices of a folder in order.
#include "platform/serial/LineDevice.h"
#include "platform/testsupport/TestRoot.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace k470::platform::serial {
namespace {

TEST(LineDevice, ConfiguredLineThenSerialDevicesInOrder)
{
    test::TempRoot root;
    const auto dev = root.path() / "dev";
    std::filesystem::create_directories(dev);
    for (const char* n : {"ttyS10", "ttyS2", "ttyACM0", "ttyUSB1", "tty0", "ttySX", "null", "ttyUSB"})
        std::ofstream(dev / n) << "";
    const std::string p = dev.string() + "/";
    EXPECT_EQ(lineDeviceNames("sim", dev),
              (std::vector<std::string>{"sim", p + "ttyS2", p + "ttyS10", p + "ttyUSB1", p + "ttyACM0"}));
    EXPECT_EQ(lineDeviceNames(p + "ttyUSB1", dev),
              (std::vector<std::string>{p + "ttyUSB1", p + "ttyS2", p + "ttyS10", p + "ttyACM0"}));
    EXPECT_EQ(lineDeviceNames("sim", root.path() / "missing"), (std::vector<std::string>{"sim"}));
}

TEST(LineDevice, SimUnlessConfigured)
{
    const char* old = std::getenv("K470_FAX_LINE");
    const std::string saved = old ? old : "";
    ::unsetenv("K470_FAX_LINE");
    EXPECT_EQ(configuredFaxLine(), "sim");
    ::setenv("K470_FAX_LINE", "/dev/ttyS1", 1);
    EXPECT_EQ(configuredFaxLine(), "/dev/ttyS1");
    if (old)
        ::setenv("K470_FAX_LINE", saved.c_str(), 1);
    else
        ::unsetenv("K470_FAX_LINE");
}

}  // namespace
}  // namespace k470::platform::serial
