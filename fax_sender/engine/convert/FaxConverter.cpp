/*
 * Codes raster lines as Modified Huffman runs and drives the page loop of a conversion. acConvert
 * opens the input, fetches each line into rec.rasterLine through acGetRasterLine, lets
 * acCompressRasterLine turn it into a record in rec.codedLine and hands that record to the output
 * routine. Buffers, counters and settings all live in the one record, so it serves one conversion
 * at a time. acInitFaxConverter has to come first, and options, margins and width have to be set
 * before acConvert reads them.
 */
#include "fax_sender/engine/convert/FaxConverter.h"

#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/convert/MhCodes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>

namespace k470::kelvane {

namespace {

// LSB-first bit stream into the coded line buffer, four bytes at a time.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}

    // Fewer than 32 bits wait between calls, so a code of up to 16 bits fits the 64-bit
    // accumulator. With 30 bits waiting, a 13-bit code makes 43: four bytes are settled and 11
    // bits stay. The store writes eight bytes but pos_ moves by four, so the next store overwrites
    // the upper half.
    [[gnu::always_inline]] void put(MhCode c) {
        acc_ |= uint64_t(c.bits) << nbits_;
        nbits_ += c.length;
        if (nbits_ >= 32) {
            storeLe(acc_);
            pos_ += 4;
            acc_ >>= 32;
            nbits_ -= 32;
        }
    }

    // Writes what is left (the bits beyond the last code are zero) and answers the number of whole
    // code bytes and the bits used in the next byte.
    void finish(uint32_t& wholeBytes, uint32_t& bitOffset) {
        // The eight bytes stored here also put zeros behind the last code, which
        // acCompressRasterLine relies on. With pos_ at 4 and 19 bits left, wholeBytes is 6 and
        // bitOffset 3.
        storeLe(acc_);
        wholeBytes = static_cast<uint32_t>(pos_ + nbits_ / 8);
        bitOffset = nbits_ % 8;
    }

private:
    void storeLe(uint64_t v) {
        if constexpr (std::endian::native != std::endian::little) v = __builtin_bswap64(v);
        std::memcpy(out_ + pos_, &v, 8);
    }

    uint8_t* out_;
    std::size_t pos_ = 0;
    uint64_t acc_ = 0;
    unsigned nbits_ = 0;
};

[[gnu::always_inline]] inline void putRun(BitWriter& bw, const MhColourTable& t, uint32_t r) {
    // A run is coded as make-up codes followed by exactly one terminating code, even when nothing
    // is left over. 2700 pixels become 2560, then 128, then 12; 1728 pixels become make-up 1728
    // and terminating 0.
    while (r > kMhMaxMakeUp + 63) {
        bw.put(t.makeUp[kMhMaxMakeUp / 64]);
        r -= kMhMaxMakeUp;
    }
    if (r >= 64) {
        bw.put(t.makeUp[r / 64]);
        r %= 64;
    }
    bw.put(t.terminating[r]);
}

uint64_t load64be(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

// First pixel at or after i (and before n) whose colour is not Black; n when there is none.
// Inverting before the shift keeps the bits shifted in at zero, so they never count as a change.
template <bool Black>
[[gnu::always_inline]] inline uint32_t findChange(const uint8_t* p, uint32_t i, uint32_t n) {
    // Each round looks at 64 - sh pixels and so ends on a byte boundary: from pixel 13 it loads at
    // byte 1, skips 5 bits, checks 59 pixels and goes on at 72. The load may reach past pixel n,
    // which is why the raster buffer needs its slack and the result is capped at n.
    while (i < n) {
        const unsigned sh = i & 7;
        uint64_t v = load64be(p + (i >> 3));
        if constexpr (Black) v = ~v;
        const uint64_t w = v << sh;
        if (w != 0) return std::min(i + static_cast<uint32_t>(std::countl_zero(w)), n);
        i += 64 - sh;
    }
    return n;
}

bool allWhite(const uint8_t* p, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        if (v != 0) return false;
    }
    for (; i < bytes; ++i)
        if (p[i] != 0) return false;
    return true;
}

int statusReport(TAbsFaxCvt& rec, unsigned flags) {
    if (!rec.status) return ecOK;
    // Whatever non-zero value the callback answers, the caller sees ecConvertAbort.
    return rec.status(rec, flags, rec.bytesRead, rec.bytesToRead) != 0 ? ecConvertAbort : ecOK;
}

int processOneMessage(TAbsFaxCvt& rec) {
    if (rec.yield && rec.yield()) return ecGotQuitMsg;
    return ecOK;
}

}  // namespace

