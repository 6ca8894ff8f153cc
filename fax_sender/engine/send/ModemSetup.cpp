// Modem set-up: init strings, class detection and the class command tables, the synchronous
// command-and-reply routine, port speed, line resets and the hang-up sequence. The polls here run
// the dispatcher with event delivery off, so the loop (and a simulated modem on it) keeps going
// while the machine is never re-entered.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "platform/text/Trim.h"

#include <cctype>

namespace k470::kelvane {

namespace {
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Measures from replyTimerStart, which neither this nor waitLine restarts. Successive waits
// therefore share one deadline unless a caller resets the start in between.
bool replyTimerRunOut(TC12Kelvane& rec, int ticks) {
    const uint64_t now = rec.fax->dispatcher->nowMs();
    return now - rec.c12->replyTimerStart >= platform::serial::ticksToMs(static_cast<uint64_t>(ticks));
}

// Reads one line (polling the loop) until it arrives or the reply timer runs out. Each poll waits
// until the modem sends (or the loop has something due) or the timer runs out, not in short steps:
// a slow reply would otherwise wake the sender twenty times a second.
bool waitLine(TC12Kelvane& rec, std::string& line, int ticks) {
    auto* d = rec.fax->dispatcher;
    for (;;) {
        // The read comes before the timer check, so a line that has already arrived is returned
        // even when the time has just run out.
        if (ReadReplyLine(rec, line)) return true;
        if (replyTimerRunOut(rec, ticks)) return false;
        const uint64_t left =
            platform::serial::ticksToMs(static_cast<uint64_t>(ticks)) - (d->nowMs() - rec.c12->replyTimerStart);
        d->processMessagesAndYield(left);
    }
}

// Kept outside ReadReplyLine because a line can arrive in pieces over several polls. Each routine
// that starts an exchange clears it first, or the tail of an old reply would be glued to the front
// of the new one.
std::string g_partialLine;  // ReadReplyLine's line in progress
}  // namespace

// Returns false for refused text and leaves the earlier userInit in place. An empty string is
// accepted and removes the user's init string.
bool fSetModemInit(TC12Kelvane& rec, const std::string& s) {
    auto& c = *rec.c12;
    // A line end or a quote would let the string say more than one command to the modem.
    if (!isModemCommandText(s)) return false;
    if (s.empty()) {
        c.userInit.clear();
        return true;
    }
    std::string v = upper(s.substr(0, 40));
    // The second cut keeps the 40-character limit after the prefix is added, so a 40-character
    // string without AT loses its last two characters. As an example, "s0=0" is stored as
    // "ATS0=0".
    if (!v.starts_with("AT")) v = ("AT" + v).substr(0, 40);
    c.userInit = v;
    return true;
}

namespace {
// The default string depends on both flags together, so every setter that changes one of them has
// to call this afterwards. Otherwise defaultInit keeps describing the old pair.
void chooseInit(TC12AbsData& c) {
    if (c.detectBusy)
        c.defaultInit = c.blindDial ? DefBlindInit : DefNormalInit;
    else
        c.defaultInit = c.blindDial ? DefX1Init : DefNoDetectBusyInit;
}
}  // namespace

void fSetBlindDial(TC12Kelvane& rec, bool on) {
    rec.c12->blindDial = on;
    chooseInit(*rec.c12);
}

void fSetDetectBusy(TC12Kelvane& rec, bool on) {
    rec.c12->detectBusy = on;
    chooseInit(*rec.c12);
}

void fSetToneDial(TC12Kelvane& rec, bool on) {
    rec.c12->toneDial = on;
    // dialType repeats toneDial as a letter, so the two have to be changed together.
    rec.c12->dialType = on ? 'T' : 'P';
}

void fSetEnhTextEnabled(TC12Kelvane& rec, bool on) { rec.c12->enhancedText = on; }

void fSetEnhSmallFont(TC12Kelvane& rec, const QFont& font) { rec.c12->headerFont = font; }

void fSetEnhStandardFont(TC12Kelvane& rec, const QFont& font) { rec.c12->coverFont = font; }

// Reduces a reply to its value: "+FCLASS: 0,1,2" becomes "0,1,2". The equals sign is looked for
// only when there is no colon, and text with neither comes back merely trimmed.
std::string StripReplyPrefix(const std::string& reply) {
    std::string s(platform::trim(reply).substr(0, 128));
    std::size_t p = s.find(':');
    if (p == std::string::npos) p = s.find('=');
    if (p != std::string::npos) s.erase(0, p + 1);
    return std::string(platform::trim(s));
}

// Takes only what has already arrived and never waits. False means the line is not complete yet;
// its characters stay in g_partialLine for the next call. For "\r\nOK\r\n" the first return and
// the line feed are skipped, the second return delivers "OK", and the last line feed is dropped by
// the next call.
bool ReadReplyLine(TC12Kelvane& rec, std::string& line) {
    auto* d = rec.fax->dispatcher;
    std::string& cur = g_partialLine;
    while (d->charReady()) {
        const int ch = d->getChar();
        if (ch == '\r') {
            if (cur.empty()) continue;
            line = cur;
            cur.clear();
            return true;
        }
        if (ch < 0x20) continue;
        cur += static_cast<char>(ch);
        // Without a line end the buffer slides, keeping the latest 128 characters instead of
        // growing without limit.
        if (cur.size() > 128) cur.erase(0, 1);
    }
    return false;
}

// Leaves the first line that is neither blank nor the echo in c.reply. The result is true for an
// OK, or for an information line that is followed by another line in time. A time-out before the
// first line does not write c.reply, so callers should look at it only after a true result or an
// ERROR.
bool CommandAndWait(TC12Kelvane& rec, const std::string& cmd) {
    auto* d = rec.fax->dispatcher;
    auto& c = *rec.c12;
    g_partialLine.clear();
    if (!SendModemCommand(rec, cmd)) return false;
    // The earlier busy state is saved and put back, not simply cleared, because
    // fGetModemClassSupport calls this while it holds the dispatcher busy itself.
    const bool was = d->setBusy(true);
    auto finish = [&](bool ok) {
        // Drops whatever is left of the reply, so the next command does not take it for its own
        // answer.
        d->port().flush(true, false);
        g_partialLine.clear();
        d->setBusy(was);
        return ok;
    };
    std::string line;
    for (;;) {
        if (!waitLine(rec, line, c.replyWait)) return finish(false);
        if (line == cmd || platform::trim(line).empty()) continue;  // the modem's echo
        break;
    }
    c.reply = line;
    if (lineHas(line, "ERROR")) return finish(false);
    if (lineHas(line, "OK")) return finish(true);
    // An information line: its OK follows. The information line is what the caller wants.
    std::string second;
    // This wait runs on the same timer start as the first, so both lines together must fit into
    // replyWait.
    const bool ok = waitLine(rec, second, c.replyWait);
    return finish(ok);
}

// Waits for a result without sending anything. Unrelated lines are skipped and do not extend the
// time, which counts from the existing replyTimerStart. Unlike CommandAndWait it does not flush
// the port, so bytes that follow the result line stay there for the next reader.
bool AwaitResult(TC12Kelvane& rec, const char* result, int ticks) {
    auto* d = rec.fax->dispatcher;
    g_partialLine.clear();
    const bool was = d->setBusy(true);
    std::string line;
    bool ok = false;
    while (waitLine(rec, line, ticks)) {
        if (lineHas(line, result)) {
            ok = true;
            break;
        }
        if (lineHas(line, "ERROR") || lineHas(line, "NO CARRIER")) break;
    }
    g_partialLine.clear();
    d->setBusy(was);
    return ok;
}

bool fGetModemClassSupport(TC12Kelvane& rec, bool& class1, bool& class2, bool& class20, bool reset) {
    auto* d = rec.fax->dispatcher;
    auto& c = *rec.c12;
    // Cleared before anything can fail, so a false return always leaves all three flags off.
    class1 = class2 = class20 = false;
    const bool was = d->setBusy(true);
    auto done = [&](bool r) {
        d->setBusy(was);
        return r;
    };
    if (reset) {
        bool ok = false;
        // A failed command ends the attempt at once. The second pass is only for a command that
        // succeeded with an information line in c.reply instead of OK.
        for (int i = 0; i < 2 && !ok; ++i) {
            if (!CommandAndWait(rec, c.defaultInit)) return done(false);
            ok = lineHas(c.reply, "OK");
        }
        if (!ok) return done(false);
    }
    if (!CommandAndWait(rec, "AT+FCLASS=?")) return done(false);
    const std::string r = StripReplyPrefix(c.reply);
    class1 = lineHas(r, "1");
    // Detection also stores the select command in the spelling the modem lists, and SelectClass1
    // reuses it later.
    if (class1) c.cmds.classSelect = lineHas(r, "1.0") ? "AT+FCLASS=1.0" : "AT+FCLASS=1";
    if (lineHas(r, "2.0")) {
        class20 = true;
        // "2.0" itself contains a 2, so plain class 2 is recognised by the comma after it.
        // "0,1,2,2.0" sets both flags, while "0,1,2.0" sets only class20.
        class2 = lineHas(r, "2,");
    } else {
        class2 = lineHas(r, "2");
    }
    return done(true);
}

// A class given explicitly is stored without asking the modem. Only ctDetect sends commands, and
// it takes the first supported class in the order 2.0, 2, 1, so "0,1,2" gives ctClass2.
ClassType fSetClassType(TC12Kelvane& rec, ClassType cls) {
    auto& fax = *rec.fax;
    if (cls != ClassType::ctDetect) {
        fax.faxClass = cls;
        return cls;
    }
    bool c1 = false, c2 = false, c20 = false;
    if (!fGetModemClassSupport(rec, c1, c2, c20, true))
        fax.faxClass = ClassType::ctUnknown;
    else if (c20)
        fax.faxClass = ClassType::ctClass2_0;
    else if (c2)
        fax.faxClass = ClassType::ctClass2;
    else if (c1)
        fax.faxClass = ClassType::ctClass1;
    else
        fax.faxClass = ClassType::ctUnknown;
    return fax.faxClass;
}

// Rewrites the class 2 table for one of the two dialects, including classSelect, so a class 1
// select command stored earlier is lost. The limit of 13 characters just holds the longest entry,
// "AT+FCLASS=2.0".
void BuildClass2Commands(TC12Kelvane& rec, bool class20) {
    auto& t = rec.c12->cmds;
    auto cut = [](std::string s) { return s.substr(0, 13); };
    t.classSelect = cut(std::string("AT+F") + (class20 ? "CLASS=2.0" : "CLASS=2"));
    t.modelQuery = cut(std::string("AT+F") + (class20 ? "MI?" : "MDL?"));
    t.mfrQuery = cut(std::string("AT+F") + (class20 ? "MM?" : "MFR?"));
    t.revQuery = cut(std::string("AT+F") + (class20 ? "MR?" : "REV?"));
    t.capCmd = cut(std::string("AT+F") + (class20 ? "IS" : "DIS"));
    t.localIdCmd = cut(std::string("AT+F") + (class20 ? "LI" : "LID"));
    t.capLimitCmd = cut(std::string("AT+F") + (class20 ? "CC" : "DCC"));
    t.connectRsp = cut(std::string("+F") + (class20 ? "CO" : "CON"));
    t.remoteCapRsp = cut(std::string("+F") + (class20 ? "IS" : "DIS"));
    t.sessionRsp = cut(std::string("+F") + (class20 ? "CS" : "DCS"));
    t.remoteTsiRsp = cut(std::string("+F") + (class20 ? "TI" : "TSI"));
    t.remoteCsiRsp = cut(std::string("+F") + (class20 ? "CI" : "CSI"));
    t.pageStatusRsp = cut(std::string("+F") + (class20 ? "PS" : "PTS"));
    t.hangupRsp = class20 ? "FHS" : "FHNG";
}

bool SelectClass1(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    // An empty entry, or one left by BuildClass2Commands, cannot be reused, so both class 1
    // spellings are tried in turn. The one tried last stays in the table for later calls.
    if (c.cmds.classSelect.empty() || !c.cmds.classSelect.starts_with("AT+FCLASS=1")) {
        c.cmds.classSelect = "AT+FCLASS=1";
        if (CommandAndWait(rec, c.cmds.classSelect)) return true;
        c.cmds.classSelect = "AT+FCLASS=1.0";
    }
    return CommandAndWait(rec, c.cmds.classSelect);
}

void QueryClass1Speeds(TC12Kelvane& rec, bool transmit) {
    auto* d = rec.fax->dispatcher;
    auto& c = *rec.c12;
    if (!SelectClass1(rec)) return;
    c.localSpeeds = {};
    // Speeds 1 and 2 are assumed without being asked for, so a modem that answers ERROR or nothing
    // still has usable entries, with speedIndex at 1.
    c.localSpeeds[1] = c.localSpeeds[2] = true;
    c.speedIndex = 1;
    g_partialLine.clear();
    SendModemCommand(rec, transmit ? "AT+FTM=?" : "AT+FRM=?");
    c.replyTimerStart = d->nowMs();
    const bool was = d->setBusy(true);
    int limit = c.replyWait;
    std::string line;
    for (;;) {
        if (!waitLine(rec, line, limit)) break;
        // Only a line with a comma is read as the list, which passes over the echo and the OK.
        // With "24,48,72,96" entries 3 and 4 become true, 5 and 6 false, and the downward search
        // sets speedIndex to 4.
        if (lineHas(line, ",")) {
            c.localSpeeds[3] = lineHas(line, "72");
            c.localSpeeds[4] = lineHas(line, "96");
            c.localSpeeds[5] = lineHas(line, "121");
            c.localSpeeds[6] = lineHas(line, "145");
            for (int i = 6; i >= 1; --i)
                if (c.localSpeeds[i]) {
                    c.speedIndex = i;
                    break;
                }
        }
        if (replyTimerRunOut(rec, limit)) break;
        // After the first line the timer starts afresh with a shorter limit, since the rest of the
        // reply should follow closely.
        c.replyTimerStart = d->nowMs();
        limit = 36;
        if (lineHas(line, "OK") || lineHas(line, "ERROR")) break;
    }
    d->port().flush(true, false);
    g_partialLine.clear();
    d->setBusy(was);
}

void SetPortSpeed(TC12Kelvane& rec, bool /*normal*/) { rec.fax->dispatcher->port().setSpeed(19200); }

// Empties both queues and drops DTR and RTS for FlushWait. The second wait gives the modem time to
// settle before the caller sends anything.
void ResetModemLines(TC12Kelvane& rec) {
    auto* d = rec.fax->dispatcher;
    d->port().flush(true, true);
    d->port().setDtr(false);
    d->port().setRts(false);
    d->delayMs(FlushWait);
    d->port().setDtr(true);
    d->port().setRts(true);
    d->delayMs(FlushWait);
}

void HangUp(TC12Kelvane& rec) {
    auto* d = rec.fax->dispatcher;
    auto& port = d->port();
    // With a carrier the modem may be in data mode, where ATH0 would pass as data, so it must
    // first be escaped to command mode. Without one the command can be sent directly.
    if (port.carrier()) {
        // Page data still queued would end the escape guard time: drop it and let the line go quiet.
        port.flush(false, true);
        d->delayMs(AbortDelay);
        d->putString("+++");
        // The escape needs silence after it as well as before; sending ATH0 sooner could keep the
        // modem from recognising it.
        d->delayMs(1000);
        SendModemCommand(rec, "ATH0");
        d->delayMs(1000);
        port.flush(true, false);
        // If the carrier survives ATH0, dropping the lines is the last resort.
        if (port.carrier()) ResetModemLines(rec);
    } else {
        SendModemCommand(rec, "ATH0");
        d->delayMs(1000);
        port.flush(true, false);
    }
}

}  // namespace k470::kelvane
