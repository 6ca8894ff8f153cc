// Class 1: the program runs T.30 itself. Frames are built and read by pure functions; the states
// below drive "AT+FTH=3" / "AT+FRH=3" / "AT+FTM=" around them.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "fax_sender/engine/send/T30Frame.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <cctype>

namespace k470::kelvane {

using S = SendStates;
using namespace t30;

namespace {
// One row per scan-time code 0 to 7: the least milliseconds a line must take in normal and fine
// resolution, and the DCS octet 3 bits announcing that time. Code 2 needs 10 ms normal (0x20) but
// 5 ms fine (0x10).
struct ScanRow {
    int msNormal, msFine;
    uint8_t dcsNormal, dcsFine;
};
constexpr ScanRow kScan[8] = {{0, 0, 0x70, 0x70},   {5, 5, 0x10, 0x10},   {10, 5, 0x20, 0x10},  {10, 10, 0x20, 0x20},
                              {20, 10, 0x00, 0x20}, {20, 20, 0x00, 0x00}, {40, 20, 0x40, 0x00}, {40, 40, 0x40, 0x40}};
// DCS rate bits by speed index. 12000 and 14400 are the V.17 codes (bit 12 set), should the
// highest rate ever be raised above 9600.
constexpr uint8_t kDcsRate[7] = {0, 0, kRateV27, kRateBoth, kRateV29, kRateV17 | kRateV27, kRateV17};
// Training and page data use the same modulation up to 9600. For V.17 they differ: 121 and 145
// train long, 122 and 146 are the short-training forms, used once the long one has been confirmed.
const char* const kTcfMod[7] = {"", "24", "48", "72", "96", "121", "145"};
const char* const kPageMod[7] = {"", "24", "48", "72", "96", "122", "146"};

// Reads 0 past the end, so a short DIS or DCS counts as one with those bits clear.
uint8_t octet(const std::string& frame, std::size_t i) { return i < frame.size() ? static_cast<uint8_t>(frame[i]) : 0; }
}  // namespace

// The result has 23 bytes: three of header and 20 of ID, sent last character first. "12" goes out
// as 18 blanks, '2', '1', so the blanks trail once the receiver turns it round. The cut to 20 also
// keeps the padding count from going below zero.
std::vector<uint8_t> buildTsiFrame(const std::string& stationId) {
    std::string id = stationId.substr(0, 20);
    for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<uint8_t> f = {kAddress, kControlMore, kFcfTsi | kCallerBit};
    f.insert(f.end(), 20 - id.size(), ' ');
    f.insert(f.end(), id.rbegin(), id.rend());
    return f;
}

std::vector<uint8_t> buildDcsFrame(int speedIndex, bool fine, bool wide, int scanCode) {
    // Clamping keeps both table reads in range; index 0, which StepDownSpeed leaves when no speed
    // remains, is coded as 2400.
    const int i = std::clamp(speedIndex, 1, 6);
    const ScanRow& row = kScan[std::clamp(scanCode, 0, 7)];
    const uint8_t o2 = static_cast<uint8_t>(kReceiveFax | (fine ? kFine : 0) | kDcsRate[i]);
    const uint8_t o3 =
        static_cast<uint8_t>(kDcsOctet3Fixed | (fine ? row.dcsFine : row.dcsNormal) | (wide ? kWidthWide : 0));
    return {kAddress, kControlFinal, kFcfDcs | kCallerBit, 0x00, o2, o3, 0x00};
}

std::vector<uint8_t> buildControlFrame(uint8_t fcf) { return {kAddress, kControlFinal, fcf}; }

int scanCodeFromDis(uint8_t octet3) {
    // Turns the raw three-bit field into a row number of kScan. Field 0 gives code 5 (20 ms in
    // both resolutions), field 7 gives code 0 (no minimum).
    static constexpr int codes[8] = {5, 1, 3, 4, 7, 6, 2, 0};
    return codes[(octet3 & kScanTimeBits) >> kScanTimeShift];
}

int minScanMs(int scanCode, bool fine) {
    const ScanRow& r = kScan[std::clamp(scanCode, 0, 7)];
    return fine ? r.msFine : r.msNormal;
}

// Milliseconds times bits per second, over 8 bits and 1000 ms: 20 ms at 9600 is 192000 / 8000 = 24
// bytes.
int computeMinLineBytes(int scanCode, bool fine, int bitRate) { return minScanMs(scanCode, fine) * bitRate / 8000; }

std::array<bool, 7> remoteSpeedsFromDis(uint8_t o2) {
    std::array<bool, 7> r{};
    // 2400 and 4800 are assumed whatever the DIS says, so the remote table always has an entry to
    // fall back on.
    r[1] = r[2] = true;
    // V.17 brings 12000 and 14400 with it.
    r[6] = (o2 & kRateV17) != 0;
    r[5] = (o2 & kRateV17) != 0;
    if ((o2 & kRateBits) == kRateV29)
        r[4] = true;
    else if ((o2 & kRateBits) == kRateBoth)
        r[3] = r[4] = true;
    return r;
}

int chooseSpeed(const std::array<bool, 7>& local, const std::array<bool, 7>& remote, int highestRate) {
    // Searches from the fastest down. With a highest rate of 9600, indices 5 and 6 are passed over
    // even if both sides have them.
    for (int i = 6; i >= 1; --i)
        if (local[i] && remote[i] && kSpeedRate[i] <= highestRate) return i;
    return 0;
}

int stepDownSpeed(int index, const std::array<bool, 7>& local, const std::array<bool, 7>& remote) {
    // Starts strictly below the current index and skips gaps: from 4 (9600), with no 7200 on the
    // other side, it lands on 2 (4800).
    for (int i = index - 1; i >= 1; --i)
        if (local[i] && remote[i]) return i;
    return 0;
}

// To be run again after a change of rate, resolution or scan-time code, since minLineBytes depends
// on all three.
void ComputeMinLineBytes(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    c.minLineBytes = computeMinLineBytes(c.scanTimeCode, c.fineInUse, c.bitRate);
}

bool StepDownSpeed(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    const int i = stepDownSpeed(c.speedIndex, c.localSpeeds, c.remoteSpeeds);
    // When nothing slower is left, the index becomes 0 while bitRate keeps its last value; the
    // false result is what tells the caller to stop using them.
    c.speedIndex = i;
    if (i != 0) c.bitRate = kSpeedRate[i];
    ComputeMinLineBytes(rec);
    return i != 0;
}

int DecodeFrame(TC12Kelvane& rec, bool& retrain) {
    auto& c = *rec.c12;
    auto& fax = *rec.fax;
    retrain = false;
    // A copy is used so that stray bytes before the address can be dropped. If no address turns
    // up, one byte is left, which the length test below discards without an error.
    std::string f = c.reply;
    while (!f.empty() && static_cast<uint8_t>(f[0]) != kAddress && f.size() > 1) f.erase(0, 1);
    if (f.size() < 3) {
        ResetReply(rec);
        return ecOK;
    }
    c.lastFrameFinal = (octet(f, 1) & kFinalBit) != 0;
    c.lastFcf = octet(f, 2);
    // The caller bit is masked off so that a frame matches its case whichever side sent it.
    const uint8_t fcf = c.lastFcf & ~kCallerBit;
    // Indices 0 to 2 are address, control and FCF, so information octets 2 and 3 sit at 4 and 5,
    // as in buildDcsFrame.
    const uint8_t o2 = octet(f, 4), o3 = octet(f, 5);
    const bool pageFine = c.resolution == '1';
    const bool pageWide = (c.pageHeader.flags & pfWideLine) != 0;
    int rc = ecOK;
    switch (fcf) {
        case kFcfCsi:
        case kFcfTsi: {
            std::string id;
            // Inserting at the front undoes the reversed order on the line; padding blanks stay in
            // the ID.
            for (std::size_t i = 0; i < 20 && 3 + i < f.size(); ++i) id.insert(id.begin(), f[3 + i]);
            fax.remoteId = id;
            fax.statusCode = fsGotStationId;
            c.forceStatus = true;
            break;
        }
        // RTN after a page ends the call (the post-page state judges it); before a page it retrains.
        case kFcfFtt: retrain = true; break;
        case kFcfRtn: retrain = rec.state != S::tf1WaitMCF; break;
        case kFcfDis:
            c.remoteSpeeds = remoteSpeedsFromDis(o2);
            c.speedIndex = chooseSpeed(c.localSpeeds, c.remoteSpeeds, c.highestRate);
            // Index 0 has rate 0 and an empty modulation string, which would leave "AT+FTM="
            // without a value, so 2400 is taken instead.
            if (c.speedIndex == 0) c.speedIndex = 1;
            c.bitRate = kSpeedRate[c.speedIndex];
            // Resolution and width come from the page to send, not from the DIS; the receiver's
            // abilities are only compared with them below.
            c.fineInUse = pageFine;
            c.wideInUse = pageWide;
            c.ecmInUse = false;
            c.remoteFine = (o2 & kFine) != 0;
            c.remoteWide = (o3 & kWidthBits) == kWidthWide;
            c.scanTimeCode = scanCodeFromDis(o3);
            ComputeMinLineBytes(rec);
            if ((pageFine && !c.remoteFine) || (pageWide && !c.remoteWide)) {
                rc = ecFaxIncompatible;
            } else {
                fax.statusCode = fsGettingConnectionParams;
                c.forceStatus = true;
            }
            break;
        case kFcfDcs: {
            const uint8_t rate = o2 & kRateBits;
            // V.17 is tested first because 12000 is the V.17 bit plus the V.27 bit, and 14400 the
            // V.17 bit alone, as in kDcsRate.
            if (o2 & kRateV17)
                c.speedIndex = (o2 & kRateV27) ? 5 : 6;
            else
                c.speedIndex = rate == kRateV29 ? 4 : rate == kRateV27 ? 2 : rate == kRateBoth ? 3 : 1;
            c.bitRate = kSpeedRate[c.speedIndex];
            c.fineInUse = (o2 & kFine) != 0;
            c.wideInUse = (o3 & kWidthBits) == kWidthWide;
            c.ecmInUse = false;
            c.scanTimeCode = scanCodeFromDis(o3);
            ComputeMinLineBytes(rec);
            c.tcfModulation = kTcfMod[c.speedIndex];
            fax.statusCode = fsGettingConnectionParams;
            c.forceStatus = true;
            break;
        }
        // Only noted here; st1WaitCFR acts on it when the modem's OK closes the frame.
        case kFcfCfr: c.cfrReceived = true; break;
        case kFcfDcn: rc = ecCancelRequested; break;
        default: break;
    }
    // The receiver's DCN has ended the session; any other frame means it is there and listening.
    c.sessionOpen = fcf != kFcfDcn;
    // Both values are carried across ResetReply because the states read them later, when the OK
    // after the frame arrives.
    const bool final = c.lastFrameFinal;
    const uint8_t last = c.lastFcf;
    ResetReply(rec);
    c.lastFrameFinal = final;
    c.lastFcf = last;
    return rc;
}

namespace {

// Call it only after the modem's CONNECT. DLE ETX marks the end of the frame; the modem adds the
// checksum and flags itself.
void sendFrame(TC12Kelvane& rec, const std::vector<uint8_t>& frame) {
    rec.fax->dispatcher->delayMs(FrameWait);
    PutBytes(rec, frame);
    PutBytes(rec, kDleEtx);
}

bool pageIsWide(const TC12Kelvane& rec) { return (rec.c12->pageHeader.flags & pfWideLine) != 0; }

// The page about to go out is the kind the last DCS described.
bool pageMatchesDcs(const TC12Kelvane& rec) {
    // Compares with what sendDcs stored, so resolution and pageHeader must already describe the
    // coming page.
    const auto& c = *rec.c12;
    return c.fineInUse == (c.resolution == '1') && c.wideInUse == pageIsWide(rec);
}

void sendDcs(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    // Set from the page before the frame is built, so that the DCS, the line padding and the later
    // pageMatchesDcs test agree.
    c.fineInUse = c.resolution == '1';
    c.wideInUse = pageIsWide(rec);
    ComputeMinLineBytes(rec);
    c.tcfModulation = kTcfMod[c.speedIndex];
    sendFrame(rec, buildDcsFrame(c.speedIndex, c.fineInUse, c.wideInUse, c.scanTimeCode));
}

void sendTrainingCheck(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    // At 9600 this is 96 * 18 = 1728 zero bytes, about 1.44 s on the line. Zeros hold no DLE, so
    // they need no escaping.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(c.bitRate / 100 * 18), 8192);
    std::vector<uint8_t> tcf(n, 0);
    tcf.insert(tcf.end(), std::begin(kDleEtx), std::end(kDleEtx));
    PutBytes(rec, tcf);
}

void retrainAfterNoCfr(TC12Kelvane& rec) {
    // T.30 allows three tries at one speed; a receiver that never confirms is not trained.
    auto& c = *rec.c12;
    // The first DCS is not counted: counts 1 to 3 repeat it, the fourth answer without a CFR
    // aborts.
    if (++c.postPageRetries > 3) {
        reportAndAbort(rec, ecFailedToTrain);
        return;
    }
    rec.fax->dispatcher->delayMs(ExtraCommandDelay);
    SendClass1Command(rec, "AT+FTH=3");
    // Re-enters after the TSI, so only the DCS and the training are repeated.
    rec.state = S::tf1TSIResponse;
}

// The class 1 states, one function each. A line none of them expects is ignored: the reply wait
// starts again.
void st1Init1(TC12Kelvane& rec, const std::string& line) {
    // Stricter than the later states: any line but OK, not just ERROR, fails the init.
    if (lineIs(line, "OK"))
        rec.state = S::tfDial;
    else
        reportAndAbort(rec, ecInitFail);
}

void st1Connect(TC12Kelvane& rec, const std::string& line) {
    auto& c = *rec.c12;
    if (lineIs(line, "CONNECT")) {
        ResetReply(rec);
        c.frameMode = true;
    } else if (lineIs(line, "OK")) {
        // OK closes one frame. After a non-final one, such as a CSI, the next is requested; after
        // the final one, usually the DIS, it is our turn to send.
        if (c.lastFrameFinal) {
            rec.fax->dispatcher->delayMs(ExtraCommandDelay);
            SendClass1Command(rec, "AT+FTH=3");
            c.lastFrameFinal = false;
            c.postPageRetries = 0;
            rec.state = S::tf1SendTSI;
        } else {
            SendClass1Command(rec, "AT+FRH=3");
        }
    } else if (lineHas(line, "RRIER")) {
        reportAndAbort(rec, ecFaxNoCarrier);
    } else if (!onDialFailure(rec, line)) {
        ResetReply(rec);
    }
}

// A state that waits for one result, then does its step and moves on.
void onResult(TC12Kelvane& rec, const std::string& line, std::initializer_list<const char*> results,
              const std::function<void()>& step) {
    // The first match runs the step before returning, so the lambdas may capture locals by
    // reference. Any other line, ERROR included, is dropped and the state stays.
    for (const char* r : results)
        if (lineIs(line, r)) {
            step();
            return;
        }
    ResetReply(rec);
}

void st1TrainFinish(TC12Kelvane& rec, const std::string& line) {
    auto& c = *rec.c12;
    auto& fax = *rec.fax;
    if (!lineIs(line, "OK")) {
        c.reply.clear();
        return;
    }
    // Flow control was on for the training data only; in received frames the XON and XOFF values
    // can be ordinary data.
    if (fax.faxOptions & foSoftwareFlow) fax.dispatcher->port().setSoftwareFlow(false);
    fax.dispatcher->delayMs(ExtraCommandDelay);
    SendClass1Command(rec, "AT+FRH=3");
    // Cleared so that a CFR from an earlier training cannot confirm this one.
    c.cfrReceived = false;
    rec.state = S::tf1WaitCFR;
}

void st1WaitCFR(TC12Kelvane& rec, const std::string& line) {
    auto& c = *rec.c12;
    if (!lineIs(line, "OK")) {
        ResetReply(rec);
        return;
    }
    if (!c.lastFrameFinal) {
        SendClass1Command(rec, "AT+FRH=3");
        ResetReply(rec);
    } else if (c.cfrReceived) {
        rec.fax->dispatcher->delayMs(ExtraCommandDelay);
        SendClass1Command(rec, std::string("AT+FTM=") + kPageMod[c.speedIndex]);
        c.lastFrameFinal = false;
        // One counter serves training and post-page retries, so it is zeroed when a phase
        // succeeds.
        c.postPageRetries = 0;
        rec.state = S::tf1WaitPageConnect;
    } else {
        retrainAfterNoCfr(rec);
    }
}

void st1PrepareEOP(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    // Entered after each page and again when the wait for the answer ends in ERROR; the fourth
    // attempt for one page aborts.
    if (++c.postPageRetries > 3) {
        reportAndAbort(rec, ecFatalTimeOut);
        return;
    }
    rec.fax->dispatcher->delayMs(PreEOPDelay);
    SendClass1Command(rec, "AT+FTH=3");
    rec.state = S::tf1SendEOP;
}

// The receiver's answer to MPS or EOP, judged when the modem's OK closes the frame.
void onPostPageAnswer(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    auto& fax = *rec.fax;
    const bool final = c.lastFrameFinal;
    switch (c.lastFcf & ~kCallerBit) {
        case kFcfRtn: reportAndAbort(rec, ecFaxSessionError); return;
        case kFcfMcf:
            fax.statusCode = fsPageAccepted;
            c.forceStatus = true;
            if (c.morePages && !pageMatchesDcs(rec)) {
                // The next page differs from what the last DCS announced (resolution or width): it
                // gets a DCS of its own and the training that follows one, as after RTP.
                if ((c.resolution == '1' && !c.remoteFine) || (pageIsWide(rec) && !c.remoteWide)) {
                    reportAndAbort(rec, ecFaxIncompatible);
                    return;
                }
                SendClass1Command(rec, "AT+FTH=3");
                c.postPageRetries = 0;
                rec.state = S::tf1TSIResponse;
            } else if (c.morePages) {
                // Same kind of page: the agreed speed still holds, so data follows without DCS or
                // training.
                SendClass1Command(rec, std::string("AT+FTM=") + kPageMod[c.speedIndex]);
                rec.state = S::tf1WaitPageConnect;
            } else {
                SendClass1Command(rec, "AT+FTH=3");
                rec.state = S::tf1SendDCN;
            }
            break;
        // The page was accepted but new training is wanted, which matters only if another page
        // follows.
        case kFcfRtp:
            fax.statusCode = fsPageAccepted;
            c.forceStatus = true;
            SendClass1Command(rec, "AT+FTH=3");
            c.postPageRetries = 0;
            rec.state = c.morePages ? S::tf1TSIResponse : S::tf1SendDCN;
            break;
        default: break;
    }
    // The state test prevents a second command when a case above has already sent one and moved
    // on.
    if (!final && rec.state == S::tf1WaitMCF) SendClass1Command(rec, "AT+FRH=3");
}

void st1WaitMCF(TC12Kelvane& rec, const std::string& line) {
    if (lineIs(line, "CONNECT"))
        rec.c12->frameMode = true;
    else if (lineIs(line, "ERROR"))
        rec.state = S::tf1PrepareEOP;
    else if (lineIs(line, "OK"))
        onPostPageAnswer(rec);
    else
        ResetReply(rec);
}

}  // namespace

void SendClass1Disconnect(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    auto* d = rec.fax->dispatcher;
    // Cleared first, so it reads false on every way out, whatever the modem answers.
    c.sessionOpen = false;
    if (c.dataOpen) {
        // What is still queued of the page is dropped; DLE ETX ends the modem's data mode.
        c.dataOpen = false;
        d->port().flush(false, true);
        PutBytes(rec, kDleEtx);
        ResetReply(rec);
        AwaitResult(rec, "OK", c.replyWait);
    }
    d->delayMs(ExtraCommandDelay);
    // A modem that lost the line answers ERROR or NO CARRIER here: there is nobody left to tell.
    if (!SendClass1Command(rec, "AT+FTH=3") || !AwaitResult(rec, "CONNECT", 54)) return;
    sendFrame(rec, buildControlFrame(kFcfDcn | kCallerBit));
    ResetReply(rec);
    // Waits up to 54 / 18.2, about 3 s, for the DCN to leave before the caller hangs up; the
    // result changes nothing.
    AwaitResult(rec, "OK", 54);
}

void handleClass1State(TC12Kelvane& rec, const std::string& line) {
    auto& c = *rec.c12;
    auto& fax = *rec.fax;
    auto* d = fax.dispatcher;
    switch (rec.state) {
        case S::tf1Init1: st1Init1(rec, line); break;
        case S::tf1Connect: st1Connect(rec, line); break;
        case S::tf1SendTSI:
            onResult(rec, line, {"CONNECT"}, [&] {
                sendFrame(rec, buildTsiFrame(fax.stationId));
                ResetReply(rec);
                rec.state = S::tf1TSIResponse;
            });
            break;
        case S::tf1TSIResponse:
            // The TSI is a non-final frame, so the modem answers it with CONNECT for the next
            // frame rather than OK. On a retrain the CONNECT answers a new "AT+FTH=3".
            onResult(rec, line, {"CONNECT"}, [&] {
                sendDcs(rec);
                ResetReply(rec);
                rec.state = S::tf1DCSResponse;
            });
            break;
        case S::tf1DCSResponse:
            onResult(rec, line, {"OK", "CONNECT"}, [&] {
                SendClass1Command(rec, "AT+FTM=" + c.tcfModulation);
                rec.state = S::tf1TrainStart;
            });
            break;
        case S::tf1TrainStart:
            onResult(rec, line, {"CONNECT", "OK"}, [&] {
                if (fax.faxOptions & foSoftwareFlow) d->port().setSoftwareFlow(true);
                sendTrainingCheck(rec);
                ResetReply(rec);
                rec.state = S::tf1TrainFinish;
            });
            break;
        case S::tf1TrainFinish: st1TrainFinish(rec, line); break;
        case S::tf1WaitCFR: st1WaitCFR(rec, line); break;
        case S::tf1WaitPageConnect:
            onResult(rec, line, {"CONNECT"}, [&] {
                // From here a failed call must end data mode before its DCN; SendClass1Disconnect
                // checks this flag.
                c.dataOpen = true;
                rec.state = S::tfWaitXon;
                armTimeout(rec, 18);
            });
            break;
        case S::tf1PageEnd:
            onResult(rec, line, {"OK"}, [&] {
                c.postPageRetries = 0;
                fax.statusCode = fsSendingEndOfPage;
                rec.state = S::tf1PrepareEOP;
            });
            break;
        case S::tf1PrepareEOP: st1PrepareEOP(rec); break;
        case S::tf1SendEOP:
            onResult(rec, line, {"CONNECT"}, [&] {
                // onPostPageAnswer reads morePages again, so it must not change between this frame
                // and the answer.
                sendFrame(rec, buildControlFrame((c.morePages ? kFcfMps : kFcfEop) | kCallerBit));
                ResetReply(rec);
                rec.state = S::tf1WaitMPS;
            });
            break;
        case S::tf1WaitMPS:
            onResult(rec, line, {"OK"}, [&] {
                d->delayMs(ExtraCommandDelay);
                SendClass1Command(rec, "AT+FRH=3");
                armTimeout(rec, 54);
                // Without this, an OK with no frame before it would be judged by the previous
                // page's MCF.
                c.lastFcf = 0;
                rec.state = S::tf1WaitMCF;
            });
            break;
        case S::tf1WaitMCF: st1WaitMCF(rec, line); break;
        case S::tf1SendDCN:
            onResult(rec, line, {"CONNECT"}, [&] {
                // Our DCN ends the session, so a later failure need not send another.
                c.sessionOpen = false;
                sendFrame(rec, buildControlFrame(kFcfDcn | kCallerBit));
                ResetReply(rec);
                rec.state = S::tf1Hangup;
            });
            break;
        case S::tf1Hangup:
            onResult(rec, line, {"OK"}, [&] {
                SendModemCommand(rec, "ATH");
                armTimeout(rec, 26);
                rec.state = S::tf1WaitHangup;
            });
            break;
        case S::tf1WaitHangup: onResult(rec, line, {"OK"}, [&] { rec.state = S::tfClose; }); break;
        default: break;
    }
}

}  // namespace k470::kelvane
