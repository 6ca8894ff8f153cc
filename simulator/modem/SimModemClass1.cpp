// The simulated modem's class 1 side: its commands, and the HDLC frames both ways.
#include "simulator/modem/SimModem.h"

#include <algorithm>
#include <cctype>

#include "simulator/modem/SimModemInternal.h"

namespace k470::sim::modem {

using namespace modemdetail;

namespace {
// The lowest bit is masked off before the lookup, so 0x42 and 0x43 both come out as TSI. These
// names also appear in the transcript and are what the badFcs entries of the config are matched
// against.
const char* fcfName(uint8_t fcf) {
    switch (fcf & 0xFE) {
        case 0x20: return "NSF";
        case 0x40: return "CSI";
        case 0x42: return "TSI";
        case 0x80: return "DIS";
        case 0x82: return "DCS";
        case 0x84: return "CFR";
        case 0x44: return "FTT";
        case 0x4E: return "MPS";
        case 0x2E: return "EOP";
        case 0x8C: return "MCF";
        case 0x4C: return "RTN";
        case 0xCC: return "RTP";
        case 0x2C: return "PIN";
        case 0xAC: return "PIP";
        case 0xFA: return "DCN";
        default: return "FRAME";
    }
}
}  // namespace

// Works least significant bit first, so the returned value goes on the line low byte first, as
// sendFrameToDte() does.
uint16_t hdlcFcs(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (const uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return static_cast<uint16_t>(~crc);
}

// The class 1 commands; false when the command is none of them.
bool SimModem::runClass1(const std::string& cmd) {
    // A refused command still returns true: it was recognised and has had its answer.
    auto err = [&] { result(4, "ERROR"); };
    if (cmd == "+FTH=3") {
        if (!online_) {
            err();
            return true;
        }
        // Leftovers of an earlier transfer must be gone before CONNECT, because the DTE's next
        // bytes are collected as a frame.
        mode_ = Mode::HdlcTx;
        rx_.clear();
        rxRaw_.clear();
        dle_ = false;
        result(1, "CONNECT");
        return true;
    }
    if (cmd.starts_with("+FTM=")) {
        ftmCode_ = cmd.substr(5);
        // Commas around both list and code force a whole-entry match; without them "14" would be
        // found inside "145".
        const std::string list = "," + cfg_.modList + ",";
        if (!online_ || list.find("," + ftmCode_ + ",") == std::string::npos) {
            err();
            return true;
        }
        startData(Mode::DataTx, ftmRate());
        result(1, "CONNECT");
        if (cfg_.xonAfterConnect) sendRaw({0x11});
        return true;
    }
    if (cmd.starts_with("+FRS=") || cmd.starts_with("+FTS=")) {
        // Wait for silence on the line / stop and stay silent, for n 10-ms units.
        int n = 0;
        for (const char ch : cmd.substr(5)) {
            // Testing n before it grows bounds it at 2559, so a long digit string cannot overflow.
            // "3000" fails here on its fourth digit, while "300" leaves the loop and is caught by
            // the check below. An empty number counts as 0.
            if (!std::isdigit(static_cast<unsigned char>(ch)) || n > 255) {
                err();
                return true;
            }
            n = n * 10 + (ch - '0');
        }
        if (n > 255) {
            err();
            return true;
        }
        schedule(
            static_cast<uint32_t>(n) * 10, [this] { result(0, "OK"); }, kTagResponse);
        return true;
    }
    if (cmd == "+FRH=3") {
        if (!online_) {
            err();
            return true;
        }
        // Comes before the queue is looked at, so a waiting frame stays queued.
        if (cfg_.fcErrorOnFrh) {
            say("+FCERROR");
            return true;
        }
        // One frame per +FRH=3, oldest first. CONNECT has to precede the frame bytes, and
        // sendFrameToDte() adds the closing result.
        if (!toDte_.empty()) {
            auto f = std::move(toDte_.front());
            toDte_.pop_front();
            result(1, "CONNECT");
            sendFrameToDte(f);
            return true;
        }
        // With nothing queued the command stays open until the timer reports NO CARRIER. A
        // negative delay sets no timer here.
        mode_ = Mode::FrhWait;
        if (cfg_.frhNoCarrierMs >= 0)
            schedule(
                static_cast<uint32_t>(cfg_.frhNoCarrierMs),
                [this] {
                    mode_ = Mode::Command;
                    result(3, "NO CARRIER");
                },
                kTagResponse);
        return true;
    }
    return false;
}

int SimModem::ftmRate() const {
    static const std::pair<const char*, int> t[] = {{"24", 2400},   {"48", 4800},   {"72", 7200},   {"73", 7200},
                                                    {"74", 7200},   {"96", 9600},   {"97", 9600},   {"98", 9600},
                                                    {"121", 12000}, {"122", 12000}, {"145", 14400}, {"146", 14400}};
    for (const auto& [code, rate] : t)
        if (ftmCode_ == code) return rate;
    // Reached when modList allows a code that the table lacks.
    return 2400;
}

// Takes the frame without its FCS, appends that, doubles each DLE (0x10) and ends with DLE ETX.
// Returning to command mode precedes the final result.
void SimModem::sendFrameToDte(const std::vector<uint8_t>& f) {
    std::vector<uint8_t> full = f;
    const std::string name = fcfName(f.size() > 2 ? f[2] : 0);
    const auto bad = std::find(badFcsLeft_.begin(), badFcsLeft_.end(), name);
    const bool badFcs = bad != badFcsLeft_.end();
    // Erasing one entry makes the fault hit once; a name listed twice spoils two deliveries.
    if (badFcs) badFcsLeft_.erase(bad);
    // The XOR changes both FCS bytes, so the check is certain to fail.
    const uint16_t fcs = static_cast<uint16_t>(hdlcFcs(f) ^ (badFcs ? 0x5A5A : 0));
    full.push_back(static_cast<uint8_t>(fcs));
    full.push_back(static_cast<uint8_t>(fcs >> 8));
    std::vector<uint8_t> stuffed;
    // Stuffing runs after the FCS is added, since an FCS byte can be 0x10 too and would otherwise
    // read as the start of the end mark.
    for (const uint8_t b : full) {
        stuffed.push_back(b);
        if (b == 0x10) stuffed.push_back(0x10);
    }
    stuffed.push_back(0x10);
    stuffed.push_back(0x03);
    note('<', "frame " + name + " " + hex(f) + (badFcs ? " (bad FCS)" : ""), stuffed);
    // The receiver's own DCN ends the session as well as the sender's does.
    if (name == std::string("DCN")) sawDcn_ = true;
    sendRaw(stuffed);
    mode_ = Mode::Command;
    if (badFcs)
        result(4, "ERROR");
    else
        result(0, "OK");
}

// Handles one frame from the DTE: address 0xFF, a control byte, the FCF, then its data. Protocol
// violations in a DCS are only recorded; the frame is still accepted.
void SimModem::frameFromDte(const std::vector<uint8_t>& f) {
    if (f.size() < 3 || f[0] != 0xFF) {
        tr_.violations.push_back("malformed frame " + hex(f));
        rxRaw_.clear();
        mode_ = Mode::Command;
        return result(4, "ERROR");
    }
    const bool final = (f[1] & 0x10) != 0;
    const uint8_t fcf = f[2] & 0xFE;
    std::string text = std::string("> frame ") + fcfName(f[2]) + " " + hex(f);
    switch (fcf) {
        case 0x42: {
            // The identification arrives last character first, so it is read backwards, stopping
            // short of the three header bytes: data "321" gives "123".
            std::string id(f.rbegin(), f.rend() - 3);
            tr_.remoteTsi = id;
            text += " \"" + id + "\"";
            break;
        }
        case 0x82: {
            dcs_ = f;
            tcfExpected_ = true;
            // Octets missing from a short DCS count as zero. f[4] and f[5] line up with dis[1] and
            // dis[2].
            const uint8_t o2 = f.size() > 4 ? f[4] : 0, o3 = f.size() > 5 ? f[5] : 0;
            const int rate = rateFromDcs(o2);
            if ((o2 & 0x40) && !(cfg_.dis[1] & 0x40)) tr_.violations.push_back("DCS asks fine, DIS does not offer it");
            if ((o3 & 0x03) == 0x01 && (cfg_.dis[2] & 0x03) != 0x01)
                tr_.violations.push_back("DCS asks wide, DIS does not offer it");
            const uint8_t d2 = cfg_.dis[1];
            // With the default dis[1] of 0x4E, 7200 and 9600 pass, but 14400 is a violation
            // because bit 0x20 is clear.
            const bool offered = rate <= 4800 || (rate == 7200 && (d2 & 0x0C) == 0x0C) ||
                                 (rate == 9600 && (d2 & 0x04)) || (rate > 9600 && (d2 & 0x20));
            if (!offered) tr_.violations.push_back("DCS rate " + std::to_string(rate) + " beyond the DIS");
            text += " (" + std::to_string(rate) + ((o2 & 0x40) ? " fine" : " normal") + ((o3 & 1) ? " wide)" : ")");
            break;
        }
        case 0x4E:
        case 0x2E: {
            const PageReply r = replyFor(pageNo_);
            // Indexed by PageReply, so the order must follow that enum. The 0 fills the slot of
            // None, which is never queued.
            static const uint8_t fcfs[] = {0x8C, 0x4C, 0xCC, 0x2C, 0xAC, 0, 0xFA};
            const uint8_t rf = fcfs[static_cast<int>(r)];
            // The reply is only queued; the DTE gets it with a later +FRH=3. For None nothing is
            // added, so that command can run into its NO CARRIER wait.
            if (r != PageReply::None) toDte_.push_back({0xFF, 0x13, rf});
            break;
        }
        case 0xFA: sawDcn_ = true; break;
        default: break;
    }
    std::vector<uint8_t> raw;
    // The swap also leaves rxRaw_ empty for the next frame.
    raw.swap(rxRaw_);
    note('>', text.substr(2), std::move(raw));
    // Control byte 0x13 has the final bit and ends the transmission with OK. 0x03 lacks it, so the
    // mode stays and CONNECT invites another frame without a new +FTH=3.
    if (final) {
        mode_ = Mode::Command;
        result(0, "OK");
    } else {
        result(1, "CONNECT");
    }
}

}  // namespace k470::sim::modem
