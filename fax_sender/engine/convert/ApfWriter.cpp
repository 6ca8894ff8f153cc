/*
 * Turns the conversion loop's callbacks into a file whose headers are written twice: once to hold
 * their place and again when their numbers are known. acConvertToFile creates the output, hands
 * acOutToFileCallback to acConvert, then closes the file or discards it. The state between calls
 * lives in rec: currPage against lastPageStarted tells when a page header is due, pageHeaderPos
 * where it lies, and the data length and page count grow as records pass.
 */
#include "fax_sender/engine/convert/ApfWriter.h"

#include "fax_sender/engine/FaxErrors.h"

#include <ctime>
#include <filesystem>

namespace k470::kelvane {

int acCreateOutputFile(TAbsFaxCvt& rec) {
    rec.faxHeader = TFaxHeaderRec{};
    rec.faxHeader.signature = DefAPFSig;
    rec.faxHeader.firstPageOffset = kFirstPageOffset;
    rec.pageHeader = TPageHeaderRec{};
    rec.lastPageStarted = 0;
    if (const int rc = OpenBufferedFile(rec.outFile, rec.outFileName)) return rc;
    const FaxHeaderBytes placeholder = encodeFaxHeader(rec.faxHeader);
    return BufferedWrite(rec.outFile, placeholder.data(), placeholder.size());
}

int acAddData(TAbsFaxCvt& rec, const void* data, unsigned n, bool counted) {
    const int rc = BufferedWrite(rec.outFile, data, n);
    if (counted) rec.pageHeader.dataLength += n;
    return rc;
}

int acAddLine(TAbsFaxCvt& rec, const uint8_t* data, unsigned n) {
    // Refused before the count word goes out, so a bad line leaves no half record behind.
    if (n > kMaxLineRecord) return ecBadArgument;
    uint8_t count[2];
    putLe16(count, static_cast<uint16_t>(n));
    // The count word belongs to the page's data length: a 10-byte line adds 12.
    if (const int rc = acAddData(rec, count, 2, true)) return rc;
    return acAddData(rec, data, n, true);
}

namespace {

// Writes the page header (data length still 0) in front of a page's first record.
int startPageIfNew(TAbsFaxCvt& rec) {
    if (rec.currPage == rec.lastPageStarted) return ecOK;
    rec.pageHeader = TPageHeaderRec{};
    rec.pageHeader.flags = pfLineRecords;
    if (rec.highRes) rec.pageHeader.flags |= pfHighRes;
    if (rec.lineWidth == kWideWidth) rec.pageHeader.flags |= pfWideLine;
    // Taken before the header is written; it includes buffered bytes, so it holds even though
    // nothing has been flushed.
    rec.pageHeaderPos = BufferedPosition(rec.outFile);
    const PageHeaderBytes ph = encodePageHeader(rec.pageHeader);
    if (const int rc = acAddData(rec, ph.data(), ph.size(), false)) return rc;
    rec.lastPageStarted = rec.currPage;
    return ecOK;
}

}  // namespace

int acOutToFileCallback(TAbsFaxCvt& rec, const uint8_t* data, unsigned n, bool endOfPage, bool /*morePages*/) {
    // A page without lines still gets its own header: its end-of-page record must not be appended
    // to the page before it.
    if (const int rc = startPageIfNew(rec)) return rc;
    if (!endOfPage) return acAddLine(rec, data, n);

    int len = 0;
    acMakeEndOfPage(rec, rec.codedLine.data(), len);
    // The end-of-page record must be counted before the header is encoded again below.
    if (const int rc = acAddLine(rec, rec.codedLine.data(), static_cast<unsigned>(len))) return rc;
    ++rec.faxHeader.pageCount;
    // The next page starts here. Without the seek back, its header would overwrite the data behind
    // this page's header.
    const int64_t here = BufferedPosition(rec.outFile);
    if (const int rc = BufferedSeek(rec.outFile, rec.pageHeaderPos)) return rc;
    const PageHeaderBytes ph = encodePageHeader(rec.pageHeader);
    if (const int rc = acAddData(rec, ph.data(), ph.size(), false)) return rc;
    return BufferedSeek(rec.outFile, here);
}

int acCloseOutputFile(TAbsFaxCvt& rec) {
    setSenderId(rec.faxHeader, rec.stationId);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    rec.faxHeader.dateTime = dosPackedTime(local);
    const int64_t here = BufferedPosition(rec.outFile);
    if (const int rc = BufferedSeek(rec.outFile, 0)) return rc;
    const FaxHeaderBytes fh = encodeFaxHeader(rec.faxHeader);
    if (const int rc = BufferedWrite(rec.outFile, fh.data(), fh.size())) return rc;
    if (const int rc = BufferedSeek(rec.outFile, here)) return rc;
    return BufferedClose(rec.outFile);
}

int acConvertToFile(TAbsFaxCvt& rec, const std::string& inName, const std::string& outName) {
    rec.outFileName = outName.empty() ? apfNameFor(inName) : defaultExtension(outName, "APF");
    // Creating the output truncates it: never when it is the picture about to be read.
    std::error_code ec;
    // Either return below leaves this true; it is cleared once the output exists and before any
    // conversion.
    rec.outputFailed = true;
    // Compares the files themselves, so links and different spellings of one path are caught. An
    // output that does not exist yet gives false, without an exception because of ec.
    if (std::filesystem::equivalent(defaultExtension(inName, rec.defaultExt), rec.outFileName, ec))
        return ecAccessDenied;
    if (const int rc = acCreateOutputFile(rec)) return rc;
    rec.outputFailed = false;
    int result = acConvert(rec, inName, acOutToFileCallback);
    // A failed write may already have reset outFile; discarding an empty handle does nothing.
    if (result != ecOK)
        DiscardBufferedFile(rec.outFile);
    else
        result = acCloseOutputFile(rec);
    return result;
}

}  // namespace k470::kelvane
