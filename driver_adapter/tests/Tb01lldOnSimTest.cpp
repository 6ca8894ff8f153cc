// TB01LLD driving the real access library against the simulated K470, each loaded from the model
// folder as the data source finds them.

#include "driver_adapter/tests/AdapterOnSim.h"
#include "platform/module/Module.h"
#include "simulator/scanner/SimBackend.h"

#include <vector>

using namespace k470::tb01lld;

namespace {

class Tb01lldOnSim : public k470::test::AdapterOnSim {
protected:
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
        uint32_t pixels = 0, lines = 0;
        const std::vector<uint8_t> image = scanColour(300, 1200, 1200, 1200, 1200, pixels, lines);
        ASSERT_EQ(pixels, 300u);
        ASSERT_EQ(lines, 300u);
        ASSERT_FALSE(HasFailure());
        uint64_t sum = 0;
        for (uint8_t v : image) sum += v;
        EXPECT_GT(sum / image.size(), 100u);
    }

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
