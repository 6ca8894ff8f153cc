/*
 * Passes one-byte job numbers from other programs to the running fax sender over a local socket.
 * On the receiving side the lock comes first, then the socket file is replaced, and each
 * connection yields one byte for the handler. The sending side needs no object and no event loop:
 * it blocks its caller and retries until a listener accepts or its time has passed.
 */
#include "fax_sender/kelvane/KvJobSocket.h"

#include "platform/clock/Clock.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace k470::kelvane {

namespace {
// Each wait on the socket is this short, so the deadlines run on the process clock.
constexpr int kSliceMs = 20;
// Connecting to a missing socket fails at once, without using up kSliceMs, so this pause keeps the
// retries from spinning.
constexpr uint32_t kRetryPauseMs = 25;
}  // namespace

std::filesystem::path kvJobSocketPath() { return platform::NamedLock::lockDir() / "k470-Kelvane-jobs.sock"; }

KvJobSocket::KvJobSocket(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), lock_("Kelvane") {}

KvJobSocket::~KvJobSocket() {
    // Members are destroyed after this body, so the server is closed before lock_ goes.
    if (server_) server_->close();
}

bool KvJobSocket::listen(std::string& error) {
    if (!lock_.tryLock(0)) return false;
    const QString path = QString::fromStdString(kvJobSocketPath().string());
    // A socket file left there belongs to a fax sender that died: the lock is ours now.
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        error = "cannot listen on " + kvJobSocketPath().string() + ": " + server_->errorString().toStdString();
        server_.reset();
        // The lock is held although nothing listens: true with a filled error tells this case from
        // false, another holder.
        return true;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &KvJobSocket::onConnection);
    return true;
}

void KvJobSocket::onConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto take = [this, socket] {
            char job = 0;
            if (socket->read(&job, 1) != 1) return;
            // One message per connection: whatever follows is not ours to interpret.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            // Runs last, with the socket already closed, as the handler may open a dialog. Where
            // char is signed, job 200 arrives as -56 and the cast makes it 200 again.
            if (handler_) handler_(static_cast<uint8_t>(job));
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        // A byte that came before the connect above may raise no further readyRead, so it is taken
        // here.
        if (socket->bytesAvailable() > 0) take();
    }
}

bool KvJobSocket::sendJob(uint8_t job, uint32_t connectMs, std::string* error) {
    QLocalSocket socket;
    const QString path = QString::fromStdString(kvJobSocketPath().string());
    const platform::Deadline connectBy(connectMs);
    while (true) {
        socket.connectToServer(path);
        if (socket.waitForConnected(kSliceMs)) break;
        socket.abort();
        // Checked after the attempt, so even a connectMs of 0 tries once.
        if (connectBy.expired()) {
            if (error) *error = "no fax sender answers on " + kvJobSocketPath().string();
            return false;
        }
        platform::sleepMs(kRetryPauseMs);
    }
    const char byte = static_cast<char>(job);
    socket.write(&byte, 1);
    const platform::Deadline writeBy(1000);
    while (socket.bytesToWrite() > 0) {
        if (writeBy.expired() || socket.state() != QLocalSocket::ConnectedState) {
            if (error) *error = "the job could not be written: " + socket.errorString().toStdString();
            return false;
        }
        socket.waitForBytesWritten(kSliceMs);
    }
    socket.disconnectFromServer();
    return true;
}

}  // namespace k470::kelvane
