#pragma once
// One panel at a time. The first start holds the lock "Quintaven" for the life of its process (the
// kernel frees it when the process dies, however it dies) and listens on a local socket in the
// private lock folder; only the lock holder removes and makes that socket file, so a stale file of a
// crashed panel is replaced and a live one is never taken over. A second start hands its scanner
// button over the socket and ends as soon as the first has answered.

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "panel/app/PanelController.h"
#include "platform/lock/NamedLock.h"

class QLocalServer;
class QLocalSocket;

namespace k470::panel {

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<InstanceReply(int button)>;

    explicit CSingleInstance(const std::string& name, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // Takes the lock without waiting. True for the first instance, which then listens for second
    // starts (error says why listening failed, if it did; the panel still runs).
    bool TryBecomeFirst(std::string& error);
    // Answers each second start; without one every request is answered OK.
    void SetHandler(Handler handler) { m_handler = std::move(handler); }

    std::filesystem::path SocketPath() const;

    // A second start: connects (retrying until connectMs has passed, as the first may still be
    // starting), sends the button and waits up to replyMs for the answer. Nothing when no answer came.
    static std::optional<InstanceReply> SendButton(const std::filesystem::path& socket, int button,
                                                   uint32_t connectMs = 2000, uint32_t replyMs = 5000,
                                                   std::string* error = nullptr);

private:
    void OnConnection();
    void OnReadable(QLocalSocket* socket);

    std::string m_name;
    platform::NamedLock m_lock;
    std::unique_ptr<QLocalServer> m_server;
    Handler m_handler;
};

// The socket file of the instance called name, in the lock folder.
std::filesystem::path InstanceSocketPath(const std::string& name);

}  // namespace k470::panel
