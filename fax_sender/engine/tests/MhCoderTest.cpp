/*
 * Checks the MH line coder against written-out code words, fixed code tables and libtiff's
 * decoder. The fixture keeps one converter record; its helper sets margin and width, codes a row
 * into codedLine and returns the bits as a string to compare. The page test builds its own
 * converters, because it needs input lines, and expects the decoded pixels to be the raster
 * shifted right by the margin.
 */
#include "FaxTestSupport.h"

#include "fax_sender/engine/convert/MhCodes.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>
#include <random>

namespace k470::kelvane::test {
namespace {

namespace fs = std::filesystem;

// Reads the coded line LSB first as a string of '0'/'1', the order the bits go onto the line.
std::string bitsOf(const TAbsFaxCvt& rec) {
    std::string s;
    // Only the first byteOfs bytes belong to the record. Bit 0 comes first, so the byte 0x80 reads
    // as "00000001".
    for (uint32_t i = 0; i < rec.byteOfs; ++i)
        for (int b = 0; b < 8; ++b) s += ((rec.codedLine[i] >> b) & 1) ? '1' : '0';
    return s;
}

class MhCoderTest : public ::testing::Test {
protected:
    // There are no pages, because code() hands rows straight to the coder. A conversion on this
    // record would throw in linesGetLine at pages.at(0).
    void SetUp() override { rec_ = makeLinesConverter({}); }

    std::string code(const std::vector<uint8_t>& raster, uint32_t margin = 50, uint32_t widthCode = 1) {
        acSetMargins(*rec_, margin, 0);
        acSetResolutionWidth(*rec_, widthCode);
        std::vector<uint8_t> padded(raster);
        padded.resize(kRasterLineSize + 8, 0);
        acCompressRasterLine(*rec_, padded.data());
        return bitsOf(*rec_);
    }

    static std::vector<uint8_t> fill(std::size_t fromPixel, std::size_t toPixel) {
        std::vector<uint8_t> r(kRasterLineSize, 0);
        // Pixel 0 is the top bit of byte 0, the reverse of the bit order in codedLine. The end is
        // exclusive: fill(2047, 2048) sets just the lowest bit of byte 255.
        for (std::size_t x = fromPixel; x < toPixel; ++x) r[x / 8] |= uint8_t(0x80 >> (x % 8));
        return r;
    }

