/*
 * Presents simulated scanners as devices on a USB bus. open() finds a plugged device by its ids
 * and name and wraps it in a handle, which passes each transfer straight to the device. Destroying
 * the handle is what closes it: the backend then lowers its count of open handles and, when it has
 * a state file, saves the device. The mutex guards the device list, the count and the file path,
 * and is not held during transfers or file writes. The process-wide instance is set up from
 * environment variables on its first use and handed to the USB layer through a provider function.
 */
#include "simulator/scanner/SimBackend.h"

#include "platform/usb/UsbBackendSelection.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace k470::sim {

using platform::usb::IUsbDevice;
using platform::usb::UsbDeviceInfo;
using platform::usb::UsbStatus;

// One open handle on a simulated device; the library holds it between open and close.
class SimDeviceHandle final : public IUsbDevice {
public:
    SimDeviceHandle(std::shared_ptr<SimBackend> backend, std::shared_ptr<SimK470> device)
        : backend_(std::move(backend)), device_(std::move(device)) {}
    // If the backend is already gone, lock() gives null and the handle closes quietly, with no
    // count to lower and no state saved.
    ~SimDeviceHandle() override {
        if (auto b = backend_.lock()) b->handleClosed(*device_);
    }

    UsbStatus controlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                              std::span<uint8_t> data, size_t& transferred, uint32_t timeoutMs) override {
        return device_->controlTransfer(bmRequestType, bRequest, wValue, wIndex, data, transferred, timeoutMs);
    }
    UsbStatus bulkIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t timeoutMs) override {
        return device_->bulkIn(endpoint, buffer, transferred, timeoutMs);
    }
    UsbStatus bulkOut(uint8_t endpoint, std::span<const uint8_t> data, size_t& transferred,
                      uint32_t timeoutMs) override {
        return device_->bulkOut(endpoint, data, transferred, timeoutMs);
    }
    UsbStatus interruptIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred,
                          uint32_t timeoutMs) override {
        return device_->interruptIn(endpoint, buffer, transferred, timeoutMs);
    }
    // The descriptor, speed and endpoints are asked of the device at each call, so a change made
    // while the handle is open is seen through it.
    platform::usb::UsbDeviceDescriptor deviceDescriptor() const override { return device_->descriptor(); }
    platform::usb::UsbSpeed speed() const override { return device_->speed(); }
    platform::usb::UsbEndpoints endpoints() const override { return device_->endpoints(); }

private:
    // Weak, so that a handle left open does not keep the backend alive.
    std::weak_ptr<SimBackend> backend_;
    // Shared, so the device stays usable through this handle even after removeDevice() has taken
    // it off the bus.
    std::shared_ptr<SimK470> device_;
};

namespace {
std::filesystem::path stateFile() {
    const char* f = std::getenv("K470_SIM_STATE");
    // A variable that is set but empty counts as unset. The empty path means that no state is
    // kept.
    return f && *f ? std::filesystem::path(f) : std::filesystem::path();
}
}  // namespace

std::vector<UsbDeviceInfo> SimBackend::enumerate(std::string& error) {
    (void)error;
    std::vector<UsbDeviceInfo> out;
    // devices() returns a copy of the list, so the bus may change during the loop without
    // disturbing it.
    for (const auto& d : devices()) {
        if (!d->snapshot().plugged) continue;
        out.push_back(UsbDeviceInfo{d->name(), d->descriptor()});
    }
    return out;
}

