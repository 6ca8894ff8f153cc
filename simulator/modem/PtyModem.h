#pragma once
// The simulated modem on the master side of a pseudo-terminal, in its own thread and in real time:
// a program opens path() as its serial port. A pty has no modem lines, so the modem sees no DTR
// and the DTE sees no carrier. A pty also has no speed: with real timing the modem takes the DTE's
// bytes as a serial line at the DTE's speed would bring them, and while it holds the DTE off with
// XOFF the line carries nothing more if the DTE's driver stops on XOFF (as its UART would); what
// the DTE wrote meanwhile waits on its side of the line.

#include "simulator/modem/SimModem.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <span>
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
    // The DTE's speed and whether it stops on XOFF, as it set its side.
    void readDteLine();
    void takeFromDte(std::span<const uint8_t> bytes, uint64_t nowMs);
    // Whether the DTE's driver holds the line now (the modem's XOFF, honoured for the next byte).
    bool lineHeld();
    // What the line has carried by nowMs, in turn with the modem's own events.
    void deliver(uint64_t nowMs);
    // When the line will have carried what it holds, or UINT64_MAX.
    uint64_t lineDueMs();

    SimModem modem_;
    std::mutex mutex_;
    int master_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;  // stop() ends the thread's wait through this pipe
    std::string path_;
    std::atomic<bool> running_{false};
    // The line from the DTE (real timing only): bytes read from the pty that it has not carried yet,
    // when it is free for the next one, a byte's time on it, and the modem's last event.
    std::deque<uint8_t> wire_;
    // The bytes of the line in runs written with and without XON/XOFF.
    struct Piece {
        std::size_t left;
        bool holds;
    };
    std::deque<Piece> pieces_;
    double wireFreeMs_ = 0;
    double byteMs_ = 10000.0 / 19200;
    bool dteHoldsOnXoff_ = false, held_ = false;
    uint64_t lastEventMs_ = 0;
    std::thread thread_;
};

}  // namespace k470::sim::modem
