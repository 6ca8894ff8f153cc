// Page transmission: wait for the modem, the blank top margin and the header line, then a text
// cover rendered line by line or an APF page's code read from the file, in bounded bursts paced by
// the output queue, and the drained end of the page.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "fax_sender/engine/send/T30Frame.h"
#include "fax_sender/engine/text/TextRasterizer.h"

#include <algorithm>
#include <cstring>

namespace k470::kelvane {

using S = SendStates;

namespace {
constexpr uint8_t kBlank1728[6] = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};

bool pageWide(const TC12Kelvane& rec) { return (rec.c12->pageHeader.flags & pfWideLine) != 0; }

// Sends at most kStagingSize zeros, however many are asked for. They go out without escaping,
// since a zero is never a DLE.
void putZeros(TC12Kelvane& rec, std::size_t n) {
    n = std::min<std::size_t>(n, kStagingSize);
    if (n == 0) return;
    static const std::vector<uint8_t> zeros(kStagingSize, 0);
    PutBytes(rec, std::span(zeros.data(), n));
}

// Fills the output queue up to outBufMin before slow work such as text rendering, so the line does
// not run dry in mid-page. With a minimum of 1000 and 300 bytes queued, 700 zeros are added.
void topUp(TC12Kelvane& rec) {
    const std::size_t used = rec.fax->dispatcher->port().outUsed();
    if (used < rec.outBufMin) putZeros(rec, rec.outBufMin - used);
}

// Gives 0 when the converter has no text input state, and sendTextLine then sends no rows.
int textHeight(TC12Kelvane& rec) {
    auto* st = dynamic_cast<TTextInputState*>(rec.textConverter->inputState.get());
    return st ? st->glyph.height : 0;
}

// Renders one text line row by row at the page's width and sends the coded rows.
void sendTextLine(TC12Kelvane& rec, const std::string& text) {
    auto& conv = *rec.textConverter;
    // The width is set again for each line because the converter is shared and other routines here
    // change it too.
    conv.lineWidth = pageWide(rec) ? kWideWidth : kStandardWidth;
    const int rows = textHeight(rec);
    for (int row = 1; row <= rows; ++row) {
        std::memset(conv.rasterLine.data(), 0, conv.rasterLine.size());
        fcRasterizeText(conv, text.c_str(), row, conv.rasterLine.data());
        acCompressRasterLine(conv, conv.rasterLine.data());
        // byteOfs is the coded length left by the compression just above, so it must be read after
        // that call and before the next row.
        SendCodedLine(rec, conv.codedLine.data(), conv.byteOfs);
    }
}

// Class 1 closes its data stream here. For the other classes the closing bytes wait until
// stDrainPage, because class 2.0 must first know whether another page follows and at what
// resolution.
void endPageStream(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    if (fax.faxClass == ClassType::ctClass1) {
        PutBytes(rec, t30::kDleEtx);
        rec.c12->dataOpen = false;
        fax.statusCode = fsSendingPage;
    }
    rec.state = S::tfDrainPage;
}

// Fires when the output queue is completely empty, or when transferWait passes first.
void armDrain(TC12Kelvane& rec) {
    armTimeout(rec, rec.c12->transferWait);
    rec.fax->dispatcher->setStatusTrigger(rec.fax->outUsedTrigger, 0);
}

void armFree(TC12Kelvane& rec) {
    armTimeout(rec, rec.c12->transferWait);
    rec.fax->dispatcher->setStatusTrigger(rec.fax->outFreeTrigger, 4096);
}

// A negative value from getChar marks the end of the waiting input.
void discardInput(TC12Kelvane& rec) {
    while (rec.fax->dispatcher->getChar() >= 0) {}
}

void timeOut(TC12Kelvane& rec) {
    rec.c12->forceStatus = true;
    reportAndAbort(rec, ecFatalTimeOut);
}

// The events of the sending states: the time-out ends the call, modem output meanwhile is
// dropped, and only the queue triggers start a burst. True when a burst may run.
bool burstTrigger(TC12Kelvane& rec, int trigger, bool usedToo) {
    auto& fax = *rec.fax;
    if (trigger == fax.timeoutTrigger) {
        timeOut(rec);
        return false;
    }
    if (trigger == 0) {
        discardInput(rec);
        return false;
    }
    return trigger == fax.outFreeTrigger || (usedToo && trigger == fax.outUsedTrigger);
}

void stSendPageHeader(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    const int rc = loadTextFont(rec, false);
    if (rc != ecOK) {
        reportAndAbort(rec, rc);
        return;
    }
    // The margin goes out before the header text is prepared, so the queue already holds data
    // while the text is converted.
    SendBlankLines(rec, PhysicalTopMargin);
    if (!rec.headerLine.empty()) {
        const std::string text = afConvertHeaderString(fax, rec.headerLine);
        topUp(rec);
        sendTextLine(rec, text);
    }
    topUp(rec);
    rec.state = fax.sendingCover && !fax.coverFileName.empty() ? S::tfOpenCover : S::tfPrepPage;
}

void stOpenCover(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    fax.bytesSent = 0;
    const int rc = OpenCover(rec);
    if (rc != ecOK) {
        reportAndAbort(rec, rc);
        return;
    }
    // An APF cover takes the same path as an ordinary fax page; only a text cover goes on to
    // tfSendCover.
    if (rec.c12->coverIsApf) {
        rec.state = S::tfPrepPage;
        return;
    }
    rec.state = S::tfSendCover;
    armFree(rec);
    fax.statusCode = fsSendingPage;
}

void stSendCover(TC12Kelvane& rec, int trigger) {
    auto& fax = *rec.fax;
    auto& c = *rec.c12;
    auto* d = fax.dispatcher;
    if (!burstTrigger(rec, trigger, false)) return;
    std::string line;
    bool more = true;
    // Stops when free space falls to 4096 bytes, leaving more true, so the next burst continues at
    // the following line of the file. A missing reader counts as the end of the cover.
    while (d->port().outFree() > 4096) {
        if (!rec.coverReader || !std::getline(*rec.coverReader, line)) {
            more = false;
            break;
        }
        // getline removes only the line feed, so the return of a CR LF file would otherwise reach
        // the renderer.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        sendTextLine(rec, afConvertHeaderString(fax, line));
    }
    if (more) {
        armFree(rec);
        return;
    }
    uint8_t eop[kEndOfPageLength];
    int len = 0;
    acMakeEndOfPage(*rec.textConverter, eop, len);
    SendEscaped(rec, eop, static_cast<std::size_t>(len));
    // The end-of-page code is filled up to the minimum length just as a coded line is.
    if (c.minLineBytes > len) putZeros(rec, static_cast<std::size_t>(c.minLineBytes - len));
    endPageStream(rec);
    armDrain(rec);
}

// Resets the count against which stSendPage measures the page. bytesSent must be zero here,
// because the header line has already added to it.
void stPrepPage(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    auto& c = *rec.c12;
    fax.bytesSent = 0;
    fax.pageLength = static_cast<int32_t>(c.pageHeader.dataLength);
    c.sentPage = fax.sendingCover ? 0 : fax.currentPage;
    rec.state = S::tfSendPage;
    c.forceStatus = true;
    armFree(rec);
}

void stSendPage(TC12Kelvane& rec, int trigger) {
    auto& fax = *rec.fax;
    auto& c = *rec.c12;
    auto* d = fax.dispatcher;
    if (!burstTrigger(rec, trigger, true)) return;
    const uint64_t intervalMs = static_cast<uint64_t>(fax.statusInterval) * 1000;
    // A long burst holds off the status timer, so the loop also watches the clock and reports by
    // itself once three intervals have passed, then after every two.
    uint64_t localDue = d->nowMs() + 3 * intervalMs;
    auto& port = d->port();
    uint8_t* buf = c.lineBuffer.data();
    bool sent = false;
    // A burst ends after maxBlocks reads, or as soon as the queue rises above outBufMin or has
    // less than 4096 bytes free. This returns control to the dispatcher between bursts.
    for (int blocks = 0; blocks < rec.maxBlocks && port.outUsed() <= rec.outBufMin && port.outFree() >= 4096;
         ++blocks) {
        if (d->nowMs() >= localDue) {
            afFaxStatus(fax, false, false);
            // Multiplying before dividing keeps the fraction: an interval of 10 gives 182, while
            // dividing first would give 180.
            d->setTimerTrigger(fax.statusTrigger, fax.statusInterval * 1675 / 92);
            localDue = d->nowMs() + 2 * intervalMs;
        }
        bool endOfPage = false;
        sent = true;
        // A page with a length of zero is not read at all; the test below ends it in the first
        // pass.
        if (fax.bytesSent < fax.pageLength) {
            uint16_t n = 0;
            const int rc = c.file.ReadPageLine(buf, n, endOfPage);
            if (rc != ecOK) {
                reportAndAbort(rec, rc);
                return;
            }
            if (c.lineRecords) {
                SendEscaped(rec, buf, n);
                if (n < c.minLineBytes) putZeros(rec, static_cast<std::size_t>(c.minLineBytes - n));
                // bytesSent is compared with the length given in the page header, so each record
                // counts two bytes beyond its data, while fill and doubled DLEs are not counted. A
                // record of 18 bytes with a minimum of 24 is followed by 6 zeros and adds 20.
                fax.bytesSent += n + 2;
            } else {
                SendEscaped(rec, buf, n);
                fax.bytesSent += n;
            }
        }
        if (fax.bytesSent >= fax.pageLength || endOfPage) {
            endPageStream(rec);
            break;
        }
    }
    // Exactly one kind of wait is armed for the next step: an empty queue after the last data, a
    // queue down to the minimum while it is still fuller than that, or free space otherwise.
    if (rec.state == S::tfDrainPage) {
        armDrain(rec);
    } else if (port.outUsed() > rec.outBufMin) {
        // The line is still busy with the last burst: wait for it to go down to the minimum rather
        // than for free space, which is there already. The transfer wait runs from the last
        // progress, so a modem that stopped reading ends the call.
        if (sent) armTimeout(rec, c.transferWait);
        d->setStatusTrigger(fax.outUsedTrigger, rec.outBufMin);
    } else {
        armFree(rec);
    }
}

void stDrainPage(TC12Kelvane& rec, int trigger) {
    auto& fax = *rec.fax;
    auto& c = *rec.c12;
    if (trigger == fax.timeoutTrigger) {
        timeOut(rec);
        return;
    }
    if (trigger == 0) {
        discardInput(rec);
        return;
    }
    if (trigger != fax.outUsedTrigger) return;
    // Flow control is switched off only now that the queue is empty, since the page data needed it
    // until its last byte.
    if (pageFlowControl(rec)) fax.dispatcher->port().setSoftwareFlow(false);
    // The next page's header is read before this page is closed, because ResolutionChanged below
    // compares the two. AdvancePage also moves currentPage, so from here on the state describes
    // the coming page.
    if (CheckMorePages(rec)) {
        const int rc = AdvancePage(rec);
        if (rc != ecOK) {
            reportAndAbort(rec, rc);
            return;
        }
    }
    switch (fax.faxClass) {
        case ClassType::ctClass1: rec.state = S::tf1PageEnd; break;
        case ClassType::ctClass2: {
            PutBytes(rec, t30::kDleEtx);
            rec.state = S::tf2SendEOP;
            break;
        }
        default: {
            // The character after the DLE tells the modem what follows: '.' for no further page,
            // ';' for a page at another resolution and ',' for one at the same resolution.
            const uint8_t end[] = {t30::kDle, static_cast<uint8_t>(!c.morePages             ? '.'
                                                                   : ResolutionChanged(rec) ? ';'
                                                                                            : ',')};
            PutBytes(rec, end);
            rec.state = S::tf2SendEOP;
            break;
        }
    }
    c.forceStatus = true;
    fax.statusCode = fsSendingPage;
}

}  // namespace

