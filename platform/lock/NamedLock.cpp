#include "platform/lock/NamedLock.h"

#include "platform/clock/Clock.h"
#include "platform/paths/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace k470::platform {

NamedLock::NamedLock(std::string name) : name_(std::move(name)) {}

NamedLock::~NamedLock() { unlock(); }

fs::path NamedLock::lockDir() {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && *run) return fs::path(run);
    return paths::root();
}

fs::path NamedLock::file() const {
    // The name becomes a file name: anything but letters, digits, '-', '_' and '.' is replaced.
    std::string safe;
    for (char c : name_) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        safe.push_back(ok ? c : '_');
    }
    if (safe.empty() || safe[0] == '.') safe.insert(safe.begin(), '_');
    return lockDir() / ("k470-" + safe + ".lock");
}

bool NamedLock::tryLock(uint32_t timeoutMs) {
    if (held()) return true;
    const fs::path f = file();
    std::error_code ec;
    fs::create_directories(f.parent_path(), ec);
    const int fd = ::open(f.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        lastError_ = "cannot open lock file " + f.string() + ": " + std::strerror(errno);
        return false;
    }
    Deadline deadline(timeoutMs);
    while (true) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            lastError_.clear();
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            lastError_ = "cannot lock " + f.string() + ": " + std::strerror(errno);
            break;
        }
        if (deadline.expired()) {
            lastError_ = "lock " + name_ + " is held by another process";
            break;
        }
        sleepMs(10);
    }
    ::close(fd);
    return false;
}

void NamedLock::unlock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace k470::platform
