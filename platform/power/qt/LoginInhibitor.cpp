/*
 * Takes the login manager's inhibitor lock over D-Bus and keeps it as an open file descriptor. fd_
 * is the whole state: zero or more means held, -1 means not held. Hold() fills it, and Release(),
 * which the destructor also calls, closes it.
 */
#include "platform/power/qt/LoginInhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace k470::platform {

namespace {
// Limits how long Hold() can block its caller waiting for the manager's reply.
constexpr int kCallTimeoutMs = 2000;
}  // namespace

LoginInhibitor::LoginInhibitor(std::function<QDBusConnection()> bus) : bus_(std::move(bus)) {}

LoginInhibitor::~LoginInhibitor() { Release(); }

bool LoginInhibitor::Hold(const std::string& who, const std::string& why, std::string* error) {
    // A repeated call sends nothing, so the who and why of the first hold stay in force.
    if (fd_ >= 0) return true;
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    // Qt's bus connections live in the process's application.
    if (!QCoreApplication::instance()) return fail("no application to reach the system bus from");
    QDBusConnection bus = bus_ ? bus_() : QDBusConnection::systemBus();
    if (!bus.isConnected()) return fail("no system bus: " + bus.lastError().message().toStdString());
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    // The manager reads these by position: what to inhibit, who asks, why, and the mode.
    call << QStringLiteral("sleep:shutdown") << QString::fromStdString(who) << QString::fromStdString(why)
         << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) return fail("the login manager refused: " + reply.error().message().toStdString());
    // The reply's descriptor closes with the reply; the lock is a copy of our own.
    fd_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return fail("the login manager's lock could not be kept");
    return true;
}

// Resetting fd_ makes a second call harmless and lets Hold() take a new lock. The descriptor is
// close-on-exec, so programs started by exec do not keep the lock open.
void LoginInhibitor::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace k470::platform