// Switching on in tfWaitFreeHeader and off in stDrainPage both depend on this test, so the class
// and the option must stay the same during a page.
bool pageFlowControl(const TC12Kelvane& rec) {
    const auto& fax = *rec.fax;
    return (fax.faxOptions & foSoftwareFlow) || fax.faxClass == ClassType::ctClass2 ||
           fax.faxClass == ClassType::ctClass2_0;
}

int loadTextFont(TC12Kelvane& rec, bool cover) {
    auto& c = *rec.c12;
    auto& conv = *rec.textConverter;
    const bool fine = c.resolution == '1';
    // The plain converter uses the font file, with the standard font for a cover and the small one
    // for the header line. The enhanced one draws with a QFont.
    if (!rec.textConverterEnhanced)
        return fcLoadFont(conv, "KVFAX.FNT", cover ? kStandardFontCode : kSmallFontCode, fine);
    // The drawing bitmap is as wide as the line, so the width must be the page's before it is made.
    conv.lineWidth = pageWide(rec) ? kWideWidth : kStandardWidth;
    const std::optional<QFont>& chosen = cover ? c.coverFont : c.headerFont;
    QFont font = chosen.value_or(QFont(QStringLiteral("Sans Serif")));
    // Only the fallback font gets a fixed size; a chosen font keeps its own.
    if (!chosen) font.setPixelSize(11);
    return fcSetFont(conv, font, fine);
}

