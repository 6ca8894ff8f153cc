// Headers and text covers drawn in a system font (the enhanced text kind), which needs the Qt
// font machinery: the received rows are compared with the same text drawn by a converter of
// that kind on its own.
#include "fax_sender/engine/tests/FaxSendFixture.h"

#include <cstring>

namespace k470::kelvane {
namespace {

using namespace k470::kelvane::test;

// The rows of one text line drawn in the font at the width, with the coder's 50-pixel margin.
std::vector<std::vector<bool>> drawnRows(const std::string& text, const QFont& font, bool fine, uint32_t width) {
    FaxCvtPtr conv;
    EXPECT_EQ(fcInitTextExConverter(conv), ecOK);
    conv->lineWidth = width;
    EXPECT_EQ(fcSetFont(*conv, font, fine), ecOK);
    // Read after fcSetFont, since the height follows from the font and the resolution. It is also
    // the number of raster rows, which fcRasterizeText counts from 1.
    const int h = dynamic_cast<TTextInputState&>(*conv->inputState).glyph.height;
    std::vector<std::vector<bool>> rows;
    for (int r = 1; r <= h; ++r) {
        std::vector<uint8_t> raster(kRasterLineSize + 8, 0);
        fcRasterizeText(*conv, text.c_str(), r, raster.data());
        std::vector<bool> bits(width);
        // Pixels are packed with the highest bit first. For x = 61 the text pixel is 11, so byte 1
        // is shifted right by 4; columns 0 to 49 stay white.
        for (uint32_t x = 50; x < width; ++x) bits[x] = (raster[(x - 50) / 8] >> (7 - (x - 50) % 8)) & 1;
        rows.push_back(bits);
    }
    fcDoneTextExConverter(conv);
    return rows;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class FaxSendEnhanced : public FaxSend {};

TEST_F(FaxSendEnhanced, HeaderAndCoverInTheOwnersFonts) {
    QFont header(QStringLiteral("Sans Serif"));
    header.setPixelSize(14);
    QFont cover(QStringLiteral("Serif"));
    cover.setPixelSize(20);
    const std::string coverFile = (root_.path() / "cover.txt").string();
    // $R becomes the recipient that start() sets, so the cover reads "Dear Smith", a single text
    // line.
    const std::string text = "Dear $R\n";
    writeFile(coverFile, std::vector<uint8_t>(text.begin(), text.end()));
    for (const bool fine : {false, true}) {
        SCOPED_TRACE(fine ? "fine" : "normal");
        // Must come before the jobs are assigned, because it replaces notes_ with an empty
        // recorder.
        reset();
        const std::string apf = makeApf(fine ? "f.apf" : "n.apf", 1, fine);
        notes_.jobs = {{"5551234", apf, coverFile}};
        SimConfig cfg;
        cfg.fclassList = "0,1,2";
        // start() calls this once the engine record exists, so it has to be assigned before
        // start().
        configure = [&](TC12Kelvane& r) {
            fSetEnhTextEnabled(r, true);
            fSetEnhSmallFont(r, header);
            fSetEnhStandardFont(r, cover);
        };
        start(cfg);
        run();
        ASSERT_EQ(notes_.finishCode, 0) << transcript();
        EXPECT_TRUE(rec_->textConverterEnhanced);
        // The cover counts as a page of its own, ahead of the single page of the fax file.
        ASSERT_EQ(tr().pages.size(), 2u);
        // Both references use the same resolution flag as the call, as it changes how the font is
        // drawn.
        const auto headerRows = drawnRows(kHeader, header, fine, 1728);
        const auto coverRows = drawnRows("Dear Smith", cover, fine, 1728);
        ASSERT_FALSE(headerRows.empty());
        for (int p = 0; p < 2; ++p) {
            const std::string tif = (root_.path() / ("rx" + std::to_string(p) + ".tif")).string();
            std::string err;
            ASSERT_TRUE(writePageTiff(tr().pages[static_cast<std::size_t>(p)], tif, err)) << err;
            const Decoded got = decodeTiff(tif);
            ASSERT_EQ(got.warnings + got.errors, 0) << got.messages;
            const auto& rows = got.pages.at(0).rows;
            // Guards the indexing below: the header begins at row 8, under the blank rows.
            ASSERT_GE(rows.size(), 8 + headerRows.size());
            for (std::size_t y = 0; y < headerRows.size(); ++y)
                EXPECT_EQ(mismatches(rows[8 + y], headerRows[y]), 0u) << "page " << p << " header row " << y;
            // The exact count shows that the cover ends with its one text line and is not padded
            // to a full page.
            if (p == 0) {
                ASSERT_EQ(rows.size(), 8 + headerRows.size() + coverRows.size());
                for (std::size_t y = 0; y < coverRows.size(); ++y)
                    EXPECT_EQ(mismatches(rows[8 + headerRows.size() + y], coverRows[y]), 0u) << "cover row " << y;
            } else {
                const Decoded want = decodeApf(apf);
                // The file's page follows the header directly: with makeApf's 40 rows the total is
                // 48 plus the header height.
                ASSERT_EQ(rows.size(), 8 + headerRows.size() + want.pages.at(0).rows.size());
            }
        }
    }
}

TEST_F(FaxSendEnhanced, AFontTooBigForTheLineEndsTheCall) {
    notes_.jobs = {{"5551234", makeApf("p.apf", 1), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1,2";
    configure = [](TC12Kelvane& r) {
        fSetEnhTextEnabled(r, true);
        QFont huge(QStringLiteral("Sans Serif"));
        // Far too tall for a header line, so the call must end with the font error before a page
        // is sent.
        huge.setPixelSize(400);
        fSetEnhSmallFont(r, huge);
    };
    start(cfg);
    run();
    EXPECT_EQ(notes_.finishCode, ecEnhFontTooBig) << transcript();
    EXPECT_TRUE(tr().pages.empty());
    // A trigger left behind could still wake the machine after the call has finished.
    EXPECT_EQ(disp_.triggerCount(), 0);
}

}  // namespace
}  // namespace k470::kelvane
