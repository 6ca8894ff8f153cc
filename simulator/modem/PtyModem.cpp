#include "simulator/modem/PtyModem.h"

#include "platform/clock/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <utility>
#include <unistd.h>

namespace k470::sim::modem {

namespace {

// The bits a second of a termios speed code (19200 for one this table does not know).
uint32_t bitsPerSecond(speed_t code) {
    static const std::pair<speed_t, uint32_t> kSpeeds[] = {{B1200, 1200},   {B2400, 2400},    {B4800, 4800},
                                                           {B9600, 9600},   {B19200, 19200},  {B38400, 38400},
                                                           {B57600, 57600}, {B115200, 115200}};
    for (const auto& [c, bps] : kSpeeds)
        if (c == code) return bps;
    return 19200;
}

}  // namespace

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

void PtyModem::readDteLine() {
    // The DTE's side of the line as it set it: its speed, and whether its driver stops on XOFF. A
    // pty's master answers with its slave's settings, so no second descriptor is needed.
    termios t{};
    if (tcgetattr(master_, &t) == 0) {
        // Ten bits a byte: start, eight data, stop.
        byteMs_ = 10000.0 / bitsPerSecond(cfgetospeed(&t));
        dteHoldsOnXoff_ = (t.c_iflag & IXON) != 0;
    }
}

void PtyModem::takeFromDte(std::span<const uint8_t> bytes, uint64_t nowMs) {
    if (!modem_.config().realTiming) {
        modem_.onBytes(bytes, nowMs);
        return;
    }
    // A line that was idle starts with these bytes.
    if (wire_.empty()) wireFreeMs_ = std::max(wireFreeMs_, double(nowMs));
    // They go out under the flow control the DTE had when it wrote them. A DTE on a real port
    // waits for its driver to drain before it turns XON/XOFF off, which a pty cannot tell it: its
    // last bytes would then go past the modem's XOFF.
    readDteLine();
    if (!pieces_.empty() && pieces_.back().holds == dteHoldsOnXoff_)
        pieces_.back().left += bytes.size();
    else
        pieces_.push_back({bytes.size(), dteHoldsOnXoff_});
    wire_.insert(wire_.end(), bytes.begin(), bytes.end());
}

bool PtyModem::lineHeld() {
    const bool held = modem_.holdingOff() && !pieces_.empty() && pieces_.front().holds;
    // The DTE's driver starts again on XON: the line was idle while it held.
    if (held_ && !held) wireFreeMs_ = std::max(wireFreeMs_, double(lastEventMs_));
    held_ = held;
    return held_;
}

void PtyModem::deliver(uint64_t nowMs) {
    for (;;) {
        const bool carries = !wire_.empty() && modem_.reading() && !lineHeld();
        const double arrives = carries ? wireFreeMs_ + byteMs_ : HUGE_VAL;
        const uint64_t at = carries ? std::max(lastEventMs_, static_cast<uint64_t>(arrives)) : UINT64_MAX;
        // The modem's own events due before the next byte come first.
        if (const uint64_t timer = modem_.nextTimerMs(); timer <= nowMs && timer <= at) {
            lastEventMs_ = std::max(lastEventMs_, timer);
            modem_.onTimer(lastEventMs_);
            continue;
        }
        if (arrives > double(nowMs)) return;
        const uint8_t b = wire_.front();
        wire_.pop_front();
        if (--pieces_.front().left == 0) pieces_.pop_front();
        modem_.onBytes(std::span(&b, 1), at);
        lastEventMs_ = at;
        wireFreeMs_ = arrives;
    }
}

uint64_t PtyModem::lineDueMs() {
    if (wire_.empty() || !modem_.reading() || lineHeld()) return UINT64_MAX;
    // When the line has carried all it holds: a piece at a time, not a wake-up per byte.
    return static_cast<uint64_t>(std::ceil(wireFreeMs_ + byteMs_ * double(wire_.size())));
}

void PtyModem::loop() {
    auto& clk = platform::clock();
    uint8_t buf[4096];
    while (running_) {
        uint64_t due = UINT64_MAX;
        bool reading = true;
        {
            std::lock_guard<std::mutex> g(mutex_);
            const uint64_t now = clk.nowMs();
            if (modem_.reading()) {
                for (;;) {
                    const ssize_t n = ::read(master_, buf, sizeof buf);
                    if (n > 0) {
                        takeFromDte(std::span(buf, static_cast<std::size_t>(n)), now);
                        // A short read took all there was; what comes later ends the wait below.
                        if (static_cast<std::size_t>(n) == sizeof buf) continue;
                        break;
                    }
                    // With the DTE's side closed the master reads EIO and polls as ready for ever.
                    reading = !(n < 0 && errno == EIO);
                    break;
                }
            }
            deliver(now);
            lastEventMs_ = std::max(lastEventMs_, now);
            modem_.onTimer(lastEventMs_);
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
            due = std::min(modem_.nextTimerMs(), lineDueMs());
            reading = reading && modem_.reading();
        }
        // Until the DTE writes, the modem's next timer, the line's next piece or a stop: nothing
        // else changes the modem during a call, and every needless wake-up costs the process. With
        // the DTE's side closed (or a stalled modem) only the timers and the stop count, and a look
        // now and then finds a DTE that opened the line again. On virtual time a wait moves the
        // clock, so it moves a second at most.
        const uint64_t now = clk.nowMs();
        const uint64_t most = reading && !clk.isVirtual() ? UINT32_MAX : 1000;
        const uint64_t wait = due <= now ? 0 : std::min<uint64_t>(due - now, most);
        if (wait == 0) continue;
        platform::DescriptorWait fds[] = {{wakeRead_, true, false}, {master_, true, false}};
        clk.waitForDescriptors(std::span(fds, reading ? 2 : 1), static_cast<uint32_t>(wait));
    }
}

}  // namespace k470::sim::modem