// Doubles every DLE so the modem does not take page data for a command: 41 10 42 goes out as 41 10
// 10 42. The data is gathered in the staging buffer to save calls.
void SendEscaped(TC12Kelvane& rec, const uint8_t* data, std::size_t n) {
    auto& st = rec.c12->staging;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Room for two bytes is required before each input byte, so a DLE and its double always
        // fit in the same block.
        if (k + 2 > st.size()) {
            PutBytes(rec, std::span(st.data(), k));
            k = 0;
        }
        st[k++] = data[i];
        if (data[i] == t30::kDle) st[k++] = t30::kDle;
    }
    if (k) PutBytes(rec, std::span(st.data(), k));
}

void SendCodedLine(TC12Kelvane& rec, const uint8_t* data, std::size_t n) {
    SendEscaped(rec, data, n);
    const auto minBytes = static_cast<std::size_t>(rec.c12->minLineBytes);
    // The minimum is compared with the length before escaping, as the modem removes the doubled
    // DLEs. With 10 coded bytes and a minimum of 24, 14 zeros follow and bytesSent grows by 24.
    if (n < minBytes) putZeros(rec, minBytes - n);
    rec.fax->bytesSent += static_cast<int32_t>(std::max(n, minBytes));
}

// Unlike SendCodedLine, this does not add the lines to bytesSent.
void SendBlankLines(TC12Kelvane& rec, int count) {
    auto& c = *rec.c12;
    if (!pageWide(rec)) {
        // The fixed line already has 6 bytes, so fill is needed only for a larger minimum. A
        // minimum of 10 gives 5 zeros and 11 bytes in all.
        const int pad = c.minLineBytes > 6 ? c.minLineBytes - 5 : 0;
        for (int i = 0; i < count; ++i) {
            PutBytes(rec, kBlank1728);
            putZeros(rec, static_cast<std::size_t>(pad));
        }
        return;
    }
    // A wide page needs wide blank lines: a 1728-pixel line there is a line-length error.
    auto& conv = *rec.textConverter;
    conv.lineWidth = kWideWidth;
    std::memset(conv.rasterLine.data(), 0, conv.rasterLine.size());
    // The wide blank line is coded once from an empty raster and then repeated for the whole
    // count.
    acCompressRasterLine(conv, conv.rasterLine.data());
    const std::vector<uint8_t> line(conv.codedLine.begin(), conv.codedLine.begin() + conv.byteOfs);
    for (int i = 0; i < count; ++i) {
        SendEscaped(rec, line.data(), line.size());
        if (static_cast<int>(line.size()) < c.minLineBytes)
            putZeros(rec, static_cast<std::size_t>(c.minLineBytes) - line.size());
    }
}

