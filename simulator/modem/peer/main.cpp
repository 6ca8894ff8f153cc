// fax-peer: an independent receiving fax machine for the class 1 road. The fax library's T.31
// class 1 modem listens on a pseudo-terminal; its audio is wired back to back with the library's
// T.30 terminal answering the call (160 samples each way every 20 ms, real time). The received
// pages go to a TIFF; at the end the phase-E result is printed as one JSON line.
#include "platform/args/NumberArg.h"
#include "platform/clock/Clock.h"
#include "platform/process/RunGuarded.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <unistd.h>

extern "C" {
#include <spandsp.h>
}

namespace {

struct Peer {
    int master = -1;
    t31_state_t* t31 = nullptr;
    fax_state_t* fax = nullptr;
    std::string tiff;
    bool callStarted = false;
    bool phaseE = false;
    bool hungUp = false;
    // The modem's CTS towards the DTE: off while its transmit buffer is too full to take more.
    bool cts = true;
    int result = -1;
};

int atTx(at_state_t*, void* user, const uint8_t* buf, size_t len) {
    auto* p = static_cast<Peer*>(user);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t w = ::write(p->master, buf + done, len - done);
        if (w > 0)
            done += static_cast<std::size_t>(w);
        else if (errno != EAGAIN)
            break;
    }
    return static_cast<int>(len);
}

void onPhaseE(t30_state_t*, void* user, int code) {
    auto* p = static_cast<Peer*>(user);
    p->phaseE = true;
    p->result = code;
}

int modemControl(t31_state_t* s, void* user, int op, const char* num) {
    auto* p = static_cast<Peer*>(user);
    switch (op) {
        case AT_MODEM_CONTROL_CALL: {
            p->fax = fax_init(nullptr, 0);  // the answering side
            t30_state_t* t30 = fax_get_t30_state(p->fax);
            t30_set_tx_ident(t30, "FAX PEER");
            t30_set_rx_file(t30, p->tiff.c_str(), -1);
            t30_set_phase_e_handler(t30, onPhaseE, p);
            t30_set_supported_modems(t30, T30_SUPPORT_V27TER | T30_SUPPORT_V29);
            t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION);
            t30_set_ecm_capability(t30, 0);
            p->callStarted = true;
            t31_call_event(s, AT_CALL_EVENT_CONNECTED);
            break;
        }
        case AT_MODEM_CONTROL_CTS:
            // The flag travels in the pointer argument.
            p->cts = reinterpret_cast<intptr_t>(num) != 0;
            break;
        case AT_MODEM_CONTROL_HANGUP:
        case AT_MODEM_CONTROL_ONHOOK:
            if (p->callStarted) p->hungUp = true;
            break;
        default: break;
    }
    return 0;
}

int run(int argc, char** argv, std::string& working) {
    Peer p;
    int timeoutS = 180;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tiff" && i + 1 < argc)
            p.tiff = argv[++i];
        else if (a == "--timeout" && i + 1 < argc)
            try {
                timeoutS = k470::platform::args::WholeNumberAs<int>(argv[++i], a, 1, 86400);
            } catch (const k470::platform::args::ArgError& e) {
                std::fprintf(stderr, "fax-peer: %s\n", e.what());
                return 2;
            }
        else {
            std::fprintf(stderr, "usage: fax-peer --tiff OUT.tif [--timeout SECONDS]\n");
            return 2;
        }
    }
    if (p.tiff.empty()) {
        std::fprintf(stderr, "usage: fax-peer --tiff OUT.tif [--timeout SECONDS]\n");
        return 2;
    }
    working = p.tiff;
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) {
        std::fprintf(stderr, "fax-peer: pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string path = ptsname(p.master);
    if (const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY); slave >= 0) {
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        ::close(slave);
    }
    p.t31 = t31_init(nullptr, atTx, &p, modemControl, &p, nullptr, nullptr);
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    auto& clk = k470::platform::clock();
    uint64_t next = clk.nowMs();
    const uint64_t end = next + static_cast<uint64_t>(timeoutS) * 1000;
    int16_t toFax[160], toModem[160];
    char in[512];
    uint64_t doneAt = 0;
    while (clk.nowMs() < end) {
        // The DTE side is a 19200 bit/s line: 38 characters per 20 ms at most. While the modem holds
        // CTS off nothing is read: the pty backs up and the DTE waits, as a UART would make it.
        if (p.cts)
            if (const ssize_t n = ::read(p.master, in, 38); n > 0) t31_at_rx(p.t31, in, static_cast<int>(n));
        int n = t31_tx(p.t31, toFax, 160);
        if (n < 160) std::memset(toFax + n, 0, sizeof(int16_t) * static_cast<std::size_t>(160 - n));
        if (p.fax) {
            fax_rx(p.fax, toFax, 160);
            n = fax_tx(p.fax, toModem, 160);
            if (n < 160) std::memset(toModem + n, 0, sizeof(int16_t) * static_cast<std::size_t>(160 - n));
        } else {
            std::memset(toModem, 0, sizeof toModem);
        }
        t31_rx(p.t31, toModem, 160);
        if (p.phaseE && !doneAt) doneAt = clk.nowMs();
        // Give the DTE's hang-up a moment after phase E, then end.
        if (doneAt && (p.hungUp || clk.nowMs() - doneAt > 5000)) break;
        next += 20;
        const uint64_t now = clk.nowMs();
        if (next > now) clk.sleepMs(static_cast<uint32_t>(next - now));
    }
    t30_stats_t st{};
    if (p.fax) t30_get_transfer_statistics(fax_get_t30_state(p.fax), &st);
    std::printf(
        "{\"phase_e\": %d, \"text\": \"%s\", \"pages\": %d, \"bit_rate\": %d, \"width\": %d, "
        "\"y_resolution\": %d, \"bad_rows\": %d}\n",
        p.result, p.phaseE ? t30_completion_code_to_str(p.result) : "no phase E", st.pages_rx, st.bit_rate, st.width,
        st.y_resolution, st.bad_rows);
    std::fflush(stdout);
    if (p.fax) fax_free(p.fax);
    t31_free(p.t31);
    ::close(p.master);
    return p.phaseE && p.result == T30_ERR_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string working;
    return k470::platform::runGuarded("fax-peer", working, [&] { return run(argc, argv, working); });
}
