/*
 * Checks APF files from both ends. Many tests turn in-memory raster lines into a file with
 * convertLines, then compare its bytes with the expected layout, read it back through TApfReader,
 * or decode it with decodeApf and look at single pixels. A reader is used in a fixed order:
 * OpenFaxFile, SeekPage, then ReadPageLine until it sets end. Several tests patch or slice bytes
 * at fixed offsets, relying on a 64-byte file header and a 16-byte page header, so a layout change
 * breaks them together. The rest check header encoding, the packed time and the buffered output
 * file.
 */
#include "FaxTestSupport.h"

#include "fax_sender/engine/apf/ApfReader.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace k470::kelvane::test {
namespace {

namespace fs = std::filesystem;

class ApfFileTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name) const { return root_.path() / name; }

    // Converts in-memory pages into an APF file; answers the engine's result.
    int convertLines(const fs::path& out, std::vector<std::vector<std::vector<uint8_t>>> pages, bool fine = false,
                     bool wide = false, const std::string& station = "") {
        FaxCvtPtr rec = makeLinesConverter(std::move(pages));
        acSetResolutionMode(*rec, fine);
        acSetResolutionWidth(*rec, wide ? 2 : 1);
        acSetStationID(*rec, station);
        return acConvertToFile(*rec, "input", out.string());
    }

    // A clear bit is white and a set bit black, with the highest bit of byte 0 as the leftmost
    // pixel.
    static std::vector<uint8_t> blankLine() { return std::vector<uint8_t>(kRasterLineSize, 0); }

    k470::test::TempRoot root_;
};

// The 102 bytes are 64 of file header, 16 of page header, 8 for the line (a two-byte count and 6
// code bytes) and 14 for the end-of-page record (a count and 12 bytes).
TEST_F(ApfFileTest, OneBlankLineFileIsTheGolden102Bytes) {
    struct Case {
        bool fine, wide;
        uint8_t flags;
        std::vector<uint8_t> line;
    };
    const Case cases[] = {
        {false, false, 0x04, {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}},
        {true, true, 0x07, {0x00, 0x80, 0x80, 0xCC, 0x0A, 0x00}},
    };
    for (const Case& c : cases) {
        const fs::path out = file("one.APF");
        ASSERT_EQ(convertLines(out, {{blankLine()}}, c.fine, c.wide), ecOK);
        const std::vector<uint8_t> got = readFile(out);
        ASSERT_EQ(got.size(), 102u);

        std::vector<uint8_t> want = {'A', 'P', 'F', '1', '0', 0x1A, 0, 0, 0, 0, 0x00};
        want.insert(want.end(), 20, 0x20);  // empty sender ID
        want.push_back(0);                  // filler
        // Page count 1 and first page offset 0x40, that is 64, both with the low byte first.
        want.insert(want.end(), {0x01, 0x00, 0x40, 0x00, 0x00, 0x00});
        want.insert(want.end(), 26, 0);
        // The data length 0x16 is 22: the 8-byte line record plus the 14-byte end-of-page record,
        // without the page header.
        want.insert(want.end(), {0x16, 0x00, 0x00, 0x00, c.flags, 0x00});
        want.insert(want.end(), 10, 0);
        want.insert(want.end(), {0x06, 0x00});
        want.insert(want.end(), c.line.begin(), c.line.end());
        want.insert(want.end(), {0x0C, 0x00, 0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00});
        ASSERT_EQ(want.size(), 102u);
        // Bytes 6..9 hold the time of closing.
        for (int i = 6; i < 10; ++i) want[i] = got[i];
        EXPECT_EQ(got, want);

        const uint32_t dos = getLe32(&got[6]);
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        EXPECT_EQ(int(dos >> 25) + 1980, t.tm_year + 1900);
        EXPECT_EQ(int((dos >> 21) & 15), t.tm_mon + 1);
    }
}

