/*
 * Holds the life cycle of a fax record and the texts built from it. afStartFax claims the
 * dispatcher's triggers, runs the preparation and registers the event routine; afStopFax gives all
 * of that back, and afSignalFinish stops the fax before it tells the owner the result. Notices go
 * through fax.notices and are skipped when it is null. Header texts are expanded from the record's
 * fields and from faxNow, whose clock can be replaced by setFaxWallClock.
 */
#include "fax_sender/engine/record/FaxRecord.h"

#include "fax_sender/engine/FaxErrors.h"

#include <cctype>
#include <cstdio>
#include <mutex>

namespace k470::kelvane {

using platform::serial::StatusTrigger;

namespace {
std::mutex g_wallMutex;
std::function<std::tm()>& wallClock() {
    static std::function<std::tm()> f;
    return f;
}
}  // namespace

void setFaxWallClock(std::function<std::tm()> now) {
    std::lock_guard<std::mutex> g(g_wallMutex);
    wallClock() = std::move(now);
}

std::tm faxNow() {
    {
        std::lock_guard<std::mutex> g(g_wallMutex);
        // The replacement clock runs while the mutex is held, so it must not call faxNow or
        // setFaxWallClock itself. An empty function brings back the system's local time.
        if (wallClock()) return wallClock()();
    }
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string DateToStr(const std::tm& t) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return b;
}

std::string TimeToStr(const std::tm& t) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d", t.tm_hour, t.tm_min);
    return b;
}

std::string DateTimeToStr(const std::tm& t) { return DateToStr(t) + " " + TimeToStr(t); }

int afInitFaxData(TFaxData*& out, const std::string& stationId, platform::serial::PortDispatcher* dispatcher,
                  IFaxNotices* notices) {
    out = new (std::nothrow) TFaxData();
    if (!out) return ecOutOfMemory;
    out->dispatcher = dispatcher;
    out->notices = notices;
    out->stationId = stationId.substr(0, 20);
    return ecOK;
}

int afDoneFaxData(TFaxData*& data) {
    delete data;
    data = nullptr;
    return ecOK;
}

void afSetNextFax(TFaxData& fax, const std::string& phone, const std::string& faxFile, const std::string& coverFile) {
    // Linux file names are case-sensitive: they are kept byte for byte.
    fax.phoneNumber = phone.substr(0, 40);
    fax.faxFileName = faxFile.substr(0, 255);
    fax.coverFileName = coverFile.substr(0, 255);
}

bool afNextFax(TFaxData& fax) { return fax.notices && fax.notices->nextFax(fax); }

void afFaxStatus(TFaxData& fax, bool first, bool last) {
    if (fax.notices) fax.notices->status(fax, first, last);
}

void afLogFax(TFaxData& fax, TFaxLogCode code) {
    if (fax.notices) fax.notices->log(fax, code);
}

void afReportError(TFaxData& fax, int code) {
    // The code is stored before the notice goes out, because afStartFax and afSignalFinish later
    // read it from the record.
    fax.errorCode = code;
    if (fax.notices) fax.notices->error(fax, code);
}

void afSignalFinish(TFaxData& fax) {
    // Triggers and handler go first, so the finish notice finds the fax already stopped.
    afStopFax(fax);
    const int code = fax.errorCode;
    if (fax.dispatcher) {
        fax.dispatcher->addLogText(dtFax, dstStatus, "ErrorCode:" + std::to_string(code));
        // Posted: the owner's finish runs after the engine has returned to the loop.
        TFaxData* f = &fax;
        // The code is copied, but the record is held by pointer: it has to stay alive until the
        // posted call has run. Without a dispatcher the notice is given directly, before this
        // function returns.
        fax.dispatcher->post([f, code] {
            if (f->notices) f->notices->finish(*f, code);
        });
    } else if (fax.notices) {
        fax.notices->finish(fax, code);
    }
}

