/*
 * Reaches USB devices through libusb. The backend starts one libusb context when it is first
 * needed, and both listing and opening go through it. Opening walks the device list, claims
 * interface 0 and finds its pipes, then hands the handle to a device object that makes the
 * transfers. That object shares the context, so it may outlive the backend. Libusb's codes become
 * a UsbStatus for transfers and an error text for listing and opening.
 */
#include "platform/usb/LibusbBackend.h"

#include <libusb.h>

#include <climits>
#include <cstdio>

namespace k470::platform::usb {

// Owns the libusb context; every opened device keeps it alive until the device is closed.
class LibusbContext {
public:
    libusb_context* ctx = nullptr;
    ~LibusbContext() {
        // Null after a failed start. The check matters because libusb_exit(nullptr) would act on
        // libusb's default context.
        if (ctx) libusb_exit(ctx);
    }
};

namespace {

// Codes without a case of their own, such as access denied or busy, become the general Error.
UsbStatus toStatus(int rc) {
    switch (rc) {
        case LIBUSB_SUCCESS: return UsbStatus::Ok;
        case LIBUSB_ERROR_TIMEOUT: return UsbStatus::Timeout;
        case LIBUSB_ERROR_PIPE: return UsbStatus::Stall;
        case LIBUSB_ERROR_NO_DEVICE: return UsbStatus::NoDevice;
        case LIBUSB_ERROR_OVERFLOW: return UsbStatus::Overflow;
        default: return UsbStatus::Error;
    }
}

// Bus 1 with address 5 gives "1-5". enumerate reports this form and open compares against it, so
// both must build it here. The address can change when a device is plugged in again.
std::string busAddress(libusb_device* dev) {
    char text[32];
    std::snprintf(text, sizeof text, "%u-%u", libusb_get_bus_number(dev), libusb_get_device_address(dev));
    return text;
}

UsbSpeed toSpeed(int speed) {
    switch (speed) {
        case LIBUSB_SPEED_LOW: return UsbSpeed::Low;
        case LIBUSB_SPEED_FULL: return UsbSpeed::Full;
        case LIBUSB_SPEED_HIGH: return UsbSpeed::High;
        case LIBUSB_SPEED_SUPER:
        case LIBUSB_SPEED_SUPER_PLUS: return UsbSpeed::Super;
        default: return UsbSpeed::Unknown;
    }
}

// libusb takes int lengths and unsigned time-outs where 0 would mean "forever".
int clampLength(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }
// A time-out of 0 becomes 1 ms, the shortest wait libusb can be given; other values pass
// unchanged.
unsigned int clampTimeout(uint32_t ms) { return ms == 0 ? 1u : ms; }

// Owns an open handle whose interface 0 is already claimed. Descriptor, endpoints and speed are
// copies taken at opening, so reading them needs no bus traffic and still works after the device
// is gone.
class LibusbDevice final : public IUsbDevice {
public:
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle, UsbDeviceDescriptor descriptor,
                 UsbEndpoints endpoints, UsbSpeed speed)
        : context_(std::move(context)), handle_(handle), descriptor_(descriptor), endpoints_(endpoints), speed_(speed) {
    }

    ~LibusbDevice() override {
        // The interface is released while the handle is still open. context_ is destroyed after
        // this body, so libusb_exit cannot come before the close.
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
    }

    UsbStatus controlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                              std::span<uint8_t> data, size_t& transferred, uint32_t timeoutMs) override {
        transferred = 0;
        // The length field of a control request has 16 bits: 65535 bytes fit, while 65536 would be
        // cut to 0 by the cast below.
        if (data.size() > 0xFFFF) return UsbStatus::Error;
        const int rc = libusb_control_transfer(handle_, bmRequestType, bRequest, wValue, wIndex, data.data(),
                                               static_cast<uint16_t>(data.size()), clampTimeout(timeoutMs));
        if (rc < 0) return toStatus(rc);
        // A result of zero or more is the number of data bytes moved, so a short answer is still
        // Ok and the caller must look at transferred. After a failure it stays 0.
        transferred = static_cast<size_t>(rc);
        return UsbStatus::Ok;
    }