TEST_F(ApfFileTest, HeaderFieldsRoundTripAndSenderIdIsCountedAndPadded) {
    TFaxHeaderRec h;
    h.signature = DefAPFSig;
    setSenderId(h, "0123456789ABCDEFGHIJKLMNO");  // 25 characters keep their first 20
    h.pageCount = 0x1234;
    h.firstPageOffset = 64;
    h.dateTime = 0xA1B2C3D4;
    const FaxHeaderBytes b = encodeFaxHeader(h);
    // The count must be that of the kept text, 20, not the 25 characters passed in.
    EXPECT_EQ(b[10], 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[11]), 20), "0123456789ABCDEFGHIJ");
    EXPECT_EQ(b[31], 0);
    EXPECT_EQ(b[32], 0x34);
    EXPECT_EQ(b[33], 0x12);
    EXPECT_EQ(b[34], 64);
    EXPECT_EQ(b[6], 0xD4);
    EXPECT_EQ(decodeFaxHeader(b).senderIdText(), "0123456789ABCDEFGHIJ");

    // Encoding a short ID after a long one shows that the old characters are blanked: bytes 11 and
    // 12 hold KV and 13 to 30 are spaces.
    setSenderId(h, "KV");
    const FaxHeaderBytes shortId = encodeFaxHeader(h);
    EXPECT_EQ(shortId[10], 2);
    EXPECT_EQ(shortId[11], 'K');
    for (int i = 13; i < 31; ++i) EXPECT_EQ(shortId[i], ' ');

    TPageHeaderRec p;
    p.dataLength = 0x01020304;
    p.flags = 0x0007;
    const PageHeaderBytes pb = encodePageHeader(p);
    EXPECT_EQ(pb[0], 0x04);
    EXPECT_EQ(pb[3], 0x01);
    EXPECT_EQ(pb[4], 0x07);
    EXPECT_EQ(decodePageHeader(pb).dataLength, p.dataLength);
}

TEST_F(ApfFileTest, DosTimeIsPackedAndClampedTo1980) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;  // March
    t.tm_mday = 17;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 59;
    // The year is stored from 1980 (44), tm_mon gains 1 as it counts from 0, and seconds are
    // halved to fit five bits, so 59 becomes 29.
    EXPECT_EQ(dosPackedTime(t), (44u << 25) | (3u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 29u);
    // 1975 would give -5; it must come out as 0 instead of wrapping into a large year.
    t.tm_year = 1975 - 1900;
    EXPECT_EQ(dosPackedTime(t) >> 25, 0u);
}

TEST_F(ApfFileTest, StationIdReachesTheClosedHeader) {
    const fs::path out = file("id.APF");
    ASSERT_EQ(convertLines(out, {{blankLine()}}, false, false, "+1 555 0100"), ecOK);
    TApfReader r;
    ASSERT_EQ(r.OpenFaxFile(out.string()), ecOK);
    EXPECT_EQ(r.header().senderIdText(), "+1 555 0100");
}

TEST_F(ApfFileTest, PagesAreFoundByWalkingTheirHeaders) {
    // Page n holds n lines with a black pixel in column n, so each page can be told apart.
    std::vector<std::vector<std::vector<uint8_t>>> pages(3);
    for (int p = 0; p < 3; ++p)
        for (int l = 0; l <= p; ++l) {
            auto line = blankLine();
            line[0] = uint8_t(0x80 >> p);
            pages[p].push_back(line);
        }
    const fs::path out = file("three.APF");
    ASSERT_EQ(convertLines(out, pages), ecOK);

    TApfReader r;
    ASSERT_EQ(r.OpenFaxFile((root_.path() / "three").string()), ecOK);  // default extension
    ASSERT_EQ(r.header().pageCount, 3);
    EXPECT_EQ(r.header().firstPageOffset, 64u);
    // ReadPageLine is given no buffer size, so the buffer must hold kMaxLineRecord bytes.
    std::vector<uint8_t> buf(kMaxLineRecord);
    // This order makes the reader go back as well as forward, so SeekPage may not depend on where
    // the last read stopped.
    for (unsigned n : {3u, 1u, 2u}) {
        TPageHeaderRec ph;
        ASSERT_EQ(r.SeekPage(n, ph), ecOK);
        EXPECT_EQ(ph.flags, pfLineRecords);
        unsigned records = 0;
        uint32_t bytes = 0;
        for (;;) {
            uint16_t len = 0;
            bool end = false;
            ASSERT_EQ(r.ReadPageLine(buf.data(), len, end), ecOK);
            // The end-of-page record is delivered like a line; end is set only by the call after
            // it.
            if (end) break;
            ++records;
            // Each record costs its codes plus the two-byte count; the sum must equal dataLength,
            // end-of-page record included.
            bytes += len + 2u;
        }
        EXPECT_EQ(records, n + 1);  // the lines and the end-of-page record
        EXPECT_EQ(bytes, ph.dataLength);
    }
    TPageHeaderRec ph;
    EXPECT_EQ(r.SeekPage(0, ph), ecReadPastEnd);
    EXPECT_EQ(r.SeekPage(4, ph), ecReadPastEnd);

    const Decoded d = decodeApf(out);
    EXPECT_EQ(d.warnings + d.errors, 0) << d.messages;
    ASSERT_EQ(d.pages.size(), 3u);
    for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(d.pages[p].rows.size(), size_t(p + 1));
        // Column p of the raster lands at pixel 50 + p because the converter puts a 50-pixel
        // margin on the left.
        EXPECT_TRUE(d.pages[p].rows[0][50 + p]);
    }
}

