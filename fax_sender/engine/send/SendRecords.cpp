// The records, modem commands and the APF file routines of the send engine.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "fax_sender/engine/text/TextRasterizer.h"
#include "platform/filemap/FileReader.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

namespace k470::kelvane {

// Any failure, whether of an allocation or of afInitFaxData, is answered as ecOutOfMemory, and the
// half-built record is released, leaving rec null. On ecOK the caller owns rec and hands it back
// to fDoneC12Kelvane.
int fInitC12Kelvane(TC12Kelvane*& rec, const std::string& stationId, platform::serial::PortDispatcher* dispatcher,
                    IFaxNotices* notices) {
    rec = new (std::nothrow) TC12Kelvane();
    if (!rec) return ecOutOfMemory;
    rec->c12 = new (std::nothrow) TC12AbsData();
    if (!rec->c12 || afInitFaxData(rec->fax, stationId, dispatcher, notices) != ecOK) {
        fDoneC12Kelvane(rec);
        return ecOutOfMemory;
    }
    rec->fax->sending = true;
    return ecOK;
}

void fDoneC12Kelvane(TC12Kelvane*& rec) {
    if (!rec) return;
    // A converter must go back through the done routine of its own kind, which
    // textConverterEnhanced alone tells.
    if (rec->textConverter) {
        if (rec->textConverterEnhanced)
            fcDoneTextExConverter(rec->textConverter);
        else
            fcDoneTextConverter(rec->textConverter);
    }
    // The fax is stopped while its data still exists. A record that failed to initialise, or has
    // no port, skips this step.
    if (rec->fax && rec->fax->dispatcher) afStopFax(*rec->fax);
    afDoneFaxData(rec->fax);
    delete rec->c12;
    delete rec;
    rec = nullptr;
}

// Bytes still waiting in the port's output queue count as unsent: with 5000 counted and 1200
// queued the caller gets 3800. The result never drops below 0, and page is 0 while the cover goes
// out.
void fGetPageInfoC12(TC12Kelvane& rec, uint16_t& pages, uint16_t& page, int32_t& bytesSent, int32_t& pageLength) {
    auto& fax = *rec.fax;
    pages = rec.c12->faxHeader.pageCount;
    page = fax.sendingCover ? 0 : static_cast<uint16_t>(fax.currentPage);
    int32_t sent = fax.bytesSent;
    const std::size_t queued = fax.dispatcher ? fax.dispatcher->port().outUsed() : 0;
    // A single queued byte is the tail of a command, not page data.
    if (queued != 1) sent -= static_cast<int32_t>(queued);
    bytesSent = sent < 0 ? 0 : sent;
    pageLength = fax.pageLength;
}

std::string fGetRemoteID(TC12Kelvane& rec) { return rec.fax->remoteId; }

void fSetFaxPort(TC12Kelvane& rec, platform::serial::PortDispatcher* dispatcher) { rec.fax->dispatcher = dispatcher; }

bool isDialText(const std::string& s) {
    for (const char c : s) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'D')) continue;
        // strchr also finds the terminating null of its list, so a zero character needs its own
        // test to be refused.
        if (!std::strchr("*#+,W!@PT -().", c) || c == 0) return false;
    }
    return true;
}

namespace {
bool printableWithoutQuote(const std::string& s) {
    // A byte from 0x80 up fails here whether char is signed (it is negative) or unsigned (it
    // exceeds 0x7E).
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E && c != '"'; });
}
}  // namespace

bool isFaxIdText(const std::string& s) { return s.size() <= 20 && printableWithoutQuote(s); }

bool isModemCommandText(const std::string& s) { return printableWithoutQuote(s); }

void ResetReply(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    c.reply.clear();
    c.replyComplete = false;
    armTimeout(rec, c.replyWait);
    c.replyTimerStart = rec.fax->dispatcher->nowMs();
}

void PutString(TC12Kelvane& rec, const std::string& s) { rec.fax->dispatcher->putString(s); }

void PutBytes(TC12Kelvane& rec, std::span<const uint8_t> bytes) { rec.fax->dispatcher->put(bytes); }

namespace {
bool sendCommand(TC12Kelvane& rec, const std::string& cmd, int delayMs) {
    // A control character would end the command early and start another one of its own.
    for (const char c : cmd)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    // A refused command leaves before this point, so the port sees nothing and the previous reply
    // and its timer stay as they were.
    rec.fax->dispatcher->delayMs(delayMs);
    PutString(rec, cmd + "\r");
    ResetReply(rec);
    return true;
}
}  // namespace

bool SendModemCommand(TC12Kelvane& rec, const std::string& cmd) { return sendCommand(rec, cmd, PreCommandDelay); }

bool SendClass1Command(TC12Kelvane& rec, const std::string& cmd) { return sendCommand(rec, cmd, PreFaxDelay); }

int OpenFaxFile(TC12Kelvane& rec, const std::string& name) {
    auto& c = *rec.c12;
    const int rc = c.file.OpenFaxFile(name, rec.fax->defaultExt);
    if (rc != ecOK) return rc;
    // Reached only after a successful open, so a failed one keeps the previous name and header.
    c.resolvedName = hasExtension(name) ? name : name + "." + rec.fax->defaultExt;
    c.faxHeader = c.file.header();
    return ecOK;
}

int SeekPage(TC12Kelvane& rec, int page) {
    auto& c = *rec.c12;
    if (!c.file.isOpen()) return ecFileNotOpen;
    // Pages count from 1. The test comes before the cast, which would turn -1 into a huge page
    // number.
    if (page <= 0) return ecReadPastEnd;
    return c.file.SeekPage(static_cast<unsigned>(page), c.pageHeader);
}

void closeFiles(TC12Kelvane& rec) {
    rec.c12->file.Close();
    rec.coverReader.reset();
}

int OpenCover(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    auto& fax = *rec.fax;
    if (c.coverIsApf) {
        c.file.Close();
        // This replaces the open file, the header and resolvedName in the record with the cover's
        // own, so the document must be opened again before its pages can be read.
        int rc = OpenFaxFile(rec, fax.coverFileName);
        if (rc == ecOK) rc = SeekPage(rec, 1);
        if (rc == ecOK) c.lineRecords = (c.pageHeader.flags & pfLineRecords) != 0;
        return rc;
    }
    // A text cover is a page of text: without a bound, a device or a pipe named as the cover (or one
    // endless line) would be read for ever and never reach the modem.
    struct stat st {};
    if (::stat(fax.coverFileName.c_str(), &st) != 0) return ioErrorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return ecAccessDenied;
    if (uint64_t(st.st_size) > kMaxCoverTextBytes) return ecBadArgument;
    std::vector<uint8_t> text;
    if (!platform::ReadWholeFile(fax.coverFileName, text, nullptr, kMaxCoverTextBytes)) return ecIoFault;
    // The stream owns a copy of the text, so the cover can be read later without its file.
    rec.coverReader = std::make_unique<std::istringstream>(std::string(text.begin(), text.end()), std::ios::binary);
    if (!rec.textConverter) return ecOK;
    return loadTextFont(rec, true);
}

}  // namespace k470::kelvane