    UsbStatus bulkIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t timeoutMs) override {
        return bulk(endpoint, buffer.data(), buffer.size(), transferred, timeoutMs);
    }

    UsbStatus bulkOut(uint8_t endpoint, std::span<const uint8_t> data, size_t& transferred,
                      uint32_t timeoutMs) override {
        // libusb's signature is not const-correct; an OUT transfer only reads the buffer.
        return bulk(endpoint, const_cast<uint8_t*>(data.data()), data.size(), transferred, timeoutMs);
    }

    UsbStatus interruptIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred,
                          uint32_t timeoutMs) override {
        int n = 0;
        const int rc = libusb_interrupt_transfer(handle_, endpoint, buffer.data(), clampLength(buffer.size()), &n,
                                                 clampTimeout(timeoutMs));
        // The count is kept whatever the status is, as in bulk.
        transferred = n > 0 ? static_cast<size_t>(n) : 0;
        return toStatus(rc);
    }

    UsbDeviceDescriptor deviceDescriptor() const override { return descriptor_; }
    UsbSpeed speed() const override { return speed_; }
    UsbEndpoints endpoints() const override { return endpoints_; }

private:
    // Serves both directions: libusb takes the direction from the top bit of the endpoint address.
    // A size above INT_MAX is cut, so one call may move less than was asked even when it succeeds.
    UsbStatus bulk(uint8_t endpoint, uint8_t* data, size_t size, size_t& transferred, uint32_t timeoutMs) {
        int n = 0;
        const int rc = libusb_bulk_transfer(handle_, endpoint, data, clampLength(size), &n, clampTimeout(timeoutMs));
        // A partial transfer before a time-out still moved data; the caller counts it.
        transferred = n > 0 ? static_cast<size_t>(n) : 0;
        return toStatus(rc);
    }

    std::shared_ptr<LibusbContext> context_;
    libusb_device_handle* handle_;
    UsbDeviceDescriptor descriptor_;
    UsbEndpoints endpoints_;
    UsbSpeed speed_;
};

// The first bulk IN, first bulk OUT and first interrupt IN of interface 0.
bool findEndpoints(libusb_device* dev, UsbEndpoints& out) {
    libusb_config_descriptor* config = nullptr;
    // A device without an active configuration has no pipes to offer, and nothing has been
    // allocated yet.
    if (libusb_get_active_config_descriptor(dev, &config) != LIBUSB_SUCCESS || !config) return false;
    bool haveIn = false, haveOut = false, haveInt = false;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        for (int i = 0; i < alt.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[i];
            // The low two bits of bmAttributes give the transfer type and the top bit of the
            // address gives the direction: attributes 2 with address 0x81 is a bulk IN, with
            // address 0x02 a bulk OUT.
            const int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
            const bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
            if (type == LIBUSB_TRANSFER_TYPE_BULK && in && !haveIn) {
                out.bulkIn = ep.bEndpointAddress;
                // The packet size is taken from the bulk IN endpoint; that of the bulk OUT is not
                // recorded.
                out.maxPacketBulk = ep.wMaxPacketSize;
                haveIn = true;
            } else if (type == LIBUSB_TRANSFER_TYPE_BULK && !in && !haveOut) {
                out.bulkOut = ep.bEndpointAddress;
                haveOut = true;
            } else if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && !haveInt) {
                out.interruptIn = ep.bEndpointAddress;
                haveInt = true;
            }
        }
    }
    libusb_free_config_descriptor(config);
    // All three pipes are required. On false, out may already hold some of them and must not be
    // used.
    return haveIn && haveOut && haveInt;
}

}  // namespace

LibusbBackend::LibusbBackend() = default;
LibusbBackend::~LibusbBackend() = default;

