#pragma once
// The fax-job message between programs: how another program adds a recipient to a running fax
// sender. The contract, kept stable for the programs that hand jobs over:
//   1. The sender writes the recipient's name as the key "Job <n>" (n = 0..255) of the section
//      [FaxJobs] of "KELVANE.INI" in the Windows folder (platform::paths::windowsDir()).
//   2. It connects to the local socket kvJobSocketPath() (in the user's private lock folder under
//      $XDG_RUNTIME_DIR; only the user's own processes can connect) and writes the one byte n.
//      The fax sender takes one byte per connection and closes it; anything after it is ignored.
//   3. The fax sender reads the key, deletes it and opens its add dialog with that name; during a
//      send the new recipient is faxed later in the same batch.
// Only the first fax sender of a user listens (the holder of the lock "Kelvane"); when nothing
// answers on the socket no fax sender runs: start "kelvane" in the model folder
// (platform::paths::modelDir()) with no arguments, which listens once its main window is up.

#include "platform/lock/NamedLock.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace k470::kelvane {

std::filesystem::path kvJobSocketPath();

class KvJobSocket : public QObject {
public:
    using Handler = std::function<void(uint32_t job)>;

    explicit KvJobSocket(Handler handler, QObject* parent = nullptr);
    ~KvJobSocket() override;

    // Takes the lock without waiting and listens. False when another fax sender holds the lock, or
    // with a reason in error when listening failed (the program runs on without job messages).
    bool listen(std::string& error);

    // The sending side: connects (retrying until connectMs has passed) and writes the job byte.
    static bool sendJob(uint8_t job, uint32_t connectMs = 2000, std::string* error = nullptr);

private:
    void onConnection();

    Handler handler_;
    platform::NamedLock lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace k470::kelvane
