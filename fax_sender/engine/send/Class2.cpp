// Classes 2 and 2.0: the modem runs T.30 and reports with +F lines. The parsers are pure functions;
// the states set the modem up, start each page with AT+FDT and judge the post-page reports.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "platform/text/Trim.h"

#include <cctype>

namespace k470::kelvane {

using S = SendStates;

namespace {
// Reads past the end yield '\0', so the parsers can index fixed positions of a short or empty
// modem reply without a length check.
char at(const std::string& s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

// An empty prefix is refused because starts_with would accept it for any line, and a report name
// that is not set would then claim every reply.
bool isReport(const std::string& line, const std::string& prefix) {
    return !prefix.empty() && line.starts_with(prefix);
}

}  // namespace

// The reply is read as one-character fields parted by single commas, so field n sits at index 2n.
// "1,5,0,2,0,0,0,3" gives fine, 14400, not wide, no ECM and scan code 3. Fields that are absent or
// out of range fall back to 9600, scan code 0 and false, so empty text still yields a usable
// result.
SessionParams parseSessionParams(const std::string& text) {
    SessionParams p;
    p.fine = at(text, 0) == '1';
    switch (at(text, 2)) {
        case '0': p.bitRate = 2400; break;
        case '1': p.bitRate = 4800; break;
        case '2': p.bitRate = 7200; break;
        case '4': p.bitRate = 12000; break;
        case '5': p.bitRate = 14400; break;
        default: p.bitRate = 9600; break;
    }
    p.wide = at(text, 4) == '1';
    p.ecm = at(text, 10) == '1' || at(text, 10) == '2';
    const char st = at(text, 14);
    p.scanCode = st >= '0' && st <= '7' ? st - '0' : 0;
    return p;
}

// At most three characters after the colon are read and trimmed, so " 50" gives 50. A leading
// letter A to F gives 100 plus the digit after it: "A2" is 102, and so is "B2", because the letter
// itself is not kept. A missing colon, an empty value or a non-digit gives 0.
int ParseHangupCode(const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return 0;
    const std::string v(platform::trim(std::string_view(line).substr(colon + 1, 3)));
    if (v.empty()) return 0;
    const char c0 = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
    if (c0 >= 'A' && c0 <= 'F') return 100 + (std::isdigit(static_cast<unsigned char>(at(v, 1))) ? at(v, 1) - '0' : 0);
    int n = 0;
    for (const char c : v) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The opening quote becomes a blank that the last trim removes; the closing quote goes with the
// other trailing characters that are not alphanumeric. Text holding only punctuation ends up
// empty, and the result is cut to 20 characters.
std::string CleanRemoteID(const std::string& text) {
    std::string s(platform::trim(text));
    if (!s.empty() && s[0] == '"') s[0] = ' ';
    while (!s.empty() && !std::isalnum(static_cast<unsigned char>(s.back()))) s.pop_back();
    return std::string(platform::trim(s).substr(0, 20));
}

// Inverse of the rate switch in parseSessionParams; keep the two tables in step. An unlisted rate
// becomes '3', which the parser reads back as 9600.
char class2RateChar(int highestRate) {
    switch (highestRate) {
        case 2400: return '0';
        case 4800: return '1';
        case 7200: return '2';
        case 12000: return '4';
        case 14400: return '5';
        default: return '3';
    }
}

// Fields stand in the order parseSessionParams reads them. Resolution '1', rate 14400, not wide
// and ecm '0' give "=1,5,0,2,0,0,0,0" after the command name.
std::string class2CapabilityCommand(const TClass2Commands& cmds, char resolution, int highestRate, bool wide,
                                    char ecm) {
    return cmds.capCmd + "=" + resolution + "," + class2RateChar(highestRate) + "," + (wide ? '1' : '0') + ",2,0," +
           ecm + ",0,0";
}

namespace {

// Used for both the remote capability report and the session report, so the later one overwrites
// the earlier. ComputeMinLineBytes comes last so that it works from the new session values.
void applyParams(TC12Kelvane& rec, const SessionParams& p) {
    auto& c = *rec.c12;
    c.fineInUse = c.remoteFine = p.fine;
    c.bitRate = p.bitRate;
    c.wideInUse = c.remoteWide = p.wide;
    c.ecmInUse = p.ecm;
    c.scanTimeCode = p.scanCode;
    ComputeMinLineBytes(rec);
}

// Both target states test morePages themselves and go to tfClose when no page is left.
void nextPageOrClose(TC12Kelvane& rec) { rec.state = ResolutionChanged(rec) ? S::tf2SendNewParams : S::tf2NextPage; }

// The class 2 and 2.0 states with more than one step, one function each.
void st2Connect(TC12Kelvane& rec, const std::string& line) {
    auto& c = *rec.c12;
    // On a connect report the old reply is dropped before the state changes. Otherwise
    // onDialFailure picks the next state itself, and a line it doesn't know is discarded while the
    // dial time-out keeps running.
    if (isReport(line, c.cmds.connectRsp)) {
        armTimeout(rec, c.replyWait);
        c.reply.clear();
        rec.state = S::tf2GetParams;
    } else if (!onDialFailure(rec, line)) {
        ResetReply(rec);
    }
}

// The session reports after the dial and after AT+FDT, up to the CONNECT that opens the page.
void st2GetParams(TC12Kelvane& rec, const std::string& line) {
    auto& c = *rec.c12;
    auto& fax = *rec.fax;
    const auto& t = c.cmds;
    if (isReport(line, t.remoteCapRsp)) {
        applyParams(rec, parseSessionParams(StripReplyPrefix(line)));
        const bool wide = (c.pageHeader.flags & pfWideLine) != 0;
        const bool fine = (c.pageHeader.flags & pfHighRes) != 0;
        // Tested before any page data goes out: the page is already encoded for its width and
        // resolution, so a receiver lacking either ends the job here.
        if ((wide && !c.remoteWide) || (fine && !c.remoteFine)) {
            reportAndAbort(rec, ecFaxIncompatible);
            return;
        }
        fax.statusCode = fsGettingConnectionParams;
        c.forceStatus = true;
        ResetReply(rec);
    } else if (isReport(line, t.remoteCsiRsp)) {
        fax.remoteId = CleanRemoteID(StripReplyPrefix(line));
        fax.statusCode = fsGotStationId;
        c.forceStatus = true;
        ResetReply(rec);
    } else if (isReport(line, t.sessionRsp)) {
        applyParams(rec, parseSessionParams(StripReplyPrefix(line)));
        fax.statusCode = fsGettingConnectionParams;
        c.forceStatus = true;
        ResetReply(rec);
    } else if (lineIs(line, "OK")) {
        SendModemCommand(rec, "AT+FDT");
        armTimeout(rec, 546);
    } else if (lineIs(line, "CONNECT")) {
        // Class 2.0 goes on when the output buffer has room, through the outFreeTrigger; class 2
        // waits for the modem's XON instead.
        if (fax.faxClass == ClassType::ctClass2_0) {
            rec.state = S::tfWaitFreeHeader;
            fax.dispatcher->setStatusTrigger(fax.outFreeTrigger, 4096);
            armTimeout(rec, c.transferWait);
        } else {
            rec.state = S::tfWaitXon;
            armTimeout(rec, 18);
        }
    } else {
        ResetReply(rec);
    }
}

// Class 2: the page status and hang-up reports to AT+FET, then its OK.
void st2WaitFET(TC12Kelvane& rec, const std::string& line) {
    auto& c = *rec.c12;
    auto& fax = *rec.fax;
    // The reports come before the OK, so the hang-up and page-accepted branches only record what
    // they hold and stay in this state; the OK then moves on.
    if (lineIs(line, "OK")) {
        nextPageOrClose(rec);
    } else if (line.starts_with("+" + c.cmds.hangupRsp)) {
        c.hangupCode = ParseHangupCode(line);
        ResetReply(rec);
    } else if (isReport(line, c.cmds.pageStatusRsp)) {
        // A report with no value yields '\0' and so falls to the last branch, a page error.
        const char s = at(StripReplyPrefix(line), 0);
        if (s == '1' || s == '3') {
            fax.statusCode = fsPageAccepted;
            c.forceStatus = true;
            ResetReply(rec);
        } else if (s == '2') {
            fax.statusCode = fsPageError;
            c.forceStatus = true;
            // The OK that follows this report is then read by st2WaitPageOK as the signal to
            // resend.
            rec.state = S::tf2WaitPageOK;
            ResetReply(rec);
        } else if (s == '4' || s == '5') {
            reportAndAbort(rec, ecCancelRequested);
        } else {
            reportAndAbort(rec, ecFaxPageError);
        }
    } else {
        reportAndAbort(rec, ecFaxPageError);
    }
}

// Class 2.0: the modem's own verdict on the page just ended.
void st20CheckPage(TC12Kelvane& rec, const std::string& line) {
    auto& c = *rec.c12;
    auto& fax = *rec.fax;
    if (lineIs(line, "OK")) {
        nextPageOrClose(rec);
        fax.statusCode = fsPageAccepted;
        c.forceStatus = true;
    } else if (lineIs(line, "ERROR")) {
        SendModemCommand(rec, "AT+FPS?");
        rec.state = S::tf2WaitPageOK;
        fax.statusCode = fsPageError;
        c.forceStatus = true;
    } else if (line.starts_with("+" + c.cmds.hangupRsp)) {
        c.hangupCode = ParseHangupCode(line);
    } else {
        reportAndAbort(rec, ecFaxPageError);
    }
}

// A rejected page: send it again, or give up after the retries.
void st2WaitPageOK(TC12Kelvane& rec, const std::string& line) {
    auto& c = *rec.c12;
    auto& fax = *rec.fax;
    auto* d = fax.dispatcher;
    if (!lineIs(line, "OK")) {
        // Class 2.0 modems answer AT+FPS? with the +FPS line before their OK.
        if (fax.faxClass == ClassType::ctClass2_0 &&
            (isReport(line, c.cmds.pageStatusRsp) || line.starts_with("+" + c.cmds.hangupRsp)))
            ResetReply(rec);
        else
            reportAndAbort(rec, ecFaxSessionError);
        return;
    }
    // The count rises before the test, so maxRetries 2 allows two resends and the third rejection
    // gives up.
    if (++rec.pageRetries > rec.maxRetries) {
        PutString(rec, "AT+FKS\r");
        // Let it reach the modem before the hang-up sequence clears the output queue.
        for (int i = 0; i < 50 && d->port().outUsed() > 0; ++i) d->delayMs(20);
        reportAndAbort(rec, ecFaxSessionError);
        return;
    }
    SendModemCommand(rec, "AT+FDT");
    if (!fax.faxFileName.empty() && !fax.sendingCover) {
        // The end of the page already moved on to the next one: go back to the page sent.
        if (c.sentPage > 0) fax.currentPage = c.sentPage;
        // On failure the state is already tfAbort; going on would overwrite it with tf2GetParams.
        if (!seekPageOrAbort(rec, fax.currentPage)) return;
    } else {
        // A cover has no page to seek to; dropping the reader keeps the resend from going on where
        // the last pass stopped.
        rec.coverReader.reset();
    }
    rec.state = S::tf2GetParams;
}

}  // namespace

// Steps that await a reply get a finished line; tf2SendEOP, tf2SendNewParams and tf2NextPage are
// called with an empty one and must not judge it.
void handleClass2State(TC12Kelvane& rec, const std::string& line) {
    auto& c = *rec.c12;
    auto& fax = *rec.fax;
    auto* d = fax.dispatcher;
    const bool c20 = fax.faxClass == ClassType::ctClass2_0;
    const auto& t = c.cmds;
    // Each step checks the OK to the previous command, then sends its own. The state therefore
    // names the command being answered, and any other reply ends the job with ecInitFail.
    auto initStep = [&](S next, const std::string& cmd) {
        if (!lineIs(line, "OK")) {
            reportAndAbort(rec, ecInitFail);
            return;
        }
        if (!cmd.empty()) SendModemCommand(rec, cmd);
        rec.state = next;
    };
    switch (rec.state) {
        case S::tf2Init1:
            initStep(c20 ? S::tf2Init1A : S::tf2Init2, t.localIdCmd + "=\"" + fax.stationId + "\"");
            break;
        case S::tf2Init1A: initStep(S::tf2Init1B, "AT+FLO=2"); break;
        case S::tf2Init1B: initStep(S::tf2Init2, "AT+FNR=1,1,1,0"); break;
        case S::tf2Init2:
            initStep(S::tf2Init3, class2CapabilityCommand(t, c.resolution, c.highestRate,
                                                          (c.pageHeader.flags & pfWideLine) != 0, c.ecmChar));
            break;
        // Sends nothing: it only waits for the capability command's OK before dialling.
        case S::tf2Init3: initStep(S::tfDial, {}); break;
        case S::tf2Connect: st2Connect(rec, line); break;
        case S::tf2GetParams: st2GetParams(rec, line); break;
        case S::tf2SendEOP:
            c.reply.clear();
            armTimeout(rec, c.transferWait);
            fax.statusCode = fsSendingEndOfPage;
            c.forceStatus = true;
            rec.state = c20 ? S::tf20CheckPage : S::tf2WaitFPTS;
            break;
        case S::tf2WaitFPTS:
            if (lineIs(line, "OK")) {
                // 2 ends the document, 1 announces a page with new parameters and 0 a further page
                // like this one.
                SendModemCommand(rec, !c.morePages ? "AT+FET=2" : ResolutionChanged(rec) ? "AT+FET=1" : "AT+FET=0");
                armTimeout(rec, c.transferWait);
                rec.state = S::tf2WaitFET;
            } else {
                reportAndAbort(rec, ecFaxSessionError);
            }
            break;
        case S::tf2WaitFET: st2WaitFET(rec, line); break;
        case S::tf20CheckPage: st20CheckPage(rec, line); break;
        case S::tf2WaitPageOK: st2WaitPageOK(rec, line); break;
        case S::tf2SendNewParams:
            if (c.morePages) {
                // Only the resolution is sent again. Its OK arrives in tf2GetParams, which then
                // sends AT+FDT.
                SendModemCommand(rec, t.capCmd + "=" + c.resolution);
                rec.state = S::tf2GetParams;
            } else {
                rec.state = S::tfClose;
            }
            break;
        case S::tf2NextPage:
            if (c.morePages) {
                d->delayTicks(5);
                SendModemCommand(rec, "AT+FDT");
                rec.state = S::tf2GetParams;
            } else {
                rec.state = S::tfClose;
            }
            break;
        default: break;
    }
}

}  // namespace k470::kelvane