std::shared_ptr<LibusbContext> LibusbBackend::context(std::string& error) {
    // Held across the start, so two threads asking first at the same time share one context.
    std::lock_guard<std::mutex> g(mutex_);
    if (!context_) {
        auto ctx = std::make_shared<LibusbContext>();
        const int rc = libusb_init(&ctx->ctx);
        if (rc != LIBUSB_SUCCESS) {
            // Keeps the destructor from calling libusb_exit for a context that never started.
            // context_ stays empty, so the next call tries again.
            ctx->ctx = nullptr;
            error = std::string("the USB bus cannot be read: ") + libusb_strerror(rc);
            return nullptr;
        }
        context_ = ctx;
    }
    return context_;
}

// error is written only on failure, so a caller must clear it first to tell an empty bus from an
// unreadable one.
std::vector<UsbDeviceInfo> LibusbBackend::enumerate(std::string& error) {
    std::vector<UsbDeviceInfo> result;
    auto ctx = context(error);
    if (!ctx) return result;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx->ctx, &list);
    if (count < 0) {
        error = std::string("the USB device list cannot be read: ") + libusb_strerror(static_cast<int>(count));
        return result;
    }
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        // A device whose descriptor cannot be read is left out, and the listing goes on.
        if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS) continue;
        UsbDeviceInfo info;
        info.name = busAddress(list[i]);
        info.descriptor.idVendor = d.idVendor;
        info.descriptor.idProduct = d.idProduct;
        info.descriptor.bcdDevice = d.bcdDevice;
        result.push_back(info);
    }
    // The 1 also drops the list's reference to each device; the results hold copied values, so
    // nothing points into the list any more.
    libusb_free_device_list(list, 1);
    return result;
}

std::shared_ptr<IUsbDevice> LibusbBackend::open(uint16_t vendorId, uint16_t productId, const std::string& name,
                                                std::string& error) {
    auto ctx = context(error);
    if (!ctx) return nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx->ctx, &list);
    if (count < 0) {
        error = std::string("the USB device list cannot be read: ") + libusb_strerror(static_cast<int>(count));
        return nullptr;
    }
    std::shared_ptr<IUsbDevice> opened;
    // Stands unless a matching device fails below. With several failures the last reason remains,
    // and success clears it.
    error = "no scanner found";
    for (ssize_t i = 0; i < count && !opened; ++i) {
        libusb_device* dev = list[i];
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(dev, &d) != LIBUSB_SUCCESS) continue;
        if (d.idVendor != vendorId || d.idProduct != productId) continue;
        // With a name given, vendor and product must match as well.
        if (!name.empty() && name != busAddress(dev)) continue;
        libusb_device_handle* handle = nullptr;
        // A device that was just re-enumerated may refuse the first open.
        int rc = libusb_open(dev, &handle);
        if (rc != LIBUSB_SUCCESS) rc = libusb_open(dev, &handle);
        if (rc != LIBUSB_SUCCESS) {
            error = std::string("the scanner cannot be opened: ") + libusb_strerror(rc);
            continue;
        }
        // Must come before the claim: libusb then detaches a kernel driver when claiming and gives
        // it back on release. The result is ignored, as some platforms do not support this.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        rc = libusb_claim_interface(handle, 0);
        UsbEndpoints endpoints;
        if (rc != LIBUSB_SUCCESS) {
            error = std::string("the scanner is in use: ") + libusb_strerror(rc);
        } else if (!findEndpoints(dev, endpoints)) {
            error = "the scanner does not offer the expected pipes";
            libusb_release_interface(handle, 0);
        } else {
            UsbDeviceDescriptor descriptor;
            descriptor.idVendor = d.idVendor;
            descriptor.idProduct = d.idProduct;
            descriptor.bcdDevice = d.bcdDevice;
            // The handle now belongs to the device object. The continue below skips the
            // libusb_close at the end of the loop body, and the loop then stops because opened is
            // set.
            opened = std::make_shared<LibusbDevice>(ctx, handle, descriptor, endpoints,
                                                    toSpeed(libusb_get_device_speed(dev)));
            error.clear();
            continue;
        }
        // Reached when the claim or the pipe search failed; the next matching device is then
        // tried.
        libusb_close(handle);
    }
    // An open handle keeps its own reference to its device, so dropping the list's references
    // leaves the opened one usable.
    libusb_free_device_list(list, 1);
    return opened;
}

}  // namespace k470::platform::usb
