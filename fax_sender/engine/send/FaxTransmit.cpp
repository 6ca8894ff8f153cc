// The send machine's frame: event handling, reply collection, time-out rules, continuation, and the
// call-control states every class shares (job fetch, init, dial, retry wait, close, completion, abort).
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "platform/text/Trim.h"
#include "fax_sender/engine/send/T30Frame.h"
#include "fax_sender/engine/text/TextRasterizer.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace k470::kelvane {

using S = SendStates;
using platform::serial::kMsgCancel;
using platform::serial::kMsgData;

namespace {

// Set while tfGetEntry asks the owner for the next job: the owner may run the loop meanwhile.
std::atomic<bool> g_jobFetch{false};

enum class Kind { Direct, Reply };
// What fFaxTransmit does after a pass: loop straight away, loop only if characters are already
// waiting, or return until the next event.
enum class Cont { RunAtOnce, OnInput, Wait };

// These states run on an event without a reply line. Any state not listed collects a line first
// and takes its time-outs through timeoutRules, so a new state that expects no modem reply must be
// added here or it will stall.
bool isDirect(S s) {
    switch (s) {
        case S::tfGetEntry:
        case S::tfInit:
        case S::tfDial:
        case S::tfRetryWait:
        case S::tfWaitXon:
        case S::tfWaitFreeHeader:
        case S::tfSendPageHeader:
        case S::tfOpenCover:
        case S::tfSendCover:
        case S::tfPrepPage:
        case S::tfSendPage:
        case S::tfDrainPage:
        case S::tf1PrepareEOP:
        case S::tf2SendEOP:
        case S::tf2SendNewParams:
        case S::tf2NextPage:
        case S::tfClose:
        case S::tfCompleteOK:
        case S::tfAbort:
        case S::tfDone:
        case S::tfNone: return true;
        default: return false;
    }
}

// Asked about the state just entered, not the one that ran. States that await a modem reply fall
// to the default, OnInput.
Cont continuation(S s) {
    switch (s) {
        case S::tfGetEntry:
        case S::tfInit:
        case S::tfDial:
        case S::tfSendPageHeader:
        case S::tfOpenCover:
        case S::tfPrepPage:
        case S::tf1PrepareEOP:
        case S::tf2SendEOP:
        case S::tf2NextPage:
        case S::tfClose:
        case S::tfCompleteOK:
        case S::tfAbort:
        // New parameters go out as soon as the page is confirmed, not at the next event.
        case S::tf2SendNewParams: return Cont::RunAtOnce;
        case S::tfRetryWait:
        case S::tfWaitXon:
        case S::tfWaitFreeHeader:
        case S::tfSendCover:
        case S::tfSendPage:
        case S::tfDrainPage:
        case S::tfDone:
        case S::tfNone: return Cont::Wait;
        default: return Cont::OnInput;
    }
}

bool isClass1(const TC12Kelvane& rec) { return rec.fax->faxClass == ClassType::ctClass1; }

// States in which a CONNECT is followed by an HDLC frame from the modem.
bool framesFollowConnect(S s) { return s == S::tf1Connect || s == S::tf1WaitCFR || s == S::tf1WaitMCF; }

// hangupRsp is stored without its plus sign, so one leading '+' is taken off the line first; a
// report with or without it matches.
bool beginsWithHangup(const TC12Kelvane& rec, const std::string& line) {
    const std::string& p = rec.c12->cmds.hangupRsp;
    if (p.empty()) return false;  // class 1 has no hang-up report
    const std::string body = !line.empty() && line[0] == '+' ? line.substr(1) : line;
    return body.starts_with(p);
}

// A retrain request steps the speed down and starts the handshake again from the HDLC transmit
// command. When no lower speed is left the job fails. Since this runs inside CollectReply, a state
// change made here already applies to the characters still to be read.
void onFrame(TC12Kelvane& rec) {
    bool retrain = false;
    const int rc = DecodeFrame(rec, retrain);
    if (rc != ecOK) {
        reportAndAbort(rec, rc);
        return;
    }
    if (retrain) {
        if (StepDownSpeed(rec)) {
            SendClass1Command(rec, "AT+FTH=3");
            rec.state = S::tf1TSIResponse;
        } else {
            reportAndAbort(rec, ecFailedToTrain);
        }
    }
}

// Reads waiting characters until a reply line is complete. Frames (class 1, after CONNECT) are
// un-stuffed, end only on an unstuffed DLE ETX and are decoded as they complete.
bool CollectReply(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    auto* d = rec.fax->dispatcher;
    // A line handed out last time is done with, whether or not its state cleared it.
    if (c.replyComplete) {
        c.reply.clear();
        c.replyComplete = false;
    }
    while (d->charReady()) {
        const int ch = d->getChar();
        if (ch < 0) break;
        const auto b = static_cast<uint8_t>(ch);
        if (c.frameMode) {
            // Line ends left over between CONNECT and the frame are skipped, but only until the
            // first frame byte.
            if (c.reply.empty() && !c.frameDle && (b == '\r' || b == '\n')) continue;
            // A frame must open with the address byte or a DLE. Anything else clears frameMode and
            // falls through to the line code below, so this first character is kept as part of the
            // result line.
            if (c.reply.empty() && !c.frameDle && b != t30::kAddress && b != t30::kDle) {
                c.frameMode = false;  // no frame after all: a result line
            } else {
                // The byte after a DLE decides: ETX ends the frame, a second DLE stands for one
                // data DLE, and any other pair is dropped. Address, DLE, DLE, DLE, ETX thus stores
                // the address and a single DLE.
                if (c.frameDle) {
                    c.frameDle = false;
                    if (b == t30::kEtx) {
                        c.frameMode = false;
                        onFrame(rec);
                        // Returning true lets the caller dispatch at once, which runs stAbort in
                        // the same pass.
                        if (rec.state == S::tfAbort) return true;
                        continue;
                    }
                    if (b == t30::kDle && c.reply.size() < kFrameMax) c.reply += static_cast<char>(t30::kDle);
                    continue;
                }
                if (b == t30::kDle) {
                    c.frameDle = true;
                    continue;
                }
                // Bytes beyond the limit are dropped, yet the DLE tracking goes on, so the end of
                // an overlong frame is still found.
                if (c.reply.size() < kFrameMax) c.reply += static_cast<char>(b);
                continue;
            }
        }
        if (c.reply.size() < kReplyMax) c.reply += static_cast<char>(b);
        // Only CR LF closes a line. A modem's "\r\nOK\r\n" first closes a blank line, which is
        // trimmed to nothing and skipped, and then "OK".
        if (b == '\n' && c.reply.size() >= 2 && c.reply[c.reply.size() - 2] == '\r') {
            const std::string line(platform::trim(c.reply));
            c.reply = line;
            if (line.empty()) continue;
            c.replyComplete = true;
            // ERROR ends the job except in the states listed, whose own handlers get to see it.
            // The abort still returns true so that the dispatch that follows runs stAbort.
            if (lineIs(line, "ERROR") && rec.state != S::tf1SendEOP && rec.state != S::tf1WaitEOP &&
                rec.state != S::tf1WaitMCF && rec.state != S::tf20CheckPage) {
                reportAndAbort(rec, ecModemBadResponse);
            } else if (beginsWithHangup(rec, line) && rec.state != S::tf2WaitFET && rec.state != S::tf20CheckPage) {
                c.hangupCode = ParseHangupCode(line);
                reportAndAbort(rec, ecModemBadResponse);
            } else if (isClass1(rec) && framesFollowConnect(rec.state) && lineIs(line, "CONNECT")) {
                // The CONNECT line itself still goes to the state handler. Returning right after
                // it leaves the frame bytes unread, so the next call takes them in frame mode
                // rather than as text.
                c.frameMode = true;
                c.frameDle = false;
            }
            return true;
        }
    }
    return false;
}

// The dispatch follows in the same pass with no line, so a direct state chosen here, such as
// tfAbort, tf1PrepareEOP or tfClose, runs at once.
void timeoutRules(TC12Kelvane& rec) {
    switch (rec.state) {
        case S::tf1Connect:
        case S::tf2Connect: reportAndAbort(rec, ecFaxNoFaxAnswer); break;
        case S::tf1WaitMCF: {
            // A character ends the modem's frame reception; then the post-page message again.
            const uint8_t sp = ' ';
            PutBytes(rec, std::span(&sp, 1));
            rec.c12->reply.clear();
            rec.c12->frameMode = false;
            rec.state = S::tf1PrepareEOP;
            break;
        }
        // A time-out while waiting for the line to drop is not a failure: the job is closed
        // through stClose and logged as sent.
        case S::tf1WaitHangup:
            HangUp(rec);
            rec.state = S::tfClose;
            break;
        default: reportAndAbort(rec, ecFatalTimeOut); break;
    }
}

void stGetEntry(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    auto& c = *rec.c12;
    if (g_jobFetch.exchange(true)) return;
    const bool got = afNextFax(fax);
    // An empty queue ends the whole run, not just one job.
    if (!got) {
        rec.state = S::tfCompleteOK;
        return;
    }
    // Logged before the checks below, so a job they refuse has a start entry to go with the
    // failure entry from stAbort.
    afLogFax(fax, TFaxLogCode::lfaxTransmitStart);
    fax.dialAttempt = 0;
    fax.sendingCover = false;
    c.coverIsApf = false;
    fax.pageCount = 0;
    fax.coverCount = 0;
    rec.pageRetries = 0;
    fax.errorCode = 0;
    c.hangupCode = 0;
    c.postPageRetries = 0;
    fax.bytesSent = 0;
    fax.currentPage = 1;
    fax.pageLength = 0;
    fax.remoteId.clear();
    c.prevResolution = ' ';
    c.sessionOpen = false;
    c.dataOpen = false;
    // These texts become part of the ATD command and the quoted local id command, so they are
    // checked before anything is sent to the modem.
    if (!isDialText(fax.phoneNumber) || !isDialText(c.dialPrefix) || !isFaxIdText(fax.stationId)) {
        reportAndAbort(rec, ecBadArgument);
        return;
    }
    if (!fax.faxFileName.empty()) {
        const int rc = OpenFaxFile(rec, fax.faxFileName);
        if (rc != ecOK) {
            reportAndAbort(rec, rc);
            return;
        }
        fax.pageCount = c.faxHeader.pageCount;
    } else if (fax.coverFileName.empty()) {
        reportAndAbort(rec, ecNoFilename);
        return;
    }
    rec.state = S::tfInit;
    if (pageFlowControl(rec)) fax.dispatcher->port().setSoftwareFlow(false);
}

// Runs again for each redial, since tfRetryWait leads back here: the class is selected and the
// parameters are set anew before every dial.
void stInit(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    auto& c = *rec.c12;
    for (auto& ch : fax.stationId) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (!fax.coverFileName.empty()) {
        fax.coverCount = 1;
        fax.sendingCover = true;
        c.coverIsApf = fax.coverFileName.find("." + fax.defaultExt) != std::string::npos;
    }
    if (!fax.faxFileName.empty()) {
        // Seeking now loads the page header, whose flags the class 2 capability command needs
        // before the call.
        if (!seekPageOrAbort(rec, fax.currentPage)) return;
    } else {
        c.resolution = '0';
        if (c.coverIsApf) {
            // The cover is opened here only for its page header and closed again; its data is not
            // sent from this state.
            int rc = OpenCover(rec);
            if (rc != ecOK) {
                reportAndAbort(rec, rc);
                return;
            }
            readPageHeaderInfo(rec);
            c.file.Close();
        }
    }
    fax.statusCode = fsInitializingModem;
    c.forceStatus = true;
    SendModemCommand(rec, c.cmds.classSelect);
    // The first init state of either class handles the OK to this class select.
    rec.state = isClass1(rec) ? S::tf1Init1 : S::tf2Init1;
}

void stDial(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    auto& c = *rec.c12;
    fSetToneDial(rec, c.toneDial);
    // Dial type 'T', prefix "9," and number "5551234" give "ATDT9,5551234".
    SendModemCommand(rec, std::string("ATD") + c.dialType + c.dialPrefix + fax.phoneNumber);
    // If this runs out in a connect state, timeoutRules reports ecFaxNoFaxAnswer.
    armTimeout(rec, c.dialWait);
    fax.statusCode = fsDialing;
    c.forceStatus = true;
    rec.state = isClass1(rec) ? S::tf1Connect : S::tf2Connect;
}

// Ends a job that went through and returns to tfGetEntry, so one run works through the queue until
// afNextFax finds nothing more.
void stClose(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    closeFiles(rec);
    rec.pageRetries = 0;
    fax.sendingCover = false;
    fax.statusCode = fsFinished;
    rec.c12->forceStatus = true;
    afLogFax(fax, TFaxLogCode::lfaxTransmitOk);
    rec.state = S::tfGetEntry;
    SetPortSpeed(rec, false);
}

void stCompleteOK(TC12Kelvane& rec) {
    afFaxStatus(*rec.fax, false, true);
    rec.state = S::tfDone;
    // Makes the next fPrepareFaxTransmit send the init strings again.
    rec.c12->modemInitialised = false;
    afSignalFinish(*rec.fax);
}

// Every reportAndAbort ends up here. The order matters: files are closed and the failure logged,
// then flow control is lifted, and only then do the disconnect and the hang-up go to the modem.
void stAbort(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    closeFiles(rec);
    afLogFax(fax, TFaxLogCode::lfaxTransmitFail);
    // A modem that said XOFF in mid-page must not hold back what ends the call.
    if (pageFlowControl(rec)) fax.dispatcher->port().setSoftwareFlow(false);
    // The receiver waits for our DCN to end its side of the call; a hang-up alone leaves it to guess.
    if (isClass1(rec) && rec.c12->sessionOpen) SendClass1Disconnect(rec);
    HangUp(rec);
    // These options, or a cancel, end the whole run; any other failure costs only this job, and
    // the next one is fetched.
    if ((fax.faxOptions & (foAbortNoConnect | foExitOnError)) || rec.cancelEvent) {
        fax.statusCode = fsUserAbort;
        afFaxStatus(fax, false, true);
        rec.c12->modemInitialised = false;
        rec.state = S::tfDone;
        afSignalFinish(fax);
    } else {
        rec.state = S::tfGetEntry;
    }
    SetPortSpeed(rec, false);
}

// Direct states run without a line. The rest do nothing unless CollectReply has just completed
// one.
void dispatchState(TC12Kelvane& rec, uint32_t msg, int trigger, bool haveLine) {
    auto& fax = *rec.fax;
    switch (rec.state) {
        case S::tfGetEntry: stGetEntry(rec); break;
        case S::tfInit: stInit(rec); break;
        case S::tfDial: stDial(rec); break;
        case S::tfRetryWait:
            // Only the retry time-out ends the wait; stray modem output meanwhile is dropped so it
            // cannot pass for the reply to the next class select.
            if (trigger == fax.timeoutTrigger)
                rec.state = S::tfInit;
            else if (trigger == 0)
                while (fax.dispatcher->getChar() >= 0) {}
            break;
        case S::tfWaitXon:
        case S::tfWaitFreeHeader:
        case S::tfSendPageHeader:
        case S::tfOpenCover:
        case S::tfSendCover:
        case S::tfPrepPage:
        case S::tfSendPage:
        case S::tfDrainPage: handlePageState(rec, msg, trigger); break;
        case S::tfClose: stClose(rec); break;
        case S::tfCompleteOK: stCompleteOK(rec); break;
        case S::tfAbort: stAbort(rec); break;
        case S::tfDone:
        case S::tfNone: break;
        case S::tf1PrepareEOP: handleClass1State(rec, {}); break;
        case S::tf2SendEOP:
        case S::tf2SendNewParams:
        case S::tf2NextPage: handleClass2State(rec, {}); break;
        default:
            // Without this check a time-out or other trigger would hand the class handler a
            // half-received or old reply.
            if (!haveLine) break;
            if (isClass1(rec))
                handleClass1State(rec, rec.c12->reply);
            else
                handleClass2State(rec, rec.c12->reply);
            break;
    }
}

}  // namespace

