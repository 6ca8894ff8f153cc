#include "platform/usb/LibusbBackend.h"
#include "platform/usb/UsbBackendSelection.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace k470::platform::usb {
namespace {

// A stand-in for the simulator's backend: enumerates nothing, remembers it was chosen.
class MarkerBackend final : public IUsbBackend {
public:
    std::string backendName() const override { return "sim"; }
    std::vector<UsbDeviceInfo> enumerate(std::string&) override { return {}; }
    std::shared_ptr<IUsbDevice> open(uint16_t, uint16_t, const std::string&, std::string& error) override {
        error = "none";
        return nullptr;
    }
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

class ScopedSimProvider {
public:
    explicit ScopedSimProvider(BackendProvider p) : old_(setSimBackendProvider(std::move(p))) {}
    ~ScopedSimProvider() { setSimBackendProvider(old_); }

private:
    BackendProvider old_;
};

TEST(UsbBackendSelection, ParsesTheThreeChoicesAndRejectsOthers) {
    EXPECT_EQ(parseDeviceChoice("auto"), DeviceChoice::Auto);
    EXPECT_EQ(parseDeviceChoice("USB"), DeviceChoice::Usb);
    EXPECT_EQ(parseDeviceChoice("Sim"), DeviceChoice::Sim);
    EXPECT_EQ(parseDeviceChoice("simulator"), std::nullopt);
    EXPECT_EQ(parseDeviceChoice(""), std::nullopt);

    std::string error;
    {
        ScopedEnv env("K470_DEVICE", nullptr);
        EXPECT_EQ(deviceChoiceFromEnvironment(error), DeviceChoice::Auto);
    }
    {
        ScopedEnv env("K470_DEVICE", "bogus");
        EXPECT_EQ(deviceChoiceFromEnvironment(error), std::nullopt);
        EXPECT_NE(error.find("bogus"), std::string::npos);
        std::string selectError;
        EXPECT_EQ(selectBackend(0x1234, 0x0100, selectError), nullptr);
        EXPECT_FALSE(selectError.empty());
    }
}

TEST(UsbBackendSelection, AutoFallsBackToTheSimulatorWhenNoScannerIsAttached) {
    auto marker = std::make_shared<MarkerBackend>();
    ScopedSimProvider sim([marker] { return marker; });
    std::string error;
    // No real K470 is attached to this machine: auto must pick the simulator.
    EXPECT_EQ(selectBackend(DeviceChoice::Auto, 0x1234, 0x0100, error), marker);
    EXPECT_EQ(selectBackend(DeviceChoice::Sim, 0x1234, 0x0100, error), marker);
    auto usb = selectBackend(DeviceChoice::Usb, 0x1234, 0x0100, error);
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->backendName(), "usb");
}

TEST(UsbBackendSelection, SimChoiceWithoutSimulatorIsAnError) {
    ScopedSimProvider none(nullptr);
    std::string error;
    EXPECT_EQ(selectBackend(DeviceChoice::Sim, 0x1234, 0x0100, error), nullptr);
    EXPECT_FALSE(error.empty());
    // Auto without a simulator still answers: the real bus, which then simply finds nothing.
    auto backend = selectBackend(DeviceChoice::Auto, 0x1234, 0x0100, error);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->backendName(), "usb");
}

TEST(LibusbBackend, FindsNoScannerWithoutError) {
    LibusbBackend backend;
    std::string error;
    const auto devices = backend.enumerate(error);
    // A machine without a USB bus reports why; one with a bus lists its devices. Neither holds a
    // K470 here, and neither may fail the enumeration in any other way.
    EXPECT_EQ(error, "");
    for (const auto& d : devices) {
        EXPECT_FALSE(d.name.empty());
        EXPECT_FALSE(d.descriptor.idProduct == 0x0100 && d.descriptor.idVendor == 0x1234);
    }
    std::string openError;
    EXPECT_EQ(backend.open(0x1234, 0x0100, "", openError), nullptr);
    EXPECT_FALSE(openError.empty());
}

}  // namespace
}  // namespace k470::platform::usb
