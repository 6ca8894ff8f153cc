#pragma once
// A named lock between processes (the one-user scanner lock): flock on a file named after the lock in
// $XDG_RUNTIME_DIR (or the run-time root when unset). The kernel releases it when the holder dies.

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

    // Takes the lock, trying until timeoutMs has passed on the process clock. False on time-out or
    // when the lock file cannot be opened (lastError() says why).
    bool tryLock(uint32_t timeoutMs);
    void unlock();
    bool held() const { return fd_ >= 0; }
    const std::string& lastError() const { return lastError_; }
    std::filesystem::path file() const;

    // The folder the lock files live in.
    static std::filesystem::path lockDir();

private:
    std::string name_;
    int fd_ = -1;
    std::string lastError_;
};

}  // namespace k470::platform
