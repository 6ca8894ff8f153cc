#include "platform/sti/StillImage.h"

#include <fstream>
#include <mutex>

#include "platform/lock/NamedLock.h"

namespace k470::platform {

namespace {
std::mutex g_m;
std::shared_ptr<IStillImage> g_service;

// Device names become file names; anything but letters, digits, '-' and '_' is replaced.
std::string safeName(const std::string& s) {
    std::string out;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += ok ? c : '_';
    }
    return out;
}
}  // namespace

std::string FlagFileStillImage::flagFile(const std::string& description) {
    return (NamedLock::lockDir() / ("k470-sti-" + safeName(description) + ".notifications-off")).string();
}

bool FlagFileStillImage::deviceList(std::vector<std::string>& descriptions) {
    descriptions = {kStillImageDeviceName};
    return true;
}

bool FlagFileStillImage::enableHwNotifications(const std::string& description, bool on) {
    const std::string file = flagFile(description);
    std::error_code ec;
    if (on) return std::filesystem::remove(file, ec) || !ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    std::ofstream out(file, std::ios::trunc);
    out << "off\n";
    return static_cast<bool>(out);
}

bool FlagFileStillImage::hwNotificationsEnabled(const std::string& description) {
    std::error_code ec;
    return !std::filesystem::exists(flagFile(description), ec);
}

bool FlagFileStillImage::deviceDescription(const std::string& deviceName, std::string& description) {
    if (deviceName != kStillImageDeviceId) return false;
    description = kStillImageDeviceName;
    return true;
}

bool FakeStillImage::deviceList(std::vector<std::string>& descriptions) {
    if (failList) return false;
    descriptions = devices;
    return true;
}

bool FakeStillImage::enableHwNotifications(const std::string& description, bool on) {
    switches.emplace_back(description, on);
    return true;
}

bool FakeStillImage::hwNotificationsEnabled(const std::string& description) {
    // The last switch of the device decides; on until switched.
    for (auto it = switches.rbegin(); it != switches.rend(); ++it)
        if (it->first == description) return it->second;
    return true;
}

bool FakeStillImage::deviceDescription(const std::string& deviceName, std::string& description) {
    for (const auto& [name, desc] : names)
        if (name == deviceName) {
            description = desc;
            return true;
        }
    return false;
}

std::vector<std::string> stiLaunchArguments(const std::string& deviceName, int button) {
    if (button < 1 || button > static_cast<int>(kButtonEventIds.size())) return {};
    return {kStiDeviceArgument + deviceName, kStiEventArgument + std::string(kButtonEventIds[button - 1])};
}

IStillImage& stillImage() {
    std::lock_guard lock(g_m);
    if (!g_service) g_service = std::make_shared<FlagFileStillImage>();
    return *g_service;
}

std::shared_ptr<IStillImage> setStillImage(std::shared_ptr<IStillImage> service) {
    std::lock_guard lock(g_m);
    auto old = g_service;
    g_service = std::move(service);
    return old;
}

}  // namespace k470::platform
