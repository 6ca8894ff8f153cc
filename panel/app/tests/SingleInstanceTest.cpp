// The single-instance protocol over a real local socket in a temporary lock folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>

#include <fstream>
#include <future>

#include "panel/app/CSingleInstance.h"
#include "panel/app/InstanceProtocol.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel {
namespace {

// A second start from another thread, while this one runs the first instance's event loop.
std::optional<InstanceReply> SecondStart(const std::filesystem::path& socket, int button, std::string* error = nullptr,
                                         uint32_t connectMs = 2000) {
    auto f = std::async(std::launch::async,
                        [=] { return CSingleInstance::SendButton(socket, button, connectMs, 5000, error); });
    while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return f.get();
}

TEST(InstanceProtocol, RequestAndReplyLines) {
    for (int b = 0; b <= 4; ++b) EXPECT_EQ(ParseButtonRequest(ButtonRequestLine(b).substr(0, 8)), b);
    for (const char* bad : {"BUTTON 5", "BUTTON -1", "BUTTON 12", "button 1", "BUTTON", "", "BUTTON  1"})
        EXPECT_FALSE(ParseButtonRequest(bad)) << bad;
    EXPECT_EQ(ParseReply("OK\n"), InstanceReply::Ok);
    EXPECT_EQ(ParseReply("BUSY\r\n"), InstanceReply::Busy);
    EXPECT_FALSE(ParseReply("busy\n"));
}

TEST(SingleInstance, SecondStartHandsItsButtonToTheFirstAndHearsItsAnswer) {
    test::TempRoot root{{.virtualClock = false}};
    CSingleInstance first("Quintaven");
    std::string error;
    ASSERT_TRUE(first.TryBecomeFirst(error)) << error;
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(first.SocketPath().parent_path(), root.path() / "run");

    std::vector<int> handled;
    first.SetHandler([&](int b) {
        handled.push_back(b);
        return b == 4 ? InstanceReply::Busy : InstanceReply::Ok;
    });
    CSingleInstance second("Quintaven");
    EXPECT_FALSE(second.TryBecomeFirst(error));

    EXPECT_EQ(SecondStart(first.SocketPath(), 2), InstanceReply::Ok);
    EXPECT_EQ(SecondStart(first.SocketPath(), 4), InstanceReply::Busy);
    EXPECT_EQ(SecondStart(first.SocketPath(), 0), InstanceReply::Ok);
    EXPECT_EQ(handled, (std::vector<int>{2, 4, 0}));

    // A peer that sends no request is dropped without reaching the panel.
    QLocalSocket stranger;
    stranger.connectToServer(QString::fromStdString(first.SocketPath().string()));
    ASSERT_TRUE(stranger.waitForConnected(1000));
    stranger.write("HELLO\n");
    stranger.flush();
    for (int i = 0; i < 200 && stranger.state() == QLocalSocket::ConnectedState; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        stranger.waitForDisconnected(5);
    }
    EXPECT_NE(stranger.state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(handled.size(), 3u);
}

TEST(SingleInstance, TheLockHolderReplacesADeadPanelsSocketAndOnlyItDoes) {
    test::TempRoot root{{.virtualClock = false}};
    const auto socket = InstanceSocketPath("Quintaven");
    std::filesystem::create_directories(socket.parent_path());
    std::ofstream(socket) << "left by a panel that was killed";

    // Nobody answers on a stale file: the second start gives up after its connect time.
    std::string error;
    EXPECT_FALSE(SecondStart(socket, 1, &error, 300));
    EXPECT_NE(error.find("no running panel"), std::string::npos) << error;

    {
        CSingleInstance first("Quintaven");
        ASSERT_TRUE(first.TryBecomeFirst(error));
        EXPECT_EQ(SecondStart(socket, 3), InstanceReply::Ok);
        // A second start never touches the live socket.
        CSingleInstance second("Quintaven");
        EXPECT_FALSE(second.TryBecomeFirst(error));
        EXPECT_EQ(SecondStart(socket, 1), InstanceReply::Ok);
    }
    // The first is gone (its lock with it): the next start is the first instance.
    CSingleInstance next("Quintaven");
    EXPECT_TRUE(next.TryBecomeFirst(error)) << error;
    EXPECT_EQ(SecondStart(socket, 1), InstanceReply::Ok);
}

}  // namespace
}  // namespace k470::panel