void afStartFax(TFaxData& fax, const std::function<void()>& prepare, platform::serial::PortDispatcher::Handler event) {
    fax.handlerRegistered = false;
    fax.eventRoutine = std::move(event);
    auto* d = fax.dispatcher;
    // This clears every trigger of the dispatcher, not just those of an earlier fax, so other
    // users of the port must add theirs again.
    d->removeAllTriggers();
    fax.timeoutTrigger = d->addTimerTrigger();
    fax.statusTrigger = d->addTimerTrigger();
    fax.outFreeTrigger = d->addStatusTrigger(StatusTrigger::OutFreeAtLeast);
    fax.outUsedTrigger = d->addStatusTrigger(StatusTrigger::OutUsedAtMost);
    // A batch that fails before its first job (no trigger, a modem that never answers) still
    // leaves its line in the history.
    if (fax.timeoutTrigger < 0 || fax.statusTrigger < 0 || fax.outFreeTrigger < 0 || fax.outUsedTrigger < 0) {
        // A negative handle means that a trigger could not be had. afSignalFinish then releases
        // the ones that were obtained.
        afReportError(fax, ecNoMoreTriggers);
        afLogFax(fax, TFaxLogCode::lfaxTransmitFail);
        afSignalFinish(fax);
        return;
    }
    d->setData(2, &fax);
    if (prepare) prepare();
    // prepare reports failure through fax.errorCode. The field is not reset here, so a code left
    // over from an earlier run also stops the start.
    if (fax.errorCode == 0) {
        d->registerHandler(fax.eventRoutine);
        fax.handlerRegistered = true;
        // Armed after the handler is registered, so the event routine is in place when this first
        // timer fires.
        d->setTimerTrigger(fax.statusTrigger, 2);
    } else {
        afLogFax(fax, TFaxLogCode::lfaxTransmitFail);
        afFaxStatus(fax, false, true);
        afSignalFinish(fax);
    }
}

void afStopFax(TFaxData& fax) {
    if (auto* d = fax.dispatcher) {
        for (int* h : {&fax.timeoutTrigger, &fax.statusTrigger, &fax.outFreeTrigger, &fax.outUsedTrigger}) {
            // Handles of 0 or below stand for no trigger. Setting each one to 0 afterwards means
            // that a second call removes nothing twice.
            if (*h > 0) d->removeTrigger(*h);
            *h = 0;
        }
        if (fax.handlerRegistered) d->deregisterHandler();
    }
    fax.handlerRegistered = false;
    fax.inProgress = false;
}

std::string afStatusMsg(int statusCode) { return faxStatusText(statusCode); }

std::string afConvertHeaderString(const TFaxData& fax, const std::string& text) {
    // One pass from left to right: what a placeholder inserts is never looked at again, so every
    // text ends and "$$" still gives a single "$".
    std::string out;
    std::size_t i = 0;
    std::tm now{};
    bool haveNow = false;
    auto nowTm = [&]() -> const std::tm& {
        // The clock is read once at most, so a date and a time in the same text belong to the same
        // moment even around midnight.
        if (!haveNow) {
            now = faxNow();
            haveNow = true;
        }
        return now;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c != '$') {
            out += c;
            ++i;
            continue;
        }
        // A placeholder reaches to the next space and only its first letter counts, in either
        // case. With page 2 of 5 and no cover, "Page $Page of $N" gives "Page 2 of 5"; "$D,$T"
        // gives just the date.
        std::size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        // A "$" at the end of the text or before a space has no letter; like an unknown letter, it
        // inserts nothing.
        const char sel = end > i + 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1]))) : 0;
        switch (sel) {
            case '$': out += '$'; break;
            case 'D': out += DateToStr(nowTm()); break;
            case 'T': out += TimeToStr(nowTm()); break;
            case 'I': out += fax.stationId; break;
            case 'F': out += fax.sender; break;
            case 'R': out += fax.recipient; break;
            case 'S': out += fax.title; break;
            case 'N': out += std::to_string(fax.pageCount + fax.coverCount); break;
            case 'P': {
                int p = fax.currentPage;
                // A cover takes number 1 and moves the document pages up by one, so currentPage 2
                // prints as 3. $N counts the covers as well.
                if (fax.coverCount > 0) p = fax.sendingCover ? 1 : fax.currentPage + 1;
                out += std::to_string(p);
                break;
            }
            default: break;
        }
        // Goes on at the space itself, which is then copied as ordinary text.
        i = end;
    }
    // The limit is applied to the finished text, in bytes, after all placeholders have been filled
    // in.
    if (out.size() > 255) out.resize(255);
    return out;
}

}  // namespace k470::kelvane
