/*
 * Decides which start of the panel is the running one and carries a button number from a later
 * start to it. The first instance works from Qt signals: a new connection leads to OnConnection,
 * then to OnReadable, which parses one line, asks the handler and replies. SendButton is the other
 * end and needs no event loop, since it blocks in short waits. The lock must be won before the
 * socket file is touched, because the lock alone decides who owns it.
 */
#include "panel/app/CSingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "panel/app/InstanceProtocol.h"
#include "platform/clock/Clock.h"

namespace k470::panel {

namespace {
// Each wait on the socket is this short, so the deadlines run on the process clock.
constexpr int kSliceMs = 20;
constexpr uint32_t kRetryPauseMs = 25;
}  // namespace

std::filesystem::path InstanceSocketPath(const std::string& name) {
    return platform::NamedLock::lockDir() / ("k470-" + name + ".sock");
}

CSingleInstance::CSingleInstance(const std::string& name, QObject* parent)
    : QObject(parent), m_name(name), m_lock(name) {}

CSingleInstance::~CSingleInstance() {
    if (m_server) m_server->close();
}

std::filesystem::path CSingleInstance::SocketPath() const { return InstanceSocketPath(m_name); }

bool CSingleInstance::TryBecomeFirst(std::string& error) {
    if (!m_lock.tryLock(0)) {
        error = m_lock.lastError();
        return false;
    }
    const QString path = QString::fromStdString(SocketPath().string());
    // Whatever socket file is there belongs to a panel that has died: the lock is ours.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    // Limits access to the socket to the current user; the option takes effect only if set before
    // listen.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        error = "cannot listen on " + SocketPath().string() + ": " + m_server->errorString().toStdString();
        // The lock is still held, so this remains the first instance, but with no server later
        // starts cannot connect and SendButton gives up after connectMs.
        m_server.reset();
        return true;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
    return true;
}

void CSingleInstance::OnConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        // Bytes that came in before readyRead was connected raise no signal for this handler, so
        // they are dealt with here.
        if (socket->bytesAvailable() > 0) OnReadable(socket);
    }
}

void CSingleInstance::OnReadable(QLocalSocket* socket) {
    // A request may arrive in pieces; until its newline is there the method returns, and the next
    // readyRead calls it again.
    if (!socket->canReadLine()) {
        // A peer that sends a long line without an end is no second start of ours.
        if (socket->bytesAvailable() > static_cast<qint64>(kInstanceLineMax)) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kInstanceLineMax + 1).trimmed();
    const auto button = ParseButtonRequest(line.toStdString());
    if (!button) {
        socket->abort();
        return;
    }
    const InstanceReply reply = m_handler ? m_handler(*button) : InstanceReply::Ok;
    socket->write(QByteArray::fromStdString(ReplyLine(reply)));
    socket->flush();
    socket->disconnectFromServer();
}

std::optional<InstanceReply> CSingleInstance::SendButton(const std::filesystem::path& socketPath, int button,
                                                         uint32_t connectMs, uint32_t replyMs, std::string* error) {
    QLocalSocket socket;
    const QString path = QString::fromStdString(socketPath.string());
    // The deadline is checked after an attempt, so at least one is made even with connectMs 0.
    const platform::Deadline connectBy(connectMs);
    while (true) {
        socket.connectToServer(path);
        if (socket.waitForConnected(kSliceMs)) break;
        socket.abort();
        if (connectBy.expired()) {
            if (error) *error = "no running panel answers on " + socketPath.string();
            return std::nullopt;
        }
        platform::sleepMs(kRetryPauseMs);
    }
    socket.write(QByteArray::fromStdString(ButtonRequestLine(button)));
    socket.flush();
    const platform::Deadline replyBy(replyMs);
    while (!socket.canReadLine()) {
        // The panel hangs up right after replying, so a closed socket with bytes still buffered is
        // not yet a failure: the answer may be in them.
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) {
            if (error) *error = "the running panel closed the connection without an answer";
            return std::nullopt;
        }
        if (replyBy.expired()) {
            if (error) *error = "the running panel did not answer in time";
            return std::nullopt;
        }
        socket.waitForReadyRead(kSliceMs);
    }
    const auto reply = ParseReply(socket.readLine(kInstanceLineMax + 1).toStdString());
    if (!reply && error) *error = "the running panel gave an answer that is none";
    return reply;
}

}  // namespace k470::panel