int readPageHeaderInfo(TC12Kelvane& rec) {
    auto& c = *rec.c12;
    c.lineRecords = (c.pageHeader.flags & pfLineRecords) != 0;
    // The old value must be saved before the new one is set. Calling this twice for the same page
    // would make both equal and hide a change of resolution from stDrainPage.
    c.prevResolution = c.resolution;
    c.resolution = (c.pageHeader.flags & pfHighRes) ? '1' : '0';
    return ecOK;
}

bool CheckMorePages(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    // During the cover all fax pages are still ahead, so a fax file name is enough. Otherwise page
    // 2 of 3 gives true and page 3 of 3 false. It has to be asked before AdvancePage, which
    // changes these same fields.
    rec.c12->morePages = !fax.faxFileName.empty() && (fax.sendingCover || fax.currentPage < fax.pageCount);
    return rec.c12->morePages;
}

bool ResolutionChanged(TC12Kelvane& rec) {
    const auto& c = *rec.c12;
    // A space means there was no earlier page to compare with, which does not count as a change.
    return c.prevResolution != ' ' && c.prevResolution != c.resolution;
}

int AdvancePage(TC12Kelvane& rec) {
    auto& fax = *rec.fax;
    auto& c = *rec.c12;
    if (fax.sendingCover) {
        // An APF cover was read through c.file, so that has to be closed and the fax file opened
        // in its place. A text cover had its own reader, and only that is released.
        if (c.coverIsApf) {
            c.file.Close();
            const int rc = OpenFaxFile(rec, fax.faxFileName);
            if (rc != ecOK) return rc;
        } else {
            rec.coverReader.reset();
        }
        fax.sendingCover = false;
        // With the name and the flag cleared, stSendPageHeader goes straight to the fax page next
        // time. currentPage is not raised here, because the cover is not one of the counted pages.
        fax.coverFileName.clear();
    } else {
        ++fax.currentPage;
        fax.bytesSent = 0;
    }
    const int rc = SeekPage(rec, fax.currentPage);
    if (rc != ecOK) return rc;
    return readPageHeaderInfo(rec);
}

