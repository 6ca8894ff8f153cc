// The inhibitor against a stand-in login manager on a private bus: the lock asked for as the system
// expects it, held while a scan would run, given back by Release; and no manager at all is a clear
// refusal, not a hang.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QThread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/power/qt/LoginInhibitor.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::platform {
namespace {

// A bus of the test's own: dbus-daemon listening on a socket in a temporary folder.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& dir) : socket_(dir / "bus") {
        const auto config = dir / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << socket_.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
                                 "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>";
        SpawnOptions o;
        o.wait = false;
        const auto r = startProgram(K470_DBUS_DAEMON, {"--nofork", "--config-file=" + config.string()}, o);
        EXPECT_TRUE(r.started) << r.error;
        pid_ = r.pid;
        for (int i = 0; i < 500 && !std::filesystem::exists(socket_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~PrivateBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    QDBusConnection connect(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus("unix:path=" + QString::fromStdString(socket_.string()), name);
    }

private:
    std::filesystem::path socket_;
    int pid_ = -1;
    std::vector<QString> names_;
};

// The login manager's Inhibit: records the call and hands out the write end of a pipe whose read end
// it keeps, so the test sees when every copy of the lock is closed.
class FakeLogin final : public QDBusVirtualObject {
public:
    std::mutex lock;
    QStringList args;
    int readEnd = -1;
    ~FakeLogin() override {
        if (readEnd >= 0) ::close(readEnd);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        if (m.member() != "Inhibit") return false;
        int p[2];
        if (::pipe(p) != 0) return false;
        QDBusUnixFileDescriptor lockFd(p[1]);  // its own copy
        ::close(p[1]);
        {
            std::lock_guard<std::mutex> g(lock);
            args.clear();
            for (const QVariant& v : m.arguments()) args << v.toString();
            readEnd = p[0];
        }
        c.send(m.createReply(QVariant::fromValue(lockFd)));
        return true;
    }
    // True when every write end of the pipe has been closed (within a second).
    bool released() {
        pollfd p{readEnd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
        char b;
        return ::read(readEnd, &b, 1) == 0;
    }
};

TEST(LoginInhibitor, HoldsTheSleepAndShutdownLockUntilReleased) {
    test::TempRoot root;
    PrivateBus bus(root.path());
    QDBusConnection service = bus.connect("login-service");
    ASSERT_TRUE(service.isConnected());
    QThread serviceThread;
    serviceThread.start();
    FakeLogin login;
    login.moveToThread(&serviceThread);
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/login1", &login));
    ASSERT_TRUE(service.registerService("org.freedesktop.login1"));

    {
        LoginInhibitor inhibitor([&bus] { return bus.connect("inhibitor"); });
        std::string error;
        ASSERT_TRUE(inhibitor.Hold("Velkaro_K470", "A scan is running", &error)) << error;
        EXPECT_TRUE(inhibitor.Held());
        {
            std::lock_guard<std::mutex> g(login.lock);
            EXPECT_EQ(login.args, (QStringList{"sleep:shutdown", "Velkaro_K470", "A scan is running", "block"}));
        }
        EXPECT_TRUE(inhibitor.Hold("Velkaro_K470", "again", &error)) << "a second hold keeps the first";
        pollfd p{login.readEnd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 100), 0) << "the lock is still open";
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.Held());
        EXPECT_TRUE(login.released());
    }
    service.unregisterObject("/org/freedesktop/login1");
    // The stand-in goes back to this thread (only its own thread may give it away) before it ends.
    QThread* here = QThread::currentThread();
    QMetaObject::invokeMethod(
        &login, [&login, here] { login.moveToThread(here); }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
}

TEST(LoginInhibitor, WithoutALoginManagerTheHoldFailsAndSaysWhy) {
    test::TempRoot root;
    PrivateBus bus(root.path());
    LoginInhibitor inhibitor([&bus] { return bus.connect("lonely"); });
    std::string error;
    EXPECT_FALSE(inhibitor.Hold("Velkaro_K470", "A scan is running", &error));
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_NE(error.find("login manager"), std::string::npos) << error;
}

}  // namespace
}  // namespace k470::platform
