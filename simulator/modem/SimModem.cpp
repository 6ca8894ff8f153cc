/*
 * Plays a fax modem and the fax machine that answers it, with no thread or clock of its own. The
 * owner passes in bytes and the time, calls onTimer when nextTimerMs falls due, and collects what
 * the modem says with takeOutput. Bytes go by the current mode to the command line or to the data
 * decoder. Commands, dial results and delayed answers wait in one queue of timed actions.
 * Everything heard and said is noted in the transcript, along with each breach of protocol that is
 * noticed. The object takes no lock, so a threaded owner must serialise its calls.
 */
#include "simulator/modem/SimModem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "simulator/modem/SimModemInternal.h"

namespace k470::sim::modem {

namespace modemdetail {

// The bytes 0x10 and 0x03 give "10 03": a blank goes before each byte but the first. Blank, two
// digits and the final null just fill the four characters.
std::string hex(std::span<const uint8_t> b) {
    std::string s;
    char t[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
        s += t;
    }
    return s;
}

// Bit 0x20 picks the two fastest rates and must be tested first: 0x28 is 12000, while 0x08 alone
// is 4800. Other bits are ignored, so 0x44 is 9600 like 0x04. Callers pass 0 for a DCS that is too
// short, which reads as 2400.
int rateFromDcs(uint8_t o2) {
    if (o2 & 0x20) return (o2 & 0x08) ? 12000 : 14400;
    switch (o2 & 0x0C) {
        case 0x04: return 9600;
        case 0x08: return 4800;
        case 0x0C: return 7200;
        default: return 2400;
    }
}

}  // namespace modemdetail

using namespace modemdetail;

namespace {
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

// Counts rows by the end-of-line codes, each a run of at least eleven zeros and a one. A row
// counts when such a code closes data that followed an earlier one: EOL, data, EOL, data, EOL
// gives 2. The repeated codes at the end of a page add nothing, nor does data after the last code.
// The zero run carries on across bytes, since codes need not start on a byte boundary.
int countCodedRows(std::span<const uint8_t> code) {
    int rows = 0, zeros = 0, eols = 0;
    bool data = false;
    for (const uint8_t byte : code) {
        for (int bit = 0; bit < 8; ++bit) {  // fill order 2: the first bit sent is bit 0
            if (((byte >> bit) & 1) == 0) {
                ++zeros;
                continue;
            }
            if (zeros >= 11) {
                if (eols > 0 && data) ++rows;
                ++eols;
                data = false;
            } else {
                data = true;
            }
            zeros = 0;
        }
    }
    return rows;
}

std::string SimTranscript::toText() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    for (const auto& v : violations) s += "! " + v + "\n";
    return s;
}

std::string SimTranscript::toTimedText() const {
    std::string s;
    char t[32];
    for (const auto& e : entries) {
        // The time is split into seconds and milliseconds: 12345 is printed as 12.345.
        std::snprintf(t, sizeof t, "%8llu.%03llu %c ", static_cast<unsigned long long>(e.ms / 1000),
                      static_cast<unsigned long long>(e.ms % 1000), e.dir);
        s += t + e.text;
        if (!e.raw.empty()) s += "  [" + hex(e.raw) + "]";
        s += "\n";
    }
    for (const auto& v : violations) s += "! " + v + "\n";
    return s;
}

// The later members are set from cfg_ and not from the parameter, which has been moved from by
// then, so cfg_ must stay declared before them.
SimModem::SimModem(SimConfig cfg) : cfg_(std::move(cfg)), echo_(cfg_.echo), badFcsLeft_(cfg_.badFcs) {}

void SimModem::note(char dir, const std::string& text, std::vector<uint8_t> raw) {
    // A note without a direction gets two blanks, which keeps its text in the same column as the
    // sent and received lines.
    const std::string line = dir == ' ' ? "  " + text : std::string(1, dir) + " " + text;
    tr_.lines.push_back(line);
    tr_.entries.push_back({now_, dir, text, std::move(raw)});
}

void SimModem::schedule(uint32_t delayMs, std::function<void()> fn, int tag) {
    // An action is never due before one queued earlier, so answers keep their order. At time 100 a
    // delay of 50 gives 150, and a delay of 10 asked for next also gives 150, not 110.
    const uint64_t due = std::max(now_ + delayMs, lastQueued_);
    lastQueued_ = due;
    pending_.push_back({due, std::move(fn), tag});
}

void SimModem::cancel(int tag) {
    std::erase_if(pending_, [tag](const Pending& p) { return p.tag == tag; });
}

uint64_t SimModem::nextTimerMs() const {
    // A split reply with bytes left asks to be called again at the next millisecond; with nothing
    // waiting the result is UINT64_MAX.
    uint64_t n = cfg_.splitReplies && !out_.empty() ? now_ + 1 : UINT64_MAX;
    for (const auto& p : pending_) n = std::min(n, p.due);
    return n;
}

void SimModem::onTimer(uint64_t nowMs) {
    now_ = nowMs;
    for (;;) {
        // Among equal due times min_element returns the first, so actions due together run in the
        // order they were queued. The search starts afresh after each one, because an action may
        // queue another that is due already.
        auto it = std::min_element(pending_.begin(), pending_.end(),
                                   [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (it == pending_.end() || it->due > nowMs) break;
        // The action is moved out and its entry erased before it runs: it may add to or remove
        // from pending_, which would invalidate the iterator.
        auto fn = std::move(it->fn);
        pending_.erase(it);
        fn();
    }
}

std::vector<uint8_t> SimModem::takeOutput() {
    std::vector<uint8_t> v;
    if (cfg_.splitReplies && !out_.empty()) {
        // One byte now, the next at the next millisecond: the DTE never sees a reply in one piece.
        if (now_ == lastSplitMs_) return v;
        lastSplitMs_ = now_;
        v.push_back(out_.front());
        out_.erase(out_.begin());
        return v;
    }
    v.swap(out_);
    return v;
}

void SimModem::sendRaw(const std::vector<uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }

void SimModem::result(int code, const std::string& textIn) {
    // A suppressed result is not noted either, so the transcript shows what the DTE was really
    // sent.
    if (quiet_ || cfg_.silent) return;
    std::string text = textIn;
    // A garbled text replaces the result of a command line that starts with the given key, in
    // either case; the last match wins. runCommandLine clears running_ when it returns, so a
    // result that comes later from a timer is left as it is.
    for (const auto& [cmd, with] : cfg_.garble)
        if (!running_.empty() && upper(running_).starts_with(upper(cmd))) text = with;
    const std::string s = cfg_.noise + (verbose_ ? "\r\n" + text + "\r\n" : std::to_string(code) + "\r");
    note('<', text, {s.begin(), s.end()});
    sendRaw({s.begin(), s.end()});
}

void SimModem::say(const std::string& text) {
    if (cfg_.silent) return;
    // With verbose off only the leading line end goes; information has no numeric form. Unlike
    // result(), this does not look at quiet_.
    const std::string s = cfg_.noise + (verbose_ ? "\r\n" + text + "\r\n" : text + "\r\n");
    note('<', text, {s.begin(), s.end()});
    sendRaw({s.begin(), s.end()});
}

void SimModem::onModemLines(bool dtr, bool) {
    if (!dtr && online_) hangUp(true);
}

void SimModem::hangUp(bool silent) {
    // This has to come before online_ is cleared. A second hang-up finds the call already over and
    // records nothing.
    if (online_ && !sawDcn_ && fclass_.starts_with("1")) tr_.violations.push_back("hang-up without DCN");
    online_ = false;
    dcd_ = false;
    mode_ = Mode::Command;
    toDte_.clear();
    // A frame or dial result still waiting would otherwise reach the DTE after the call has ended.
    cancel(kTagResponse);
    cancel(kTagDial);
    if (silent) note(' ', "(DTR drop: call ended)");
}

void SimModem::onBytes(std::span<const uint8_t> bytes, uint64_t nowMs) {
    now_ = nowMs;
    for (const uint8_t b : bytes) {
        // "+++" after a guard time while online: the escape, confirmed when the line stays quiet.
        const bool afterSilence = now_ - lastRxMs_ >= cfg_.guardMs;
        // The silence is measured just above, before this moves the time of the last byte; the
        // other way round it would come out as zero.
        lastRxMs_ = now_;
        if (online_ && mode_ != Mode::Command) {
            // Only the first plus needs the silence before it. A fourth one fails the count test
            // and falls through, so all four become data.
            if (b == '+' && (plusCount_ > 0 || afterSilence) && plusCount_ < 3) {
                if (++plusCount_ == 3)
                    schedule(
                        cfg_.guardMs,
                        [this] {
                            if (now_ - lastRxMs_ >= cfg_.guardMs) {
                                mode_ = Mode::Command;
                                plusCount_ = 0;
                                rx_.clear();
                                note('>', "+++", {'+', '+', '+'});
                                result(0, "OK");
                            }
                        },
                        kTagEscape);
                continue;
            }
            if (plusCount_ > 0) {
                cancel(kTagEscape);
                // The pluses held back were data after all, and go in ahead of the byte that
                // proved it, to keep the order.
                for (int i = 0; i < plusCount_; ++i) dataByte('+');
                plusCount_ = 0;
            }
        }
        switch (mode_) {
            case Mode::Command: commandByte(b); break;
            case Mode::FrhWait:
                // The byte only ends the wait: it is not kept as the start of the next command,
                // and the cancelled response can no longer follow the OK.
                cancel(kTagResponse);
                mode_ = Mode::Command;
                note('>', "(byte while receiving: reception aborted)", {b});
                result(0, "OK");
                break;
            default: dataByte(b); break;
        }
    }
}

void SimModem::commandByte(uint8_t b) {
    if (echo_ && !cfg_.silent) out_.push_back(b);
    // The raw line keeps line feeds, nulls and backspaces for the transcript, although the command
    // text below drops or applies them.
    lineRaw_.push_back(b);
    if (b == '\n' || b == 0) return;
    if (b == 8) {
        if (!line_.empty()) line_.pop_back();
        return;
    }
    if (b != '\r') {
        line_ += static_cast<char>(b);
        return;
    }
    std::string line;
    // Both buffers are emptied before the line is judged, so junk without "AT" cannot run into the
    // next command.
    line.swap(line_);
    std::vector<uint8_t> raw;
    raw.swap(lineRaw_);
    const std::string up = upper(line);
    const std::size_t at = up.find("AT");
    if (at == std::string::npos) return;  // junk, "+++" in command state included
    // Whatever stands before "AT" is cut off: "xxATZ" runs as "ATZ". The position found in the
    // upper-case copy fits the original because both have the same length.
    line = line.substr(at);
    tr_.commands.push_back(line);
    note('>', line, std::move(raw));
    if (cfg_.silent) return;
    const std::string cmd = line;
    schedule(cfg_.cmdDelayMs, [this, cmd] { runCommandLine(cmd); });
}

void SimModem::runCommandLine(const std::string& line) {
    running_ = line;
    // The destructor clears running_ on every way out, the early returns included.
    struct Done {
        std::string& r;
        ~Done() { r.clear(); }
    } done{running_};
    const std::string up = upper(line);
    std::size_t i = 2;
    while (i < up.size()) {
        if (up[i] == ' ') {
            ++i;
            continue;
        }
        // An extended command takes the rest of the line and gives its own result, as dialling
        // does, so only a line of basic commands reaches the OK at the end. For ATE0+FCLASS=1 the
        // echo is set first and "+FCLASS=1" is passed on, in its original case.
        if (up[i] == '+') {
            runExtended(line.substr(i));
            return;
        }
        if (up[i] == 'D') {
            dial(up.substr(i + 1));
            return;
        }
        // runBasic moves i even when it refuses, so the lenient path restarts from here: in
        // AT&K3E0 it skips "&K" and the 3, then goes on with E0.
        const std::size_t from = i;
        if (!runBasic(up, i)) {
            if (!cfg_.lenient) {
                result(4, "ERROR");
                return;
            }
            // Lenient: skip the unknown letter (and its & prefix) with its digits.
            i = from + (up[from] == '&' ? 2 : 1);
            while (i < up.size() && std::isdigit(static_cast<unsigned char>(up[i]))) ++i;
        }
    }
    result(0, "OK");
}

bool SimModem::runBasic(const std::string& s, std::size_t& i) {
    // A missing number means the default, so ATE is the same as ATE0; i ends behind the last
    // digit, where the next command starts.
    auto number = [&](int def) {
        int v = 0;
        bool any = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 10 + (s[i++] - '0');
            any = true;
        }
        return any ? v : def;
    };
    const char c = s[i++];
    switch (c) {
        case 'E': echo_ = number(0) != 0; return true;
        case 'Q': quiet_ = number(0) != 0; return true;
        case 'V': verbose_ = number(0) != 0; return true;
        case 'X': x_ = number(0); return x_ <= 4;
        case 'Z':
            number(0);
            echo_ = true, verbose_ = true, quiet_ = false, x_ = 4;
            return true;
        case '&':
            if (i < s.size() && s[i] == 'F') {
                ++i;
                number(0);
                return true;
            }
            return false;
        case 'H':
            number(0);
            hangUp(false);
            return true;
        case 'I': number(0); return true;
        // Register values are accepted but not kept: S7=60 leaves the wait for a carrier at
        // cfg_.s7Ms, and every query answers 000.
        case 'S': {
            number(0);
            if (i < s.size() && s[i] == '=') {
                ++i;
                number(0);
                return true;
            }
            if (i < s.size() && s[i] == '?') {
                ++i;
                say("000");
                return true;
            }
            return false;
        }
        default: return false;
    }
}

void SimModem::runExtended(const std::string& cmdIn) {
    const std::string cmd = upper(cmdIn);
    auto ok = [&] { result(0, "OK"); };
    auto err = [&] { result(4, "ERROR"); };
    if (cmd == "+FCLASS=?") {
        say(cfg_.fclassList);
        return ok();
    }
    if (cmd == "+FCLASS?") {
        say(fclass_);
        return ok();
    }
    if (cmd.starts_with("+FCLASS=")) {
        const std::string v = cmd.substr(8);
        // The list may give ranges or a prefix; a class is there when its text is.
        if (cfg_.fclassList.find(v) == std::string::npos) return err();
        fclass_ = v;
        return ok();
    }
    if (cmd == "+FTM=?" || cmd == "+FRM=?") {
        say(cfg_.modList);
        return ok();
    }
    if (cmd == "+FTH=?" || cmd == "+FRH=?") {
        say("3");
        return ok();
    }
    if (cmd == "+FMFR?" || cmd == "+FMDL?" || cmd == "+FREV?" || cmd == "+FMI?" || cmd == "+FMM?" || cmd == "+FMR?") {
        say("K470 SIMULATED FAX MODEM");
        return ok();
    }
    // The queries above work in any class; what is left depends on the selected one. Everything
    // except 1 and 1.0 goes to the class 2 handler, and a command the handler refuses ends in
    // ERROR.
    const bool c1 = fclass_ == "1" || fclass_ == "1.0";
    if (c1 ? runClass1(cmd) : runClass2(cmd, cmdIn, fclass_ == "2.0")) return;
    err();
}

void SimModem::startData(Mode mode, int rate) {
    mode_ = mode;
    rx_.clear();
    // A DLE left over from an earlier block would make the first byte of this one look like a
    // control code.
    dle_ = false;
    dataRate_ = rate;
    bufLevel_ = 0;
    bufAt_ = now_;
    xoffSent_ = false;
}

// One data byte into the transmit buffer, which empties at the modulation rate; the flow levels
// turn the DTE off and on again.
void SimModem::bufferByte() {
    if (!cfg_.realTiming && cfg_.flowXoffAt < 0) return;
    const double perMs = dataRate_ / 8000.0;
    // The buffer first loses what went out since the last byte, then gains this one. At 14400 that
    // is 1.8 bytes a millisecond: a level of 100 is 83 after 10 ms. The floor at zero keeps idle
    // time from counting as credit.
    bufLevel_ = std::max(0.0, bufLevel_ - static_cast<double>(now_ - bufAt_) * perMs) + 1;
    bufAt_ = now_;
    if (cfg_.flowXoffAt < 0) return;
    // What a DTE may still send after XOFF before the buffer overflows: the bytes already on their
    // way through the UART and the line.
    constexpr double kOverrunSlack = 128;
    if (xoffSent_ && bufLevel_ > static_cast<double>(cfg_.flowXoffAt) + kOverrunSlack && !overrun_) {
        overrun_ = true;
        tr_.violations.push_back("data overrun: the DTE went on sending after XOFF");
    }
    if (!xoffSent_ && bufLevel_ >= static_cast<double>(cfg_.flowXoffAt)) {
        xoffSent_ = true;
        sendRaw({0x13});
        ++tr_.xoffs;
        // The time the buffer needs to fall to the XON level, rounded up: from 1000 to 280 at
        // 14400 is 720 / 1.8 = 400, so XON is due after 401 ms. A negative level counts as zero.
        const double wait = (bufLevel_ - static_cast<double>(std::max<int64_t>(cfg_.flowXonAt, 0))) / perMs;
        schedule(static_cast<uint32_t>(wait) + 1, [this] {
            // startData may have cleared the flag for a new block meanwhile, and an XON without
            // its XOFF must not go out.
            if (!xoffSent_) return;
            xoffSent_ = false;
            sendRaw({0x11});
        });
    }
}

// The end of page or TCF data: with real timing the result waits until the buffer has gone out.
void SimModem::finishData(std::function<void()> done) {
    uint32_t wait = 0;
    if (cfg_.realTiming && dataRate_ > 0) {
        // What has drained since the last byte no longer counts: 900 bytes left at 14400 take 500
        // ms.
        const double left = std::max(0.0, bufLevel_ - static_cast<double>(now_ - bufAt_) * dataRate_ / 8000.0);
        wait = static_cast<uint32_t>(left * 8000.0 / dataRate_);
    }
    // Without a wait the result is given inside this call, so callers must have their state ready
    // before it.
    if (wait == 0) return done();
    schedule(wait, std::move(done));
}

void SimModem::dial(const std::string& rest) {
    ++dials_;
    // Each dial takes the next outcome and the last one repeats: with Busy, Fax the second and all
    // later dials are answered. For an empty list the subtraction wraps, but the index is then not
    // used and the call is a fax.
    const std::size_t idx = std::min<std::size_t>(static_cast<std::size_t>(dials_ - 1), cfg_.dialOutcomes.size() - 1);
    const DialOutcome o = cfg_.dialOutcomes.empty() ? DialOutcome::Fax : cfg_.dialOutcomes[idx];
    note(' ', "(dial " + rest + ")");
    switch (o) {
        case DialOutcome::Fax:
            schedule(
                cfg_.ringMs, [this] { answerFax(); }, kTagDial);
            break;
        case DialOutcome::Busy:
            // Below X3 a busy line is not recognised as such, so the DTE gets NO CARRIER, and only
            // after the longer s7Ms wait. A missing dial tone is likewise reported only under X2
            // and X4.
            if (x_ >= 3)
                schedule(
                    cfg_.ringMs, [this] { result(7, "BUSY"); }, kTagDial);
            else
                schedule(
                    cfg_.s7Ms, [this] { result(3, "NO CARRIER"); }, kTagDial);
            break;
        case DialOutcome::NoDialtone:
            if (x_ == 2 || x_ == 4)
                schedule(
                    500, [this] { result(6, "NO DIALTONE"); }, kTagDial);
            else
                schedule(
                    cfg_.s7Ms, [this] { result(3, "NO CARRIER"); }, kTagDial);
            break;
        case DialOutcome::NoAnswer:
            schedule(
                cfg_.ringMs * 5, [this] { result(8, "NO ANSWER"); }, kTagDial);
            break;
        case DialOutcome::NoCarrier:
            schedule(
                cfg_.ringMs, [this] { result(3, "NO CARRIER"); }, kTagDial);
            break;
        case DialOutcome::Voice:
            schedule(
                cfg_.ringMs, [this] { say("VOICE"); }, kTagDial);
            break;
        case DialOutcome::VCon:
            schedule(
                cfg_.ringMs, [this] { say("VCON"); }, kTagDial);
            break;
        case DialOutcome::Error: result(4, "ERROR"); break;
        case DialOutcome::Silent: break;
    }
}

void SimModem::answerFax() {
    online_ = true;
    dcd_ = true;
    sawDcn_ = false;
    pageNo_ = 0;
    dcs_.clear();
    cfrGiven_ = false;
    note(' ', "(answered by fax)");
    if (fclass_ == "1" || fclass_ == "1.0") {
        // The opening burst: [NSF,] CSI, DIS; the first frame comes with CONNECT, the others on
        // the DTE's AT+FRH=3.
        toDte_.clear();
        if (!cfg_.nsf.empty()) {
            std::vector<uint8_t> nsf = {0xFF, 0x03, 0x20};
            nsf.insert(nsf.end(), cfg_.nsf.begin(), cfg_.nsf.end());
            toDte_.push_back(nsf);
        }
        std::vector<uint8_t> csi = {0xFF, 0x03, 0x40};
        // The identification is cut or padded to 20 characters and sent last character first:
        // "+49" goes out as 17 blanks followed by "94+".
        std::string id = cfg_.csi.substr(0, 20);
        id.resize(20, ' ');
        csi.insert(csi.end(), id.rbegin(), id.rend());
        toDte_.push_back(csi);
        toDte_.push_back({0xFF, 0x13, 0x80, cfg_.dis[0], cfg_.dis[1], cfg_.dis[2]});
        result(1, "CONNECT");
        // The frame is moved out before its queue entry is removed. CONNECT has to be sent ahead
        // of it, as it tells the DTE that frame data follows.
        auto first = std::move(toDte_.front());
        toDte_.pop_front();
        sendFrameToDte(first);
        return;
    }
    const bool c20 = fclass_ == "2.0";
    say(c20 ? "+FCO" : "+FCON");
    // A negative count becomes zero first, since converted to an unsigned size it would ask for an
    // enormous string.
    const std::string id = cfg_.csi + std::string(static_cast<std::size_t>(std::max(cfg_.csiTrailingBlanks, 0)), ' ');
    say(std::string(c20 ? "+FCI:" : "+FCSI:") + (cfg_.csiQuoted ? "\"" + id + "\"" : id));
    say(std::string(c20 ? "+FIS:" : "+FDIS:") + remoteCaps());
    result(0, "OK");
}

void SimModem::dataByte(uint8_t b) {
    // Only page and training data fill the transmit buffer; the bytes of HDLC frames leave its
    // level alone.
    const bool data = mode_ == Mode::DataTx || mode_ == Mode::Class2Data;
    if (mode_ == Mode::HdlcTx) rxRaw_.push_back(b);
    // The byte after a DLE decides: a second DLE is one data byte 0x10, and ETX ends the block, as
    // do the page marks in class 2.0. So 41 10 10 42 10 03 yields 41 10 42. Any other pair is
    // dropped and recorded as a violation. The flag outlives the call, so a pair may be split
    // between two deliveries.
    if (dle_) {
        dle_ = false;
        if (b == 0x10) {
            rx_.push_back(0x10);
            if (data) bufferByte();
        } else if (b == 0x03 || (mode_ == Mode::Class2Data && fclass_ == "2.0" && (b == ',' || b == ';' || b == '.'))) {
            std::vector<uint8_t> data;
            data.swap(rx_);
            if (mode_ == Mode::HdlcTx)
                frameFromDte(data);
            else
                dataFromDte(std::move(data), b);
        } else {
            tr_.violations.push_back("DLE followed by " + hex(std::span(&b, 1)));
        }
        return;
    }
    if (b == 0x10) {
        dle_ = true;
        return;
    }
    rx_.push_back(b);
    if (data) {
        bufferByte();
        // The stall counts page bytes, not training data. Once reading_ is false PtyModem stops
        // reading its pty and LoopbackModem tells the port; a negative limit turns the stall off.
        if (cfg_.stallAfterPageBytes >= 0 && !tcfExpected_ && ++pageBytes_ >= cfg_.stallAfterPageBytes)
            reading_ = false;
    }
}

PageReply SimModem::replyFor(int page) const {
    if (cfg_.pageReplies.empty()) return PageReply::MCF;
    // Pages count from 1 and the last reply repeats: with RTN, MCF page 1 gets RTN and every later
    // page MCF.
    const std::size_t i =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(page, 1) - 1), cfg_.pageReplies.size() - 1);
    return cfg_.pageReplies[i];
}