const char* sendStateName(SendStates s) {
    // Indexed by the enum's value, so the names must stay in the order of SendStates; a state
    // inserted there needs its name at the same place here.
    static const char* const names[] = {"tfNone",
                                        "tfGetEntry",
                                        "tfInit",
                                        "tf1Init1",
                                        "tf2Init1",
                                        "tf2Init1A",
                                        "tf2Init1B",
                                        "tf2Init2",
                                        "tf2Init3",
                                        "tfDial",
                                        "tfRetryWait",
                                        "tf1Connect",
                                        "tf1SendTSI",
                                        "tf1TSIResponse",
                                        "tf1DCSResponse",
                                        "tf1TrainStart",
                                        "tf1TrainFinish",
                                        "tf1WaitCFR",
                                        "tf1WaitPageConnect",
                                        "tf2Connect",
                                        "tf2GetParams",
                                        "tfWaitXon",
                                        "tfWaitFreeHeader",
                                        "tfSendPageHeader",
                                        "tfOpenCover",
                                        "tfSendCover",
                                        "tfPrepPage",
                                        "tfSendPage",
                                        "tfDrainPage",
                                        "tf1PageEnd",
                                        "tf1PrepareEOP",
                                        "tf1SendEOP",
                                        "tf1WaitEOP",
                                        "tf1WaitMPS",
                                        "tf1WaitMCF",
                                        "tf1SendDCN",
                                        "tf1Hangup",
                                        "tf1WaitHangup",
                                        "tf2SendEOP",
                                        "tf2WaitFPTS",
                                        "tf2WaitFET",
                                        "tf2WaitPageOK",
                                        "tf2SendNewParams",
                                        "tf2NextPage",
                                        "tf20CheckPage",
                                        "tfClose",
                                        "tfCompleteOK",
                                        "tfAbort",
                                        "tfDone"};
    const auto i = static_cast<std::size_t>(s);
    return i < std::size(names) ? names[i] : "?";
}