TEST_F(ApfFileTest, LongPagesReadRecordByRecordAsStoredAndACutFileFailsAtItsEnd) {
    // Busy lines make a page of tens of kilobytes, read in many pieces; every record must be the
    // file's own bytes, whichever piece it falls in.
    std::vector<std::vector<uint8_t>> lines;
    for (std::size_t y = 0; y < 600; ++y) {
        auto line = blankLine();
        for (std::size_t x = y % 5; x < line.size(); x += 2) line[x] = static_cast<uint8_t>(0x5A ^ (y * 7 + x));
        lines.push_back(line);
    }
    const fs::path out = file("long.APF");
    ASSERT_EQ(convertLines(out, {lines}), ecOK);
    const std::vector<uint8_t> bytes = readFile(out);
    ASSERT_GT(bytes.size(), 80000u);

    // The records as the file holds them: a count word, then the codes.
    std::vector<std::vector<uint8_t>> stored;
    // The walk starts behind both headers and steps by 2 + n. The end-of-page record is stored
    // last, as the reader delivers it too.
    for (std::size_t at = 64 + kPageHeaderSize; at + 2 <= bytes.size();) {
        const std::size_t n = bytes[at] | bytes[at + 1] << 8;
        stored.emplace_back(bytes.begin() + at + 2, bytes.begin() + at + 2 + n);
        at += 2 + n;
    }

    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut after the page was found" : "whole");
        const fs::path f = file("copy.APF");
        writeFile(f, bytes);
        TApfReader r;
        ASSERT_EQ(r.OpenFaxFile(f.string()), ecOK);
        TPageHeaderRec ph;
        ASSERT_EQ(r.SeekPage(1, ph), ecOK);
        // The cut comes after SeekPage, which refuses a page whose data runs past the file; only
        // this way does ReadPageLine itself meet the missing bytes.
        if (cut) fs::resize_file(f, bytes.size() / 2);
        std::vector<uint8_t> buf(kMaxLineRecord);
        std::size_t i = 0;
        int rc = ecOK;
        for (;; ++i) {
            uint16_t n = 0;
            bool end = false;
            rc = r.ReadPageLine(buf.data(), n, end);
            if (rc != ecOK || end) break;
            ASSERT_LT(i, stored.size());
            ASSERT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + n), stored[i]) << "record " << i;
        }
        if (cut) {
            EXPECT_EQ(rc, ecReadPastEnd);
            EXPECT_LT(i, stored.size());
        } else {
            EXPECT_EQ(rc, ecOK);
            EXPECT_EQ(i, stored.size());
        }
    }
}

TEST_F(ApfFileTest, JoiningFilesKeepsPagesInOrder) {
    // A 1-page file and a 2-page file joined page by page: the page data is self-delimiting.
    const fs::path a = file("a.APF"), b = file("b.APF"), joined = file("joined.APF");
    auto mark = [](int col) {
        auto line = std::vector<uint8_t>(kRasterLineSize, 0);
        line[col / 8] = uint8_t(0x80 >> (col % 8));
        return line;
    };
    ASSERT_EQ(convertLines(a, {{mark(0)}}), ecOK);
    ASSERT_EQ(convertLines(b, {{mark(1)}, {mark(2), mark(2)}}), ecOK);
    std::vector<uint8_t> fa = readFile(a), fb = readFile(b);
    std::vector<uint8_t> out = fa;
    // The second file loses its 64-byte header and its pages follow those of the first. Pages are
    // found by their lengths, so nothing inside them needs changing.
    out.insert(out.end(), fb.begin() + 64, fb.end());
    out[32] = 3;
    writeFile(joined, out);

    const Decoded d = decodeApf(joined);
    EXPECT_EQ(d.warnings + d.errors, 0) << d.messages;
    ASSERT_EQ(d.pages.size(), 3u);
    EXPECT_TRUE(d.pages[0].rows[0][50]);
    EXPECT_TRUE(d.pages[1].rows[0][51]);
    EXPECT_EQ(d.pages[2].rows.size(), 2u);
    EXPECT_TRUE(d.pages[2].rows[1][52]);
}

