#pragma once
// The login manager's inhibitor lock: while it is held the system neither sleeps nor shuts down. The
// manager (org.freedesktop.login1 on the system bus) hands out the lock as a file descriptor and keeps
// it while that descriptor is open anywhere, so the lock goes with Release and with a process that
// dies holding it.

#include <QDBusConnection>

#include <functional>
#include <string>

namespace k470::platform {

class LoginInhibitor {
public:
    // `bus` gives the connection the manager is reached on (the system bus when empty).
    explicit LoginInhibitor(std::function<QDBusConnection()> bus = {});
    ~LoginInhibitor();
    LoginInhibitor(const LoginInhibitor&) = delete;
    LoginInhibitor& operator=(const LoginInhibitor&) = delete;

    // Takes the "sleep:shutdown" lock in block mode for `who` and `why`; true when it is held (also
    // when it already was). False with the reason in `error` when no manager answers: the system
    // keeps its own power settings then.
    bool Hold(const std::string& who, const std::string& why, std::string* error = nullptr);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    std::function<QDBusConnection()> bus_;
    int fd_ = -1;
};

}  // namespace k470::platform
