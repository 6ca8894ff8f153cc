#include "simulator/modem/PtyModem.h"

#include "platform/clock/Clock.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace k470::sim::modem {

PtyModem::PtyModem(SimConfig cfg) : modem_(std::move(cfg)) {}

PtyModem::~PtyModem() { stop(); }

bool PtyModem::start(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        if (master_ >= 0) ::close(master_);
        master_ = -1;
        return false;
    }
    path_ = ptsname(master_);
    // Raw on the slave side from the start, so nothing the modem says is echoed or translated
    // before the DTE sets its own mode.
    const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        ::close(slave);
    }
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
    running_ = true;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void PtyModem::stop() {
    running_ = false;
    const char b = 1;
    if (wakeWrite_ >= 0 && ::write(wakeWrite_, &b, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
    if (thread_.joinable()) thread_.join();
    for (int* fd : {&master_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

SimTranscript PtyModem::transcript() {
    std::lock_guard<std::mutex> g(mutex_);
    return modem_.transcript();
}

void PtyModem::loop() {
    auto& clk = platform::clock();
    uint8_t buf[4096];
    while (running_) {
        bool busy = false;
        uint64_t due = UINT64_MAX;
        bool reading = true;
        {
            std::lock_guard<std::mutex> g(mutex_);
            const uint64_t now = clk.nowMs();
            if (modem_.reading()) {
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) {
                    modem_.onBytes(std::span(buf, static_cast<std::size_t>(n)), now);
                    busy = true;
                }
                // With the DTE's side closed the master reads EIO and polls as ready for ever.
                reading = !(n < 0 && errno == EIO);
            }
            modem_.onTimer(now);
            const auto out = modem_.takeOutput();
            std::size_t done = 0;
            while (done < out.size() && running_) {
                const ssize_t w = ::write(master_, out.data() + done, out.size() - done);
                if (w > 0) {
                    done += static_cast<std::size_t>(w);
                } else {
                    platform::DescriptorWait room{master_, false, true};
                    clk.waitForDescriptors(std::span(&room, 1), 50);
                }
            }
            busy = busy || !out.empty();
            due = modem_.nextTimerMs();
            reading = reading && modem_.reading();
        }
        if (busy) continue;
        // Until the DTE writes, the modem's next timer or a stop. With the DTE's side closed (or a
        // stalled modem) only the timer and the stop count; a heartbeat looks again now and then.
        const uint64_t now = clk.nowMs();
        const uint64_t wait = due <= now ? 0 : std::min<uint64_t>(due - now, 1000);
        if (wait == 0) continue;
        platform::DescriptorWait fds[] = {{wakeRead_, true, false}, {master_, true, false}};
        clk.waitForDescriptors(std::span(fds, reading ? 2 : 1), static_cast<uint32_t>(wait));
    }
}

}  // namespace k470::sim::modem