// Matches anywhere in the line, with case significant, so "CONNECT 9600" counts as "CONNECT".
bool lineHas(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

bool lineIs(const std::string& line, const char* result) {
    // Results are judged as result lines; a +F report carrying the word in its text is not one.
    return !line.empty() && line[0] != '+' && lineHas(line, result);
}

// The states share this one trigger, so a state that needs its own limit must set it when it
// starts waiting.
void armTimeout(TC12Kelvane& rec, int ticks) { rec.fax->dispatcher->setTimerTrigger(rec.fax->timeoutTrigger, ticks); }

// Only records the error and sets the state; closing files and hanging up is left to stAbort.
// Callers must return without setting another state, or the abort is lost.
void reportAndAbort(TC12Kelvane& rec, int code) {
    afReportError(*rec.fax, code);
    rec.state = S::tfAbort;
}

// Counts the failed attempt first: with connectAttempts 3, the first two failures wait and redial
// and the third gives up. Zero means no limit.
void dialRetry(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    ++fax.dialAttempt;
    if (fax.dialAttempt < fax.connectAttempts || fax.connectAttempts == 0) {
        fax.statusCode = fsBusyWaitingToRedial;
        rec.c12->forceStatus = true;
        rec.state = S::tfRetryWait;
        armTimeout(rec, fax.retryWait);
        return;
    }
    afFaxStatus(fax, false, false);
    if (fax.faxOptions & foAbortNoConnect) {
        reportAndAbort(rec, ecFaxBusy);
        return;
    }
    // Gives up this job without going through stAbort, and goes straight to the next one.
    closeFiles(rec);
    afReportError(fax, ecFaxBusy);
    afLogFax(fax, TFaxLogCode::lfaxTransmitFail);
    fax.statusCode = fsInitializingModem;
    rec.state = S::tfGetEntry;
}

// Matches on parts of the result: "ANSWER" covers "NO ANSWER", and "NO DIAL" covers both "NO
// DIALTONE" and "NO DIAL TONE". True means the next state is already set; false leaves the line to
// the caller.
bool onDialFailure(TC12Kelvane& rec, const std::string& line) {
    if (lineHas(line, "BUSY") || lineHas(line, "ANSWER"))
        dialRetry(rec);
    else if (lineHas(line, "VOICE") || lineHas(line, "VCON"))
        reportAndAbort(rec, ecFaxVoiceCall);
    else if (lineHas(line, "NO DIAL"))
        reportAndAbort(rec, ecFaxNoDialTone);
    else
        return false;
    return true;
}

// True means the page is in place and its header read. False means the state is already tfAbort,
// so the caller must return at once.
bool seekPageOrAbort(TC12Kelvane& rec, int page) {
    const int rc = SeekPage(rec, page);
    if (rc != ecOK) {
        reportAndAbort(rec, rc);
        return false;
    }
    readPageHeaderInfo(rec);
    return true;
}

void fFaxTransmit(TC12Kelvane& rec, uint32_t msg, int trigger) {
    auto& fax = *rec.fax;
    auto* d = fax.dispatcher;
    // From here on trigger 0 means received data, whatever number came with the message.
    if (msg == kMsgData) trigger = 0;
    if (trigger != 0 && trigger != fax.statusTrigger && trigger != fax.timeoutTrigger &&
        trigger != fax.outFreeTrigger && trigger != fax.outUsedTrigger)
        return;
    // inMachine drops events that arrive while a pass is running, for instance when a status or
    // job callback lets the message loop turn.
    if (rec.state == S::tfAbort || rec.state == S::tfDone || rec.inMachine) return;
    rec.inMachine = true;
    // Tells stAbort to end the run instead of fetching the next job.
    rec.cancelEvent = msg == kMsgCancel;
    for (;;) {
        if (d->logging())
            d->addLogEntry(dtFax, 30 + static_cast<int>(rec.state), static_cast<long>(d->port().outUsed()));
        bool skipToContinuation = false;
        bool haveLine = false;
        if (msg == kMsgCancel) {
            fax.statusCode = fsUserAbort;
            afReportError(fax, ecCancelRequested);
            rec.state = S::tfAbort;
            afFaxStatus(fax, false, false);
        } else {
            // Status goes out when its timer fires or when a state has set forceStatus. A timer
            // event is then finished and skips the state; a forced status goes with the event in
            // hand, which is still handled.
            if ((trigger == fax.statusTrigger && trigger != 0) || rec.c12->forceStatus) {
                rec.c12->forceStatus = false;
                afFaxStatus(fax, false, false);
                // Multiplied before dividing so the fraction is not lost early: an interval of 10
                // gives 182 ticks, not 180.
                d->setTimerTrigger(fax.statusTrigger, fax.statusInterval * 1675 / 92);
                skipToContinuation = trigger == fax.statusTrigger && trigger != 0;
            }
            if (!skipToContinuation && !isDirect(rec.state)) {
                if (trigger == 0) {
                    haveLine = CollectReply(rec);
                    // The part received so far stays in c.reply and is completed by a later data
                    // event.
                    if (!haveLine) {
                        rec.inMachine = false;
                        return;
                    }
                } else if (trigger == fax.timeoutTrigger) {
                    timeoutRules(rec);
                }
            }
        }
        if (!skipToContinuation) {
            dispatchState(rec, msg, trigger, haveLine);
            g_jobFetch.store(false);
        }
        bool stop = true;
        switch (continuation(rec.state)) {
            case Cont::RunAtOnce: stop = false; break;
            // Characters already in the buffer might raise no further event, so they are used up
            // before returning.
            case Cont::OnInput: stop = !d->charReady(); break;
            case Cont::Wait: stop = true; break;
        }
        if (stop) break;
        // Later passes count as plain data events; otherwise the same time-out or cancel would be
        // applied again to the new state.
        msg = kMsgData;
        trigger = 0;
        rec.cancelEvent = false;
    }
    rec.inMachine = false;
}

void fStartTransmit(TC12Kelvane& rec) {
    // Both callbacks keep this pointer, so rec must stay alive and in place until the run has
    // finished.
    TC12Kelvane* r = &rec;
    afStartFax(
        *rec.fax, [r] { fPrepareFaxTransmit(*r); }, [r](uint32_t msg, int trigger) { fFaxTransmit(*r, msg, trigger); });
}

void fPrepareFaxTransmit(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    auto& c = *rec.c12;
    c.resolution = ' ';
    // textConverterEnhanced remembers which kind was made, as the setting may have changed since
    // the last run; the matching release function must be chosen by it and not by c.enhancedText.
    if (rec.textConverter && rec.textConverterEnhanced != c.enhancedText) {
        if (rec.textConverterEnhanced)
            fcDoneTextExConverter(rec.textConverter);
        else
            fcDoneTextConverter(rec.textConverter);
    }
    if (!rec.textConverter) {
        if (c.enhancedText)
            fcInitTextExConverter(rec.textConverter);
        else
            fcInitTextConverter(rec.textConverter);
        rec.textConverterEnhanced = c.enhancedText;
    }
    c.faxHeader = {};
    rec.state = S::tfGetEntry;
    fax.statusCode = fsInitializingModem;
    fax.errorCode = 0;
    afFaxStatus(fax, true, false);
    fax.bytesSent = 0;
    fax.currentPage = 1;
    fax.pageLength = 0;
    fax.remoteId.clear();
    fax.coverCount = 0;
    fax.faxFileName.clear();
    fax.coverFileName.clear();
    fax.phoneNumber.clear();
    fax.dialAttempt = 0;
    auto& port = fax.dispatcher->port();
    port.setSpeed(19200);
    port.setDtr(true);
    port.setRts(true);
    if (fax.faxClass == ClassType::ctUnknown) fax.faxClass = ClassType::ctDetect;
    // Detection needs an answering modem. If no class is found, preparation stops with ecInitFail
    // before inProgress is set.
    if (fax.faxClass == ClassType::ctDetect && fSetClassType(rec, ClassType::ctDetect) == ClassType::ctUnknown) {
        afReportError(fax, ecInitFail);
        return;
    }
    // Skipped while the flag from an earlier preparation holds. The optional user string goes
    // first and the default string second, so the default wins where both set the same thing.
    if (!c.modemInitialised) {
        if (!c.userInit.empty() && !CommandAndWait(rec, c.userInit)) {
            afReportError(fax, ecInitFail);
            return;
        }
        if (!CommandAndWait(rec, c.defaultInit)) {
            afReportError(fax, ecInitFail);
            return;
        }
        c.modemInitialised = true;
    }
    if (fax.faxClass == ClassType::ctClass2 || fax.faxClass == ClassType::ctClass2_0)
        BuildClass2Commands(rec, fax.faxClass == ClassType::ctClass2_0);
    else
        c.cmds.hangupRsp.clear();
    SetPortSpeed(rec, true);
    if (fax.faxClass == ClassType::ctClass1) QueryClass1Speeds(rec, true);
    // Set last, so the early returns above do not mark the run as started.
    fax.inProgress = true;
}

}  // namespace k470::kelvane