// The header, open-cover and prepare states ignore the trigger and act on whatever event brings
// them here. The others do nothing until a trigger they wait for arrives.
void handlePageState(TC12Kelvane& rec, uint32_t /*msg*/, int trigger) {
    auto& fax = *rec.fax;
    auto* d = fax.dispatcher;
    switch (rec.state) {
        case S::tfWaitXon: {
            // Here a time-out is not an error: if no XON comes, sending starts anyway. The scan
            // stops at the first XON and leaves later bytes unread.
            bool go = trigger == fax.timeoutTrigger;
            if (trigger == 0)
                for (int ch; !go && (ch = d->getChar()) >= 0;) go = ch == t30::kXon;
            if (go) {
                armFree(rec);
                rec.state = S::tfWaitFreeHeader;
            }
            break;
        }
        case S::tfWaitFreeHeader:
            if (trigger == fax.timeoutTrigger) {
                timeOut(rec);
            } else if (trigger == fax.outFreeTrigger) {
                fax.statusCode = fsSendingPage;
                rec.state = S::tfSendPageHeader;
                // Switched on only after tfWaitXon is over, as that state has to see the XON as an
                // ordinary input byte.
                if (pageFlowControl(rec)) d->port().setSoftwareFlow(true);
            }
            break;
        case S::tfSendPageHeader: stSendPageHeader(rec); break;
        case S::tfOpenCover: stOpenCover(rec); break;
        case S::tfSendCover: stSendCover(rec, trigger); break;
        case S::tfPrepPage: stPrepPage(rec); break;
        case S::tfSendPage: stSendPage(rec, trigger); break;
        case S::tfDrainPage: stDrainPage(rec, trigger); break;
        default: break;
    }
}

}  // namespace k470::kelvane
