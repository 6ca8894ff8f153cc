#pragma once
// The simulated modem on the master side of a pseudo-terminal, in its own thread and in real time:
// a program opens path() as its serial port. A pty has no modem lines, so the modem sees no DTR
// and the DTE sees no carrier.

#include "simulator/modem/SimModem.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace k470::sim::modem {

class PtyModem {
public:
    explicit PtyModem(SimConfig cfg);
    ~PtyModem();
    PtyModem(const PtyModem&) = delete;
    PtyModem& operator=(const PtyModem&) = delete;

    // Opens the pty and starts the thread; false with a reason.
    bool start(std::string& error);
    void stop();
    const std::string& path() const { return path_; }
    // A copy taken under the modem's lock.
    SimTranscript transcript();

private:
    void loop();

    SimModem modem_;
    std::mutex mutex_;
    int master_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;  // stop() ends the thread's wait through this pipe
    std::string path_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace k470::sim::modem