int acInitFaxConverter(FaxCvtPtr& rec, std::unique_ptr<TFaxInputState> inputState, TGetLineFunc getLine,
                       TOpenFileFunc openFile, TCloseFileFunc closeFile, const std::string& defaultExt) {
    rec = std::make_unique<TAbsFaxCvt>();
    rec->flags = fcDoubleWidth | fcCenterImage | fcYield;
    rec->lineWidth = kStandardWidth;
    rec->leftMargin = 50;
    rec->topMargin = 0;
    rec->inputState = std::move(inputState);
    rec->getLine = getLine;
    rec->openFile = openFile;
    rec->closeFile = closeFile;
    rec->defaultExt = defaultExt.substr(0, 3);
    acInitDataLine(*rec);
    return ecOK;
}

void acDoneFaxConverter(FaxCvtPtr& rec) { rec.reset(); }

void acInitDataLine(TAbsFaxCvt& rec) {
    rec.codedLine.fill(0);
    rec.byteOfs = 0;
    rec.bitOfs = 0;
}

void acSetOtherData(TAbsFaxCvt& rec, void* owner) { rec.owner = owner; }
void acOptionsOn(TAbsFaxCvt& rec, uint16_t mask) { rec.flags |= mask; }
void acOptionsOff(TAbsFaxCvt& rec, uint16_t mask) { rec.flags &= ~uint32_t(mask); }

void acSetMargins(TAbsFaxCvt& rec, uint32_t left, uint32_t top) {
    rec.leftMargin = left;
    rec.topMargin = top;
}

void acSetResolutionMode(TAbsFaxCvt& rec, bool fine) { rec.highRes = fine; }
void acSetResolutionWidth(TAbsFaxCvt& rec, uint32_t widthCode) {
    rec.lineWidth = widthCode == 2 ? kWideWidth : kStandardWidth;
}
void acSetStationID(TAbsFaxCvt& rec, const std::string& id) { rec.stationId = id.substr(0, kSenderIdMax); }

void acSetStatusCallback(TAbsFaxCvt& rec, TStatusFunc status) {
    // An empty function leaves the callback set earlier in place.
    if (status) rec.status = std::move(status);
}

void acCompressRasterLine(TAbsFaxCvt& rec, const uint8_t* raster) {
    const auto& tables = mhTables();
    const uint32_t oldLength = rec.byteOfs;
    const uint32_t width = std::min<uint32_t>(rec.lineWidth, kRasterLineSize * 8);
    BitWriter bw(rec.codedLine.data());
    bw.put(kMhEol16);
    // Both widths, 1728 and 2048, are whole bytes, so width / 8 covers the full line. A blank line
    // is one white run and needs no margin arithmetic.
    if (allWhite(raster, width / 8)) {
        putRun(bw, tables[0], width);
    } else {
        // The coded line is the margin's white pixels followed by the first width - margin pixels.
        const uint32_t margin = std::min({rec.leftMargin, rec.fitMargin, width});
        // With a left margin of 50 but a fitMargin of 20, a 1728 line gets 20 white pixels and
        // then the first 1708 of the raster.
        const uint32_t n = width - margin;
        // White and black runs alternate; the margin joins the first white run.
        uint32_t pos = findChange<false>(raster, 0, n);
        // A coded line has to start with a white run, so a line that begins black with no margin
        // gets a white run of 0. With margin 50 and raster pixels 100 to 149 black, the runs are
        // 150 white, 50 black and 1528 white, together 1728.
        putRun(bw, tables[0], margin + pos);
        while (pos < n) {
            const uint32_t endBlack = findChange<true>(raster, pos, n);
            putRun(bw, tables[1], endBlack - pos);
            // Black that reaches the edge ends the line; no white run of 0 follows it.
            if (endBlack >= n) break;
            pos = findChange<false>(raster, endBlack, n);
            putRun(bw, tables[0], pos - endBlack);
        }
    }
    uint32_t whole = 0;
    bw.finish(whole, rec.bitOfs);
    // The two extra bytes are the partly filled one and a zero byte, or two zero bytes when the
    // code ends on a byte boundary. A blank 1728 line takes 16 + 9 + 8 = 33 bits, so whole is 4
    // and the record 6 bytes.
    rec.byteOfs = whole + 2;
    // finish() wrote the zero bytes that close this record; clear what a longer line left behind.
    if (oldLength > rec.byteOfs) std::memset(rec.codedLine.data() + rec.byteOfs, 0, oldLength - rec.byteOfs);
}

