// TB01LLD driving the real access library against the simulated K470, each loaded from the model
// folder as the data source finds them.

#include "driver_adapter/tb01lld/CDriverApp.h"
#include "platform/module/Module.h"
#include "platform/testsupport/TestRoot.h"
#include "simulator/scanner/SimBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace k470::tb01lld;

namespace {

class Tb01lldOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        // The access library runs on the process clock, the test root's virtual one, so its waits take
        // no real time.
        ::setenv("K470_DEVICE", "sim", 1);
        fs::copy_file(VELKARO_PATH, root.modelDir() / "libVelkaro.so");
        fs::copy_file(SIM_MODULE_PATH, root.modelDir() / "libk470sim.so");
        app->FindScannerEx("");
        ASSERT_TRUE(app->scanner && app->scanner->usable());
    }
    void TearDown() override {
        app.reset();
        ::unsetenv("K470_DEVICE");
    }
    // The simulated K470 inside the simulator module the access library installed.
    k470::sim::SimK470& scanner() {
        std::string error;
        simModule = k470::platform::Module::load(root.modelDir() / "libk470sim.so", error);
        using Entry = k470::platform::usb::IUsbBackend* (*)(k470::platform::IClock*);
        auto entry = simModule->bind<Entry>("K470Sim_UsbBackend");
        // The module's backend is the simulator's own class, built from the same code as here.
        auto* backend = static_cast<k470::sim::SimBackend*>(entry(&k470::platform::clock()));
        return *backend->devices().at(0);
    }

    // A one-inch square in colour at 300 dpi, set up, started and read whole; the image must show the
    // chart's white paper, not an empty buffer.
    void scanOneInch() {
        uint8_t param[22] = {};
        param[2] = 44;  // 300 dpi
        param[3] = 1;
        param[4] = 44;
        param[5] = 1;
        param[6] = 0xB0;  // 1200 = 1 inch from the left and the top
        param[7] = 0x04;
        param[8] = 0xB0;
        param[9] = 0x04;
        param[10] = 0xB0;  // 1200 = 1 inch wide and high
        param[11] = 0x04;
        param[12] = 0xB0;
        param[13] = 0x04;
        param[18] = 4;
        param[20] = 24;
        ASSERT_EQ(app->SetScanParameter(param), 1);
        const uint32_t pixels = param[14] | param[15] << 8;
        const uint32_t lines = param[16] | param[17] << 8;
        ASSERT_EQ(pixels, 300u);
        ASSERT_EQ(lines, 300u);
        ASSERT_EQ(app->StartScan(), 0);
        std::vector<uint8_t> image(size_t(pixels) * 3 * lines, 0);
        uint8_t status = 0xFF;
        ASSERT_EQ(app->ReadScan(&status, image.data(), static_cast<uint32_t>(image.size())), 0);
        uint64_t sum = 0;
        for (uint8_t v : image) sum += v;
        EXPECT_GT(sum / image.size(), 100u);
    }

    k470::test::TempRoot root;
    std::unique_ptr<CDriverApp> app = std::make_unique<CDriverApp>();
    std::unique_ptr<k470::platform::Module> simModule;
};

TEST_F(Tb01lldOnSim, InitializeOpensAndAButtonPressIsSeen) {
    ASSERT_EQ(app->InitializeScanner(), 0);
    uint8_t ability[137];
    ASSERT_EQ(app->GetScannerAbilityEx(ability), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(ability), "K470");
    EXPECT_STREQ(reinterpret_cast<char*>(ability + 32), "KX842U2");

    uint8_t rec[6];
    ASSERT_EQ(app->ReadPushButton(rec), 0);
    EXPECT_EQ(rec[0], 0);
    scanner().pressButton(1);
    scanner().releaseButton(1);
    ASSERT_EQ(app->ReadPushButton(rec), 0);
    EXPECT_EQ(rec[0], 0x80);
    EXPECT_NE(rec[1], 0);

    scanOneInch();
    EXPECT_EQ(app->StopScan(), 1);
    EXPECT_EQ(app->HomeCarriage(), 5);  // closed by StopScan
}

// The data source terminates the driver when it is unloaded, and a host may load it again in the same
// process: the second find, initialise and scan must work as the first did.
TEST_F(Tb01lldOnSim, AScanAfterTerminateAndASecondFindWorks) {
    ASSERT_EQ(app->InitializeScanner(), 0);
    scanOneInch();
    EXPECT_EQ(app->StopScan(), 1);
    EXPECT_EQ(app->TerminateDriver(), 1);

    ASSERT_EQ(app->FindScannerEx(""), 1);
    ASSERT_TRUE(app->scanner && app->scanner->usable());
    ASSERT_EQ(app->InitializeScanner(), 0);
    scanOneInch();
    EXPECT_EQ(app->StopScan(), 1);
    EXPECT_EQ(app->TerminateDriver(), 1);
}

}  // namespace