std::shared_ptr<IUsbDevice> SimBackend::open(uint16_t vendorId, uint16_t productId, const std::string& name,
                                             std::string& error) {
    for (const auto& d : devices()) {
        const auto desc = d->descriptor();
        // An unplugged device stays in the list but is passed over here, so it looks absent to the
        // host.
        if (!d->snapshot().plugged || desc.idVendor != vendorId || desc.idProduct != productId) continue;
        // An empty name accepts the first device whose ids match. Names matter only when several
        // such devices are present.
        if (!name.empty() && name != d->name()) continue;
        {
            // The lock is taken only now because devices() takes it too, and this mutex is not
            // recursive. Holding it around the loop would deadlock.
            std::lock_guard<std::mutex> g(mutex_);
            ++openHandles_;
        }
        // shared_from_this() needs a backend that is owned by a shared_ptr, as persistent() and
        // process() create it. Several handles may be open on one device at the same time.
        return std::make_shared<SimDeviceHandle>(shared_from_this(), d);
    }
    error = "no scanner found";
    return nullptr;
}

std::shared_ptr<SimK470> SimBackend::addDevice(SimK470Config config) {
    // The device is built before the lock is taken, so other users of the bus do not wait for its
    // construction.
    auto d = std::make_shared<SimK470>(std::move(config));
    std::lock_guard<std::mutex> g(mutex_);
    devices_.push_back(d);
    return d;
}

void SimBackend::removeDevice(const std::shared_ptr<SimK470>& device) {
    std::lock_guard<std::mutex> g(mutex_);
    // A device that is not on the list leaves the list as it was.
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

std::vector<std::shared_ptr<SimK470>> SimBackend::devices() const {
    std::lock_guard<std::mutex> g(mutex_);
    return devices_;
}

int SimBackend::openHandles() const {
    std::lock_guard<std::mutex> g(mutex_);
    return openHandles_;
}

// Runs from the handle's destructor, so a failed save is only printed and not passed on. The state
// is saved at each close, not just when the last handle goes.
void SimBackend::handleClosed(SimK470& device) {
    std::filesystem::path file;
    {
        std::lock_guard<std::mutex> g(mutex_);
        --openHandles_;
        // The path is copied under the lock and the file is written after its release, so a slow
        // disk does not hold up the bus.
        file = stateFile_;
    }
    std::string error;
    if (!file.empty() && !device.saveToFile(file, error))
        std::cerr << "simulated K470: its state was not saved: " << error << '\n';
}

std::shared_ptr<SimBackend> SimBackend::persistent(const std::filesystem::path& file) {
    auto b = std::make_shared<SimBackend>();
    auto device = b->addDevice();
    // No lock is needed here, since nobody else can see the new backend yet.
    b->stateFile_ = file;
    std::string error;
    std::error_code ec;
    // A missing file is the normal first start and prints nothing. A file that cannot be used
    // leaves the device at power-on, because loadState() changes its registers and memories only
    // after the whole state has been checked.
    if (std::filesystem::exists(file, ec) && !device->loadFromFile(file, error))
        std::cerr << "simulated K470: starting from power-on, its saved state was not usable: " << error << '\n';
    return b;
}

std::shared_ptr<SimBackend> SimBackend::process() {
    // Never destroyed: like a real scanner, the process's device outlives every driver that uses it,
    // including a host's driver that is still scanning, or closing, while the process exits.
    static const std::shared_ptr<SimBackend>& backend = *new std::shared_ptr<SimBackend>([] {
        // The initialiser of a function's static runs once, even with several threads calling.
        // Both environment variables are therefore read at the first call, and later changes to
        // them have no effect.
        const auto file = stateFile();
        std::shared_ptr<SimBackend> b;
        if (!file.empty()) {
            b = persistent(file);
        } else {
            b = std::make_shared<SimBackend>();
            b->addDevice();
        }
        // Tests press the process's scanner's buttons through a control file.
        if (const char* buttons = std::getenv("K470_SIM_BUTTONS"); buttons && *buttons)
            for (const auto& d : b->devices()) d->setButtonControlFile(buttons);
        return b;
    }());
    return backend;
}

// Hands over a function, not a backend: process() runs when that function is called, and each call
// yields the same backend.
void registerSimBackend() {
    platform::usb::setSimBackendProvider(
        [] { return std::static_pointer_cast<platform::usb::IUsbBackend>(SimBackend::process()); });
}

}  // namespace k470::sim