TEST_F(ApfFileTest, ReaderRejectsBrokenFilesWithTheirCodes) {
    const fs::path good = file("good.APF");
    ASSERT_EQ(convertLines(good, {{blankLine(), blankLine()}}), ecOK);
    const std::vector<uint8_t> base = readFile(good);
    ASSERT_EQ(base.size(), 64u + 16 + 8 + 8 + 14);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int openRc, seekRc, lineRc;
    };
    // Offset 64 is the low byte of the page's data length and 80 the first record's count word.
    // 0xFF claims 255 bytes where 30 follow, 0x1001 is 4097, one above the limit, and a length of
    // 4 ends inside the first 8-byte record. Codes after the first failing step are 0 and are not
    // checked.
    const Case cases[] = {
        {"signature byte 6 not 0x1A", [](auto& f) { f[5] = 0x1B; }, ecNotAnAPFFile, 0, 0},
        {"shorter than a header", [](auto& f) { f.resize(40); }, ecReadPastEnd, 0, 0},
        {"page count beyond the pages", [](auto& f) { f[32] = 2; }, ecOK, ecReadPastEnd, 0},
        {"page data past the file", [](auto& f) { f[64] = 0xFF; }, ecOK, ecReadPastEnd, 0},
        {"count word above 4096",
         [](auto& f) {
             f[80] = 0x01;
             f[81] = 0x10;
         },
         ecOK, ecOK, ecNotAnAPFFile},
        {"record past the page", [](auto& f) { f[64] = 4; }, ecOK, ecOK, ecReadPastEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = base;
        c.damage(bytes);
        const fs::path bad = file("bad.APF");
        writeFile(bad, bytes);
        TApfReader r;
        const int rc = r.OpenFaxFile(bad.string());
        EXPECT_EQ(rc, c.openRc);
        if (rc != ecOK) {
            EXPECT_FALSE(r.isOpen());
            continue;
        }
        TPageHeaderRec ph;
        // Only the case with the raised page count asks for page 2; the others that get this far
        // look at page 1.
        const int seek = r.SeekPage(c.seekRc == ecReadPastEnd && bytes[32] == 2 ? 2 : 1, ph);
        EXPECT_EQ(seek, c.seekRc);
        if (seek != ecOK) continue;
        std::vector<uint8_t> buf(kMaxLineRecord);
        int lineRc = ecOK;
        // The bound stops a reader that never reports end or an error; the undamaged page has just
        // three records.
        for (int i = 0; i < 8 && lineRc == ecOK; ++i) {
            uint16_t n = 0;
            bool end = false;
            lineRc = r.ReadPageLine(buf.data(), n, end);
            if (end) break;
        }
        EXPECT_EQ(lineRc, c.lineRc);
    }
    TApfReader r;
    EXPECT_EQ(r.OpenFaxFile(file("missing.APF").string()), ecFileNotFound);
}

TEST_F(ApfFileTest, BufferedWritesSplitAndSeekWithoutLosingBytes) {
    const fs::path out = file("buffered.bin");
    BufferedFilePtr f;
    ASSERT_EQ(OpenBufferedFile(f, out.string()), ecOK);
    std::vector<uint8_t> want;
    uint8_t v = 0;
    // The first three writes end exactly at 4096; the later ones are larger than, equal to and far
    // smaller than that, so chunks start and end at varied places.
    for (std::size_t n : {10u, 4085u, 1u, 9000u, 3u, 4096u, 8192u, 17u}) {
        std::vector<uint8_t> chunk(n);
        for (auto& c : chunk) c = v++;
        ASSERT_EQ(BufferedWrite(f, chunk.data(), n), ecOK);
        want.insert(want.end(), chunk.begin(), chunk.end());
        EXPECT_EQ(BufferedPosition(f), int64_t(want.size()));
    }
    const uint8_t patch[3] = {0xAA, 0xBB, 0xCC};
    // Seeking back must not lose what is still buffered: bytes 5 to 7 change and the rest stays.
    ASSERT_EQ(BufferedSeek(f, 5), ecOK);
    ASSERT_EQ(BufferedWrite(f, patch, 3), ecOK);
    std::copy(patch, patch + 3, want.begin() + 5);
    ASSERT_EQ(BufferedSeek(f, int64_t(want.size())), ecOK);
    ASSERT_EQ(BufferedClose(f), ecOK);
    EXPECT_FALSE(f);
    EXPECT_EQ(readFile(out), want);
}

TEST_F(ApfFileTest, OutputThatIsNotARegularFileIsRefusedAndKept) {
    const fs::path fifo = file("pipe");
    // A plain write-only open of a pipe waits until there is a reader, so a test that hangs here
    // means the file type was not checked first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    BufferedFilePtr f;
    EXPECT_EQ(OpenBufferedFile(f, fifo.string()), ecAccessDenied);
    EXPECT_EQ(OpenBufferedFile(f, root_.path().string()), ecAccessDenied);
    EXPECT_TRUE(fs::exists(fifo));
    EXPECT_EQ(OpenBufferedFile(f, (root_.path() / "no" / "such" / "x.APF").string()), ecPathNotFound);
    EXPECT_FALSE(f);
}

}  // namespace
}  // namespace k470::kelvane::test
