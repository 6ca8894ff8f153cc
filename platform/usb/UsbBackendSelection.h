#pragma once
// Which backend answers for the scanner: K470_DEVICE=auto|usb|sim (default auto: a real scanner when
// one is attached, else the simulator). The simulator installs itself as the "sim" provider, so this
// layer never depends on it.

#include "platform/usb/UsbBackend.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace k470::platform::usb {

enum class DeviceChoice { Auto, Usb, Sim };

// "auto", "usb" or "sim" (any case); nullopt for anything else.
std::optional<DeviceChoice> parseDeviceChoice(std::string_view text);

// K470_DEVICE, Auto when unset or empty; nullopt with the reason in error for an unknown value.
std::optional<DeviceChoice> deviceChoiceFromEnvironment(std::string& error);

using BackendProvider = std::function<std::shared_ptr<IUsbBackend>()>;

// The simulator's backend; an empty provider removes it. Returns the previous provider.
BackendProvider setSimBackendProvider(BackendProvider provider);
bool hasSimBackendProvider();

// Loads the simulator's own module (a file exporting K470Sim_UsbBackend) and installs it as the "sim"
// provider; it runs on the process clock. False with the reason in error.
bool installSimBackendModule(const std::filesystem::path& file, std::string& error);

// The libusb backend of this process (made on first use).
std::shared_ptr<IUsbBackend> libusbBackend();

// The backend for the choice. Auto takes the real bus when it holds a device with this vendor and
// product, else the simulator when one is installed, else the real bus (which then finds nothing).
// nullptr with the reason in error when the choice cannot be served (sim asked for but not installed).
std::shared_ptr<IUsbBackend> selectBackend(DeviceChoice choice, uint16_t vendorId, uint16_t productId,
                                           std::string& error);
// The same with the choice taken from the environment.
std::shared_ptr<IUsbBackend> selectBackend(uint16_t vendorId, uint16_t productId, std::string& error);

}  // namespace k470::platform::usb
