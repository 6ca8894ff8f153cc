#include "simulator/modem/PtyModem.h"

#include "platform/clock/Clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace k470::sim::modem {

PtyModem::PtyModem(SimConfig cfg) : modem_(std::move(cfg)) {}

PtyModem::~PtyModem() { stop(); }

bool PtyModem::start(std::string& error)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        if (master_ >= 0)
            ::close(master_);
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
    running_ = true;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void PtyModem::stop()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

SimTranscript PtyModem::transcript()
{
    std::lock_guard<std::mutex> g(mutex_);
    return modem_.transcript();
}

void PtyModem::loop()
{
    auto& clk = platform::clock();
    uint8_t buf[4096];
    while (running_) {
        bool busy = false;
        {
            std::lock_guard<std::mutex> g(mutex_);
            const uint64_t now = clk.nowMs();
            if (modem_.reading()) {
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) {
                    modem_.onBytes(std::span(buf, static_cast<std::size_t>(n)), now);
                    busy = true;
                }
            }
            modem_.onTimer(now);
            const auto out = modem_.takeOutput();
            std::size_t done = 0;
            while (done < out.size() && running_) {
                const ssize_t w = ::write(master_, out.data() + done, out.size() - done);
                if (w > 0)
                    done += static_cast<std::size_t>(w);
                else
                    clk.sleepMs(1);
            }
            busy = busy || !out.empty();
        }
        if (!busy)
            clk.sleepMs(1);
    }
}

}  // namespace k470::sim::modem
