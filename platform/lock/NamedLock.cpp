#include "platform/lock/NamedLock.h"

#include "platform/clock/Clock.h"
#include "platform/paths/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace k470::platform {

NamedLock::NamedLock(std::string name) : name_(std::move(name)) {}

NamedLock::~NamedLock() { unlock(); }

namespace {

bool writableDir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// The user's own folder under the temporary folder.
fs::path userRuntimeDir() {
    std::error_code ec;
    return fs::temp_directory_path(ec) / ("k470-run-" + std::to_string(::getuid()));
}

// A shared temporary folder is only trusted as a real folder (no link) that this user owns and nobody
// else can enter: anyone could otherwise hold or remove the lock file.
bool privateDir(const fs::path& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && !(st.st_mode & 077);
}

}  // namespace

fs::path NamedLock::lockDir() {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && *run) return fs::path(run);
    const fs::path root = paths::root();
    if (writableDir(root)) return root;
    const fs::path dir = userRuntimeDir();
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

bool NamedLock::trustedLockDir(fs::path& dir, std::string& error) {
    dir = lockDir();
    if (dir == userRuntimeDir() && !privateDir(dir)) {
        error = "its folder " + dir.string() + " is not private to this user";
        return false;
    }
    return true;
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
    heldElsewhere_ = false;
    if (fs::path dir; !trustedLockDir(dir, lastError_)) {
        lastError_ = "cannot make lock file " + f.string() + ": " + lastError_;
        return false;
    }
    std::error_code ec;
    fs::create_directories(f.parent_path(), ec);
    const int fd = ::open(f.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        lastError_ = "cannot open lock file " + f.string() + ": " + std::strerror(errno);
        return false;
    }
    // The holder is another process, which lets go in wall time: a process running on virtual time
    // must not give up before the holder could possibly have finished.
    IClock& wall = realClock();
    Deadline deadline(timeoutMs, wall);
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
            heldElsewhere_ = true;
            lastError_ = "lock " + name_ + " is held by another process";
            break;
        }
        // Looked at every millisecond: a holder that takes the lock for a few milliseconds at a time
        // (the button monitor) must not hide every look of a waiter that is itself slowed down.
        wall.sleepMs(1);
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
