#pragma once
// A named lock between processes (the one-user scanner lock): flock on a file named after the lock in
// $XDG_RUNTIME_DIR; when that is unset, in the run-time root, or where the root can not be written to
// (an installed, read-only one), in a private folder of the user's under the temporary folder. The
// kernel releases it when the holder dies.

#include <cstdint>
#include <filesystem>
#include <string>

namespace k470::platform {

class NamedLock {
public:
    explicit NamedLock(std::string name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock, trying until timeoutMs of wall time has passed (the holder is another process,
    // whatever clock this one runs on). False on time-out or
    // when the lock file cannot be opened (lastError() says why).
    bool tryLock(uint32_t timeoutMs);
    void unlock();
    bool held() const { return fd_ >= 0; }
    // After a failed tryLock: true when another holder had it, false when no lock could be made at all.
    bool heldElsewhere() const { return heldElsewhere_; }
    const std::string& lastError() const { return lastError_; }
    std::filesystem::path file() const;

    // The folder the lock files live in.
    static std::filesystem::path lockDir();
    // The same folder, when it may hold a file another process trusts: the fall-back under the shared
    // temporary folder only when it is private to this user. False with the reason otherwise.
    static bool trustedLockDir(std::filesystem::path& dir, std::string& error);

private:
    std::string name_;
    int fd_ = -1;
    std::string lastError_;
    bool heldElsewhere_ = false;
};

}  // namespace k470::platform