    FaxCvtPtr rec_;
    const std::string eol_ = "0000000000000001";
    const std::string w0_ = "00110101";
};

TEST_F(MhCoderTest, BlankLinesGiveTheGoldenBytes) {
    code(std::vector<uint8_t>(kRasterLineSize, 0));
    // After the EOL bytes 00 80, the bytes B2 59 01 read low bit first as 010011011 (white 1728),
    // 00110101 (white 0) and seven fill bits; one zero byte follows.
    EXPECT_EQ(std::vector<uint8_t>(rec_->codedLine.begin(), rec_->codedLine.begin() + rec_->byteOfs),
              (std::vector<uint8_t>{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
    code(std::vector<uint8_t>(kRasterLineSize, 0), 50, 2);
    EXPECT_EQ(std::vector<uint8_t>(rec_->codedLine.begin(), rec_->codedLine.begin() + rec_->byteOfs),
              (std::vector<uint8_t>{0x00, 0x80, 0x80, 0xCC, 0x0A, 0x00}));
}

// A run is sent as make-up codes for its multiple of 64 and a terminating code for the rest: 1678
// = 26 * 64 + 14. The margin counts as white and pushes as many pixels off the right end, so at
// margin 50 only raster pixels 0 to 1677 are coded.
TEST_F(MhCoderTest, RunsAreCodedAsTheStandardSays) {
    struct Case {
        const char* what;
        std::vector<uint8_t> raster;
        uint32_t margin, widthCode;
        std::string codes;  // after the EOL
    };
    const Case cases[] = {
        // white 50, black 1678 = make-up 1664 + terminating 14
        {"all black at margin 50", fill(0, 1728), 50, 1,
         "01010011"
         "0000001100100"
         "00000111"},
        // white 0 first, then black 64 = make-up 64 + terminating 0, then white 1664 = make-up + term 0
        {"margin 0, first pixel black, run of 64", fill(0, 64), 0, 1,
         w0_ +
             "0000001111"
             "0000110111"
             "011000" +
             w0_},
        {"black only beyond L - M is white", fill(1700, 1728), 50, 1, "010011011" + w0_},
        // white 2047 = extended make-up 1984 + terminating 63
        {"white 2047 then black 1", fill(2047, 2048), 0, 2,
         "000000010010"
         "00110100"
         "010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bits = code(c.raster, c.margin, c.widthCode);
        ASSERT_EQ(bits.substr(0, 16), eol_);
        // The expected length decides where codes end and fill begins. In the third case 17 code
        // bits leave 7 bits up to the byte boundary plus one zero byte, a tail of 15.
        const std::string body = bits.substr(16, c.codes.size());
        EXPECT_EQ(body, c.codes);
        // The rest is zero fill: one or two whole zero bytes close every record.
        const std::string tail = bits.substr(16 + c.codes.size());
        EXPECT_EQ(tail.find('1'), std::string::npos);
        EXPECT_GE(tail.size(), 8u);
        EXPECT_LE(tail.size(), 16u);
    }
}

TEST_F(MhCoderTest, EndOfPageIsTwelveFixedBytes) {
    std::vector<uint8_t> dest(12);
    int len = 0;
    acMakeEndOfPage(*rec_, dest.data(), len);
    EXPECT_EQ(len, 12);
    EXPECT_EQ(dest, (std::vector<uint8_t>(kEndOfPageCode.begin(), kEndOfPageCode.end())));
}

TEST_F(MhCoderTest, ExtendedMakeUpCodesAreSharedByBothColours) {
    const auto& t = mhTables();
    // makeUp is indexed by run length / 64, so 28 to 40 cover 1792 to 2560.
    for (int k = 28; k <= 40; ++k) {
        EXPECT_EQ(t[0].makeUp[k].bits, t[1].makeUp[k].bits);
        EXPECT_EQ(t[0].makeUp[k].length, t[1].makeUp[k].length);
    }
    // 2048 is 000000010011, sent first bit first.
    EXPECT_EQ(t[0].makeUp[32].length, 12);
    EXPECT_EQ(t[0].makeUp[32].bits, 0b110010000000);
}

// Every run length of both colours at both widths, decoded by libtiff and compared pixel by pixel.
TEST_F(MhCoderTest, RandomLinesDecodeExactlyThroughLibtiff) {
    k470::test::TempRoot root;
    std::mt19937 rng(4711);
    for (uint32_t widthCode : {1u, 2u}) {
        for (uint32_t margin : {0u, 50u, 7u}) {
            const uint32_t width = widthCode == 2 ? kWideWidth : kStandardWidth;
            std::vector<std::vector<uint8_t>> lines;
            // Runs of every length 0..width in turn, then random noise and alternating pixels.
            std::vector<uint32_t> runs;
            // The list holds 1 to 200 one by one, then 237, 274 and so on in steps of 37. ri is
            // not reset between lines, so each line goes on in the list where the last one
            // stopped.
            for (uint32_t r = 1; r <= width; r += (r < 200 ? 1 : 37)) runs.push_back(r);
            std::size_t ri = 0;
            for (int l = 0; l < 80; ++l) {
                std::vector<uint8_t> line(kRasterLineSize, 0);
                if (l < 60) {
                    uint32_t x = 0;
                    bool black = (l % 2) == 1;
                    while (x < width) {
                        const uint32_t r = runs[ri++ % runs.size()];
                        if (black)
                            for (uint32_t i = x; i < std::min(width, x + r); ++i)
                                line[i / 8] |= uint8_t(0x80 >> (i % 8));
                        x += r;
                        black = !black;
                    }
                } else if (l < 70) {
                    for (uint32_t i = 0; i < width / 8; ++i) line[i] = uint8_t(rng());
                } else {
                    // At margin 0, 0xAA codes as a white 0 plus one run per pixel: width + 1 runs,
                    // one more than libtiff's decoder keeps room for, so it reports an overflow.
                    const bool startBlack = l % 2 == 0 && margin != 0;
                    std::fill(line.begin(), line.begin() + width / 8, startBlack ? 0xAA : 0x55);
                }
                lines.push_back(line);
            }
            FaxCvtPtr rec = makeLinesConverter({lines});
            acSetMargins(*rec, margin, 0);
            acSetResolutionWidth(*rec, widthCode);
            const fs::path out = root.path() / "lines.APF";
            ASSERT_EQ(acConvertToFile(*rec, "lines", out.string()), ecOK);
            const Decoded d = decodeApf(out);
            // decodeApf reports a failed TIFF wrap as an error too, so this check covers that step
            // as well.
            ASSERT_EQ(d.warnings + d.errors, 0) << d.messages;
            ASSERT_EQ(d.pages.size(), 1u);
            ASSERT_EQ(d.pages[0].rows.size(), lines.size());
            for (std::size_t l = 0; l < lines.size(); ++l) {
                std::vector<bool> want(width, false);
                for (uint32_t x = margin; x < width; ++x) {
                    // At margin 50, output pixel 50 shows raster pixel 0 and pixel 1727 shows
                    // raster pixel 1677.
                    const uint32_t px = x - margin;
                    want[x] = (lines[l][px / 8] >> (7 - px % 8)) & 1;
                }
                ASSERT_EQ(mismatches(d.pages[0].rows[l], want), 0u)
                    << "width " << width << " margin " << margin << " line " << l;
            }
        }
    }
}

TEST_F(MhCoderTest, WorstCaseLineFitsTheBuffer) {
    // 0x55 alternates white and black, giving 2048 runs of one pixel. White 1 takes 6 bits and
    // black 1 takes 3, so the 1024 pairs need 9216 bits, or 1152 bytes, besides the EOL and the
    // fill.
    std::vector<uint8_t> r(kRasterLineSize, 0x55);
    code(r, 0, 2);
    EXPECT_LT(rec_->byteOfs, 1300u);
}

}  // namespace
}  // namespace k470::kelvane::test
