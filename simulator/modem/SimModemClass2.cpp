// The simulated modem's class 2 and 2.0 side: its commands, the session parameters, the page results.
#include "simulator/modem/SimModem.h"

#include <algorithm>
#include <cctype>

namespace k470::sim::modem {

// The class 2 and 2.0 commands; false when the command is none of them.
bool SimModem::runClass2(const std::string& cmd, const std::string& cmdIn, bool c20) {
    auto ok = [&] {
        result(0, "OK");
        return true;
    };
    // ERROR returns true as well: the return value says that the command was recognised, not that
    // it succeeded.
    auto err = [&] {
        result(4, "ERROR");
        return true;
    };
    auto endCall = [&] {
        online_ = false;
        dcd_ = false;
    };
    if (cmd.starts_with("+FLID=") || cmd.starts_with("+FLI=")) {
        // The text is cut from cmdIn, though cmd picks the branch: +FLID="5551000" has its quotes
        // at 6 and 14, so seven characters are kept. A missing quote leaves localId_ as it was.
        const std::size_t q = cmdIn.find('"');
        const std::size_t q2 = q == std::string::npos ? q : cmdIn.find('"', q + 1);
        if (q2 == std::string::npos) return err();
        localId_ = cmdIn.substr(q + 1, q2 - q - 1);
        return ok();
    }
    if (cmd.starts_with("+FDIS=") || cmd.starts_with("+FIS=")) {
        const std::string v = cmd.substr(cmd.find('=') + 1);
        static const int maxv[8] = {1, 5, 2, 2, 3, 2, 1, 7};
        std::vector<std::string> parts;
        std::string cur;
        // The added comma closes the last field. An empty field, as in "1,,2", becomes an empty
        // part and is refused below.
        for (const char ch : v + ",") {
            if (ch == ',') {
                parts.push_back(cur);
                cur.clear();
            } else {
                cur += ch;
            }
        }
        if (parts.empty() || parts.size() > 8) return err();
        // Works on a copy, so a bad field late in the list leaves localCaps_ untouched; fields
        // left off the end keep their old digits.
        std::string caps = localCaps_;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (parts[k].size() != 1 || !std::isdigit(static_cast<unsigned char>(parts[k][0])) ||
                parts[k][0] - '0' > maxv[k])
                return err();
            caps[2 * k] = parts[k][0];
        }
        localCaps_ = caps;
        return ok();
    }
    if (cmd == "+FDIS?" || cmd == "+FIS?") {
        say(localCaps_);
        return ok();
    }
    // Settings the receiver behind this modem does not depend on: accepted and kept out of the way
    // (capability limits, flow, bit order, receive enable, reset to defaults, reporting).
    static const char* const accepted[] = {"+FDCC", "+FCC", "+FLO",    "+FNR", "+FCR",  "+FBO", "+FBOR", "+FIP",
                                           "+FPP",  "+FCT", "+FPHCTO", "+FAA", "+FBUG", "+FNS", "+FPI",  "+FCQ"};
    for (const char* a : accepted)
        if (cmd == a || cmd.starts_with(std::string(a) + "=")) return ok();
    if (cmd == "+FKS" || cmd == "+FK") {
        note(' ', "(session terminated by the DTE)");
        endCall();
        return ok();
    }
    if (cmd == "+FDT") {
        if (!online_) return err();
        // Zero is a hang-up code too, so only a negative fdtHangup lets the call go on.
        if (cfg_.fdtHangup >= 0) {
            say("+FHNG:" + std::to_string(cfg_.fdtHangup));
            endCall();
            return err();
        }
        const int rate = dcsRate();
        // dcsRate bottoms out at 2400, so a trainMaxRate below that means that not even the
        // slowest rate trains.
        if (rate > cfg_.trainMaxRate && cfg_.trainMaxRate < 2400) {
            say("+FHNG:27");
            return err();
        }
        say(std::string(c20 ? "+FCS:" : "+FDCS:") + sessionParams());
        startData(Mode::Class2Data, rate);
        pageBytes_ = 0;
        result(1, "CONNECT");
        if (!c20 && !cfg_.noXon) schedule(cfg_.xonDelayMs, [this] { sendRaw({0x11}); });
        return true;
    }
    if (cmd.starts_with("+FET=")) {
        const PageReply r = replyFor(pageNo_);
        if (r == PageReply::None || r == PageReply::DCN) {
            say(cmd[5] == '2' ? "+FHNG:54" : "+FHNG:52");
            endCall();
            return err();
        }
        const int ppr = r == PageReply::MCF   ? 1
                        : r == PageReply::RTN ? 2
                        : r == PageReply::RTP ? 3
                        : r == PageReply::PIN ? 4
                                              : 5;
        say("+FPTS:" + std::to_string(ppr));
        // After +FET=2 a reply of 1 or 3 ends the call with +FHNG:0; on 2, 4 or 5 the call stays
        // up.
        if (cmd[5] == '2' && (ppr == 1 || ppr == 3)) {
            say("+FHNG:0");
            endCall();
        }
        return ok();
    }
    if (cmd == "+FPS?") {
        say("+FPS:" + std::to_string(lastPpr_) + ",0,0,0,0");
        return ok();
    }
    return false;
}