void acMakeEndOfPage(TAbsFaxCvt& rec, uint8_t* dest, int& len) {
    // The coded line buffer is the work space here, so a line record still held in it is lost. The
    // codes make 16 + 7 * 12 = 100 bits, which leaves byteOfs at 12 and bitOfs at 4.
    acInitDataLine(rec);
    BitWriter bw(rec.codedLine.data());
    bw.put(kMhEol16);
    for (int i = 0; i < 7; ++i) bw.put(kMhEol12);
    bw.finish(rec.byteOfs, rec.bitOfs);
    std::memmove(dest, rec.codedLine.data(), kEndOfPageLength);
    len = static_cast<int>(kEndOfPageLength);
}

int acOpenFile(TAbsFaxCvt& rec, const std::string& name) { return rec.openFile ? rec.openFile(rec, name) : ecOK; }

void acCloseFile(TAbsFaxCvt& rec) {
    if (rec.closeFile) rec.closeFile(rec);
}

int acGetRasterLine(TAbsFaxCvt& rec, uint8_t* raster, int& byteCount, bool& endOfPage, bool& morePages) {
    // Counted before the read, so the reader and the status callback see the number of the line
    // being fetched, starting at 1. The call that finds the end of the page counts too.
    ++rec.currLine;
    if (!rec.getLine) return ecBadArgument;
    const int rc = rec.getLine(rec, raster, byteCount, endOfPage, morePages);
    if (rc != ecOK) return rc;
    return statusReport(rec, 0);
}

int acConvert(TAbsFaxCvt& rec, const std::string& inName, TOutputFunc output) {
    rec.currPage = 0;
    rec.currLine = 0;
    rec.lastPageStarted = 0;
    const std::size_t bytesPerLine = std::min<std::size_t>(rec.lineWidth / 8, kRasterLineSize);
    rec.inFileName = defaultExtension(inName, rec.defaultExt);

    // The ending report and the close at the bottom are reached only after the open has succeeded.
    if (const int rc = statusReport(rec, csStarting)) return rc;
    if (const int rc = acOpenFile(rec, rec.inFileName)) return rc;

    int result = ecOK;
    bool morePages = true;
    uint8_t* raster = rec.rasterLine.data();
    while (morePages && result == ecOK) {
        ++rec.currPage;
        rec.currLine = 0;
        // Blank lines are coded at the page's own width: a fixed 1728 line inside a wide page is a
        // line-length error at the receiver.
        std::memset(raster, 0, bytesPerLine);
        for (uint32_t i = 0; i < rec.topMargin && result == ecOK; ++i) {
            acCompressRasterLine(rec, raster);
            result = output(rec, rec.codedLine.data(), rec.byteOfs, false, false);
        }
        if (result != ecOK) break;
        int byteCount = 0;
        bool endOfPage = false;
        // The first line is fetched ahead of the loop, so a page without lines goes straight to
        // its end-of-page output.
        result = acGetRasterLine(rec, raster, byteCount, endOfPage, morePages);
        while (result == ecOK && !endOfPage) {
            if (!rec.halfHeight || (rec.currLine & 1) != 0) {
                acCompressRasterLine(rec, raster);
                result = output(rec, rec.codedLine.data(), rec.byteOfs, false, false);
                if (result != ecOK) break;
            }
            // The reader gets a white line each time, so pixels it does not write cannot carry
            // over from the line before.
            std::memset(raster, 0, bytesPerLine);
            result = acGetRasterLine(rec, raster, byteCount, endOfPage, morePages);
            if (result == ecOK && (rec.flags & fcYield) && (rec.flags & fcYieldOften) && rec.currLine % 16 == 0)
                result = processOneMessage(rec);
        }
        if (result != ecOK) break;
        // The end of a page is passed on with a count of 0. morePages is what the reader set on
        // its last call, and it also decides whether the outer loop runs again.
        result = output(rec, rec.codedLine.data(), 0, true, morePages);
        if (result == ecOK && (rec.flags & fcYield)) result = processOneMessage(rec);
    }

    // The answer to the ending report is ignored, and both this report and the close also follow a
    // failed or aborted conversion.
    statusReport(rec, csEnding);
    acCloseFile(rec);
    return result;
}

}  // namespace k470::kelvane
