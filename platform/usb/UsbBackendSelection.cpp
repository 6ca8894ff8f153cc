/*
 * Decides whether the libusb bus or a simulator answers for the scanner. The choice comes from the
 * caller or from the environment, and a simulator takes part once a provider for it is installed,
 * directly or from a module file. One mutex guards the provider, the loaded modules and the making
 * of the libusb backend.
 */
#include "platform/usb/UsbBackendSelection.h"

#include "platform/clock/Clock.h"
#include "platform/module/Module.h"
#include "platform/usb/LibusbBackend.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace k470::platform::usb {

namespace {
std::mutex g_mutex;

// Made at the first call, so it exists even when another file's static initialiser installs a
// provider. Callers hold g_mutex.
BackendProvider& simProvider() {
    static BackendProvider provider;
    return provider;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}
}  // namespace

std::string_view statusText(UsbStatus status) {
    switch (status) {
        case UsbStatus::Ok: return "ok";
        case UsbStatus::Timeout: return "time-out";
        case UsbStatus::Stall: return "request refused by the device";
        case UsbStatus::NoDevice: return "device gone";
        case UsbStatus::Overflow: return "device sent more than asked";
        case UsbStatus::Error: return "transfer failed";
    }
    return "transfer failed";
}

std::optional<DeviceChoice> parseDeviceChoice(std::string_view text) {
    const std::string t = lower(text);
    if (t == "auto") return DeviceChoice::Auto;
    if (t == "usb") return DeviceChoice::Usb;
    if (t == "sim") return DeviceChoice::Sim;
    return std::nullopt;
}

std::optional<DeviceChoice> deviceChoiceFromEnvironment(std::string& error) {
    const char* value = std::getenv("K470_DEVICE");
    if (!value || !*value) return DeviceChoice::Auto;
    auto choice = parseDeviceChoice(value);
    if (!choice) error = std::string("K470_DEVICE must be auto, usb or sim, not \"") + value + "\"";
    return choice;
}

// The old provider is handed back so that a caller can put it in place again later; it is empty
// when none was installed.
BackendProvider setSimBackendProvider(BackendProvider provider) {
    std::lock_guard<std::mutex> g(g_mutex);
    BackendProvider old = std::move(simProvider());
    simProvider() = std::move(provider);
    return old;
}

bool hasSimBackendProvider() {
    std::lock_guard<std::mutex> g(g_mutex);
    return static_cast<bool>(simProvider());
}

bool installSimBackendModule(const std::filesystem::path& file, std::string& error) {
    using Entry = IUsbBackend* (*)(IClock*);
    auto module = Module::load(file, error);
    if (!module) return false;
    // The provider is replaced only after both the load and this lookup succeed, so a false return
    // leaves the previous one installed.
    auto entry = module->bind<Entry>("K470Sim_UsbBackend");
    if (!entry) {
        error = file.string() + " is not the simulated scanner: " + module->lastError();
        return false;
    }
    {
        // The module is never unloaded; keeping the handle only records that it is in use.
        std::lock_guard<std::mutex> g(g_mutex);
        static std::vector<std::unique_ptr<Module>> loaded;
        loaded.push_back(std::move(module));
    }
    // The lock above has been released by here: setSimBackendProvider takes the same mutex, which
    // is not recursive. The entry point is called when a backend is asked for, not now.
    setSimBackendProvider([entry] {
        // The backend belongs to the module and lives as long as the process.
        return std::shared_ptr<IUsbBackend>(entry(&platform::clock()), [](IUsbBackend*) {});
    });
    return true;
}

std::shared_ptr<IUsbBackend> libusbBackend() {
    std::lock_guard<std::mutex> g(g_mutex);
    static std::shared_ptr<IUsbBackend> backend = std::make_shared<LibusbBackend>();
    return backend;
}

std::shared_ptr<IUsbBackend> selectBackend(DeviceChoice choice, uint16_t vendorId, uint16_t productId,
                                           std::string& error) {
    BackendProvider sim;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        // Copied under the lock and called after it, since libusbBackend locks g_mutex too and a
        // provider may call back into these functions.
        sim = simProvider();
    }
    switch (choice) {
        case DeviceChoice::Usb: return libusbBackend();
        case DeviceChoice::Sim:
            if (!sim) {
                error = "the simulated scanner is not part of this program";
                return nullptr;
            }
            return sim();
        case DeviceChoice::Auto: {
            auto real = libusbBackend();
            // Not passed on: under Auto an unreadable bus counts as one without the scanner, so
            // the simulator can still be chosen.
            std::string busError;
            for (const auto& info : real->enumerate(busError))
                if (info.descriptor.idVendor == vendorId && info.descriptor.idProduct == productId) return real;
            return sim ? sim() : real;
        }
    }
    return nullptr;
}

std::shared_ptr<IUsbBackend> selectBackend(uint16_t vendorId, uint16_t productId, std::string& error) {
    auto choice = deviceChoiceFromEnvironment(error);
    // An unknown value stops here with its reason in error instead of falling back to Auto.
    if (!choice) return nullptr;
    return selectBackend(*choice, vendorId, productId, error);
}

}  // namespace k470::platform::usb
