#pragma once
// Still-image device events: the list of still-image devices, the description of a device by its name
// (what the button panel is told on its command line), the switch of a device's hardware notifications
// (its front-panel buttons starting the button panel) and the four button events. The switch is a flag
// file in the lock folder that the button monitor reads before it acts on a button; the process that
// switched the notifications off holds a lock on the flag for as long as it keeps them off, so a flag
// whose holder died (a host killed while scanning) is seen to be stale and removed.

#include <array>
#include <map>
#include <memory>
#include <mutex>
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
    // Whether the device's notifications are on (they are unless someone switched them off).
    virtual bool hwNotificationsEnabled(const std::string& description) = 0;
    // The description of the device called deviceName; false for a device it does not know.
    virtual bool deviceDescription(const std::string& deviceName, std::string& description) = 0;
};

// The description every K470 carries in the device list.
inline constexpr const char* kStillImageDeviceName = "Velkaro_K470";
// The name of the K470 in the device list (one scanner, real or simulated, is always there).
inline constexpr const char* kStillImageDeviceId = "K470-0";

// The events of the scanner's four front-panel buttons: bit i of the button word, button i + 1.
inline constexpr std::array<const char*, 4> kButtonEventIds = {
    "{f727707f-2e42-4e26-8e65-7ab6b0ab2ce0}",
    "{f7277080-2e42-4e26-8e65-7ab6b0ab2ce0}",
    "{f7277081-2e42-4e26-8e65-7ab6b0ab2ce0}",
    "{f7277082-2e42-4e26-8e65-7ab6b0ab2ce0}",
};

// The launch information a button's event gives the button panel: its command line
// "/StiDevice:<device name> /StiEvent:<event id>".
inline constexpr const char* kStiDeviceArgument = "/StiDevice:";
inline constexpr const char* kStiEventArgument = "/StiEvent:";
// The panel's arguments for button (1..4) of the device; empty for any other button.
std::vector<std::string> stiLaunchArguments(const std::string& deviceName, int button);

// The one-user lock of the scanner: the data source holds it while it uses the scanner, and the button
// monitor takes it only for one look at the buttons.
inline constexpr const char* kScannerLockName = "Marzen Velkaro_K470 Twain User Interface Mutex Object";

// Lists the K470 (real or simulated, one is always there) and keeps the notification flag as a file.
// Switching off makes the flag (with this process's id in it) and keeps a shared lock on it; switching
// on removes the flag this object holds. A flag nobody holds a lock on is stale: whoever reads it
// removes it. The flag lives only in a lock folder the scanner lock would trust.
class FlagFileStillImage final : public IStillImage {
public:
    FlagFileStillImage() = default;
    ~FlagFileStillImage() override;  // lets go of its flags without removing them (they become stale)
    FlagFileStillImage(const FlagFileStillImage&) = delete;
    FlagFileStillImage& operator=(const FlagFileStillImage&) = delete;

    bool deviceList(std::vector<std::string>& descriptions) override;
    bool enableHwNotifications(const std::string& description, bool on) override;
    // True unless a live holder's flag says the device's notifications are off (what the monitor asks).
    bool hwNotificationsEnabled(const std::string& description) override;
    bool deviceDescription(const std::string& deviceName, std::string& description) override;
    static std::string flagFile(const std::string& description);

private:
    std::mutex m_;
    std::map<std::string, int> held_;  // description -> the locked flag's descriptor
};

// Tests: an in-memory service that can be told to fail or to list other devices.
class FakeStillImage final : public IStillImage {
public:
    bool deviceList(std::vector<std::string>& descriptions) override;
    bool enableHwNotifications(const std::string& description, bool on) override;
    bool hwNotificationsEnabled(const std::string& description) override;
    bool deviceDescription(const std::string& deviceName, std::string& description) override;

    bool failList = false;
    std::vector<std::string> devices{kStillImageDeviceName};
    // Device names and their descriptions.
    std::vector<std::pair<std::string, std::string>> names{{kStillImageDeviceId, kStillImageDeviceName}};
    std::vector<std::pair<std::string, bool>> switches;  // every enableHwNotifications call
};

// The process-wide service (a FlagFileStillImage until a test sets another).
IStillImage& stillImage();
std::shared_ptr<IStillImage> setStillImage(std::shared_ptr<IStillImage> service);

}  // namespace k470::platform
