#pragma once
// Still-image device events: the list of still-image devices and the switch of a device's hardware
// notifications (its front-panel buttons starting the button panel). The switch is a flag file in the
// lock folder that the button monitor reads before it acts on a button.

#include <memory>
#include <string>
#include <vector>

namespace k470::platform {

class IStillImage {
public:
    virtual ~IStillImage() = default;
    // The descriptions of the still-image devices; false when the list cannot be had.
    virtual bool deviceList(std::vector<std::string>& descriptions) = 0;
    // Switches the named device's hardware notifications; false when it cannot.
    virtual bool enableHwNotifications(const std::string& description, bool on) = 0;
};

// The description every K470 carries in the device list.
inline constexpr const char* kStillImageDeviceName = "Velkaro_K470";

// Lists the K470 (real or simulated, one is always there) and keeps the notification flag as a file.
class FlagFileStillImage final : public IStillImage {
public:
    bool deviceList(std::vector<std::string>& descriptions) override;
    bool enableHwNotifications(const std::string& description, bool on) override;
    // True unless the flag file says the device's notifications are off (what the monitor asks).
    static bool hwNotificationsEnabled(const std::string& description);
    static std::string flagFile(const std::string& description);
};

// Tests: an in-memory service that can be told to fail or to list other devices.
class FakeStillImage final : public IStillImage {
public:
    bool deviceList(std::vector<std::string>& descriptions) override;
    bool enableHwNotifications(const std::string& description, bool on) override;

    bool failList = false;
    std::vector<std::string> devices{kStillImageDeviceName};
    std::vector<std::pair<std::string, bool>> switches;  // every enableHwNotifications call
};

// The process-wide service (a FlagFileStillImage until a test sets another).
IStillImage& stillImage();
std::shared_ptr<IStillImage> setStillImage(std::shared_ptr<IStillImage> service);

}  // namespace k470::platform