void SimModem::dataFromDte(std::vector<uint8_t> data, uint8_t end) {
    // The mode changes before any result goes out, so a command sent straight after the OK is not
    // taken for data.
    mode_ = Mode::Command;
    if (tcfExpected_) {
        tcfExpected_ = false;
        const int rate = rateFromDcs(dcs_.size() > 4 ? dcs_[4] : 0);
        const std::size_t nonZero =
            static_cast<std::size_t>(std::count_if(data.begin(), data.end(), [](uint8_t b) { return b != 0; }));
        // Training data lasts 1.5 seconds, which is 1800 bytes at 9600; the limits below then
        // accept about 1539 to 1980.
        const double expect = 1.5 * rate / 8;
        const bool lengthOk = data.size() >= 0.9 * expect * 0.95 && data.size() <= 1.1 * expect;
        tr_.tcfLengths.push_back(data.size());
        note('>', "<TCF " + std::to_string(data.size()) + "x00" +
                      (nonZero ? ", " + std::to_string(nonZero) + " non-zero" : "") + ">");
        // At 12000 and 14400 the training check must use the long-training codes 121 and 145,
        // whereas a page uses the short ones, 122 and 146. A wrong code is recorded, but the
        // exchange goes on.
        const std::string wantCode = rate == 2400    ? "24"
                                     : rate == 4800  ? "48"
                                     : rate == 7200  ? "72"
                                     : rate == 9600  ? "96"
                                     : rate == 12000 ? "121"
                                                     : "145";
        if (ftmCode_ != wantCode)
            tr_.violations.push_back("TCF sent with AT+FTM=" + ftmCode_ + ", DCS rate " + std::to_string(rate));
        finishData([this] { result(0, "OK"); });
        // The far end's verdict is queued for the DTE to fetch. Training passes only at a rate up
        // to trainMaxRate, with all bytes zero and the length within the limits; dcnAfterDcs
        // overrides all of that.
        if (cfg_.dcnAfterDcs)
            toDte_.push_back({0xFF, 0x13, 0xFA});
        else if (rate <= cfg_.trainMaxRate && nonZero == 0 && lengthOk)
            toDte_.push_back({0xFF, 0x13, 0x84});
        else
            toDte_.push_back({0xFF, 0x13, 0x44});
        return;
    }
    SimPage page;
    page.number = ++pageNo_;
    const bool c1 = fclass_ == "1" || fclass_ == "1.0";
    if (c1) {
        // In class 1 the page format comes from the DCS the DTE sent, and missing bytes count as
        // zero; in the other classes the modem's own session parameters give it.
        const uint8_t o2 = dcs_.size() > 4 ? dcs_[4] : 0, o3 = dcs_.size() > 5 ? dcs_[5] : 0;
        page.fine = (o2 & 0x40) != 0;
        page.wide = (o3 & 0x03) == 0x01;
        page.rate = rateFromDcs(o2);
        const std::string wantCode = page.rate == 2400    ? "24"
                                     : page.rate == 4800  ? "48"
                                     : page.rate == 7200  ? "72"
                                     : page.rate == 9600  ? "96"
                                     : page.rate == 12000 ? "122"
                                                          : "146";
        if (ftmCode_ != wantCode)
            tr_.violations.push_back("page sent with AT+FTM=" + ftmCode_ + ", DCS rate " + std::to_string(page.rate));
    } else {
        const std::string p = sessionParams();
        page.fine = p[0] == '1';
        page.wide = p[4] == '1';
        page.rate = dcsRate();
    }
    // The data moves into the page first and is counted there, so the note below must take its
    // size from page.data.
    page.rows = countCodedRows(page.data = std::move(data));
    note('>', "<PAGE " + std::to_string(page.number) + " " + std::to_string(page.rows) + " rows " +
                  std::to_string(page.data.size()) + " B>" +
                  (fclass_ == "2.0" ? std::string(" DLE '") + static_cast<char>(end) + "'" : std::string()));
    tr_.pages.push_back(std::move(page));
    // The page is in the transcript before its result is due, so it is kept even if the call ends
    // during the wait.
    finishData([this, end] { pageResult(end); });
}

}  // namespace k470::sim::modem
