// What another program writes on the fax-job socket, in any number of pieces: the listening fax
// sender takes the first byte of a connection as the job and nothing else, once; a connection that
// writes nothing hands over no job. The socket and its lock live in the process's private folder.
#include "fax_sender/kelvane/KvJobSocket.h"
#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using k470::kelvane::KvJobSocket;

namespace {

std::vector<uint32_t> g_jobs;

KvJobSocket& listener() {
    static KvJobSocket* socket = [] {
        // The private folder (mode 0700, this process's) passes the lock folder's privacy check.
        ::setenv("XDG_RUNTIME_DIR", k470::platform::paths::tempDir().c_str(), 1);
        static int argc = 1;
        static char name[] = "fuzz_fax_job_socket";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        auto* s = new KvJobSocket([](uint32_t job) { g_jobs.push_back(job); });
        std::string error;
        if (!s->listen(error) || !error.empty()) std::abort();
        return s;
    }();
    return *socket;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    listener();
    g_jobs.clear();
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(k470::kelvane::kvJobSocketPath().string()));
    if (!client.waitForConnected(2000)) std::abort();
    // The first byte sets the size of the pieces the rest is written in.
    const size_t piece = size ? 1 + data[0] % 16 : 1;
    for (size_t at = 0; at < size; at += piece) {
        client.write(reinterpret_cast<const char*>(data + at), qint64(std::min(piece, size - at)));
        client.flush();
        QCoreApplication::processEvents();
    }
    client.disconnectFromServer();
    for (int i = 0; i < 50 && g_jobs.empty() && size; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    if (size == 0 ? !g_jobs.empty() : g_jobs.size() != 1 || g_jobs[0] != data[0]) std::abort();
    return 0;
}
