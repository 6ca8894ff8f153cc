#include "platform/sti/StillImage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += ok ? c : '_';
    }
    return out;
}

// The descriptor still names the file at the path (nobody removed or replaced it in between).
bool stillAt(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The flag's path when its folder is one the scanner lock trusts; empty otherwise.
std::string trustedFlag(const std::string& description) {
    std::filesystem::path dir;
    std::string error;
    if (!NamedLock::trustedLockDir(dir, error)) return {};
    return FlagFileStillImage::flagFile(description);
}

// True when no live holder has the flag: there is none, or it was stale and is now removed.
bool noLiveFlag(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT;
    // A holder keeps a shared lock: if this exclusive one is granted, nobody holds the flag.
    const bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (stale && stillAt(fd, file)) ::unlink(file.c_str());
    ::close(fd);
    return stale;
}
}  // namespace

FlagFileStillImage::~FlagFileStillImage() {
    for (const auto& [description, fd] : held_) ::close(fd);
}

std::string FlagFileStillImage::flagFile(const std::string& description) {
    return (NamedLock::lockDir() / ("k470-sti-" + safeName(description) + ".notifications-off")).string();
}

bool FlagFileStillImage::deviceList(std::vector<std::string>& descriptions) {
    descriptions = {kStillImageDeviceName};
    return true;
}

bool FlagFileStillImage::enableHwNotifications(const std::string& description, bool on) {
    const std::string file = trustedFlag(description);
    if (file.empty()) return false;
    std::lock_guard lock(m_);
    const auto held = held_.find(description);
    if (on) {
        if (held == held_.end()) {
            // Not ours: another process's live flag stays, a stale one goes.
            noLiveFlag(file);
            return true;
        }
        // Removed only when no other process holds it as well.
        if (::flock(held->second, LOCK_EX | LOCK_NB) == 0 && stillAt(held->second, file)) ::unlink(file.c_str());
        ::close(held->second);
        held_.erase(held);
        return true;
    }
    if (held != held_.end()) return true;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    // A reader that found the flag stale may remove it between this open and the lock: then the flag
    // is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_SH) != 0 || !stillAt(fd, file)) {
            ::close(fd);
            continue;
        }
        const std::string text = "off " + std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
            ::close(fd);
            return false;
        }
        held_[description] = fd;
        return true;
    }
    return false;
}

bool FlagFileStillImage::hwNotificationsEnabled(const std::string& description) {
    // A flag in a folder anyone may write to says nothing.
    const std::string file = trustedFlag(description);
    if (file.empty()) return true;
    std::lock_guard lock(m_);
    return !held_.count(description) && noLiveFlag(file);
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