std::string SimModem::remoteCaps() const {
    const uint8_t o2 = cfg_.dis[1], o3 = cfg_.dis[2];
    const char vr = (o2 & 0x40) ? '1' : '0';
    // The fastest rate is tested first because several bits may be set: 0x2C gives 5, not 3 or 1.
    // dcsRate repeats these tests and must agree with them.
    const char br = (o2 & 0x20) ? '5' : (o2 & 0x04) ? '3' : (o2 & 0x08) ? '1' : '0';
    const char wd = (o3 & 0x03) == 0x01 ? '1' : '0';
    return std::string() + vr + "," + br + "," + wd + ",2,0,0,0,0";
}

// Takes the lower of the local and the remote rate digit, then steps down until the rate fits
// trainMaxRate: 5 on both sides with a limit of 9600 goes from 14400 over 12000 to 9600. Index 0
// is the floor, even when the limit is lower.
int SimModem::dcsRate() const {
    static const int rates[6] = {2400, 4800, 7200, 9600, 12000, 14400};
    const int local = localCaps_[2] - '0';
    int br = std::min(local, (cfg_.dis[1] & 0x20) ? 5 : (cfg_.dis[1] & 0x04) ? 3 : (cfg_.dis[1] & 0x08) ? 1 : 0);
    while (br > 0 && rates[br] > cfg_.trainMaxRate) --br;
    return rates[std::clamp(br, 0, 5)];
}

// Starts from localCaps_ and lowers only the first three fields to what both sides can do; the
// others stay local. Local "1,5,2,2,0,0,0,0" against remote "1,3,0,2,0,0,0,0" gives
// "1,3,0,2,0,0,0,0" if training allows 9600.
std::string SimModem::sessionParams() const {
    const std::string rc = remoteCaps();
    std::string p = localCaps_;
    p[0] = std::min(p[0], rc[0]);
    const int rate = dcsRate();
    p[2] = static_cast<char>('0' + (rate == 2400    ? 0
                                    : rate == 4800  ? 1
                                    : rate == 7200  ? 2
                                    : rate == 9600  ? 3
                                    : rate == 12000 ? 4
                                                    : 5));
    p[4] = std::min(p[4], rc[4]);
    return p;
}

void SimModem::pageResult(uint8_t end) {
    // Outside class 2.0 the end of a page gets a plain OK, and the reply is reported by +FET=
    // instead.
    if (fclass_ != "2.0") return result(0, "OK");
    const PageReply r = replyFor(pageNo_);
    lastPpr_ = r == PageReply::MCF   ? 1
               : r == PageReply::RTN ? 2
               : r == PageReply::RTP ? 3
               : r == PageReply::PIN ? 4
                                     : 5;
    if (r == PageReply::MCF || r == PageReply::RTP) {
        // Only a '.' ending closes the call here, and +FHS:00 goes out before the OK.
        if (end == '.') {
            say("+FHS:00");
            online_ = false;
            dcd_ = false;
        }
        return result(0, "OK");
    }
    if (cfg_.fpsUnsolicited) say("+FPS:" + std::to_string(lastPpr_) + ",0,0,0,0");
    result(4, "ERROR");
}

}  // namespace k470::sim::modem
