#pragma once
// The simulator as a USB backend: zero or more simulated K470s, opened through IUsbDevice handles
// like devices on a bus.

#include "platform/usb/UsbBackend.h"
#include "simulator/scanner/SimK470.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace k470::sim {

class SimBackend final : public platform::usb::IUsbBackend, public std::enable_shared_from_this<SimBackend> {
public:
    SimBackend() = default;

    std::string backendName() const override { return "sim"; }
    std::vector<platform::usb::UsbDeviceInfo> enumerate(std::string& error) override;
    std::shared_ptr<platform::usb::IUsbDevice> open(uint16_t vendorId, uint16_t productId, const std::string& name,
                                                    std::string& error) override;

    // Adds a device to the bus; returns it.
    std::shared_ptr<SimK470> addDevice(SimK470Config config = {});
    void removeDevice(const std::shared_ptr<SimK470>& device);
    std::vector<std::shared_ptr<SimK470>> devices() const;
    // Handles currently open (the library closes its handle at device close).
    int openHandles() const;

    // The backend of this process: one K470 that lives as long as the process, so its registers and
    // memories survive the scanner access library being unloaded and loaded again. With
    // K470_SIM_STATE naming a file, its state is loaded from there when first made and saved there
    // whenever a handle is closed.
    static std::shared_ptr<SimBackend> process();
    // A bus with one K470 whose state is loaded from file (when it holds a usable state) and saved
    // there whenever a handle is closed, so the next program finds the scanner as this one left it.
    static std::shared_ptr<SimBackend> persistent(const std::filesystem::path& file);

private:
    friend class SimDeviceHandle;
    void handleClosed(SimK470& device);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimK470>> devices_;
    int openHandles_ = 0;
    std::filesystem::path stateFile_;  // empty: nothing is saved
};

// Installs the process backend as the USB layer's "sim" backend (K470_DEVICE=sim, or auto without a
// real scanner). Safe to call more than once.
void registerSimBackend();

}  // namespace k470::sim
