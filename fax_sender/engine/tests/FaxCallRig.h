#pragma once
// What the tests that send a fax through the simulated modem share: the time their header lines and
// logs show, and the check of a page the receiver got.

#include "fax_sender/engine/record/FaxRecord.h"
#include "fax_sender/engine/tests/FaxTestSupport.h"
#include "fax_sender/engine/text/TextRasterizer.h"
#include "platform/testsupport/TestRoot.h"
#include "simulator/modem/SimPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace k470::kelvane::test {

// The engine's wall clock at 17 December 2026 09:05 and the root's virtual clock moving only when a
// test moves it. The test undoes the wall clock with setFaxWallClock({}).
inline void pinFaxTime(k470::test::TempRoot& root) {
    root.clock()->setReadStep(0);
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 17, t.tm_hour = 9, t.tm_min = 5;
    setFaxWallClock([t] { return t; });
}

// The rows the receiver must have for a page (written as a TIFF at `tif`): 8 blank rows, the header
// drawn by the text rasterizer, then page `apfPage` of the fax file. Use with ASSERT_NO_FATAL_FAILURE.
inline void expectPageEquals(const sim::modem::SimPage& page, const std::filesystem::path& tif,
                             const std::filesystem::path& apf, int apfPage, const std::string& header) {
    std::string err;
    ASSERT_TRUE(sim::modem::writePageTiff(page, tif.string(), err)) << err;
    const Decoded got = decodeTiff(tif);
    ASSERT_EQ(got.warnings + got.errors, 0) << got.messages;
    ASSERT_EQ(got.pages.size(), 1u);
    const Decoded want = decodeApf(apf);
    ASSERT_GE(want.pages.size(), static_cast<std::size_t>(apfPage));
    const auto& wantRows = want.pages[static_cast<std::size_t>(apfPage - 1)].rows;
    const uint32_t width = page.wide ? 2048 : 1728;
    FaxCvtPtr text;
    ASSERT_EQ(fcInitTextConverter(text), ecOK);
    ASSERT_EQ(fcLoadFont(*text, "KVFAX.FNT", kSmallFontCode, page.fine), ecOK);
    const int h = dynamic_cast<TTextInputState&>(*text->inputState).glyph.height;
    const auto& rows = got.pages[0].rows;
    ASSERT_EQ(rows.size(), 8 + static_cast<std::size_t>(h) + wantRows.size());
    for (int y = 0; y < 8; ++y) EXPECT_EQ(std::count(rows[y].begin(), rows[y].end(), true), 0) << "blank row " << y;
    for (int r = 1; r <= h; ++r) {
        std::vector<uint8_t> raster(kRasterLineSize + 8, 0);
        fcRasterizeText(*text, header.c_str(), r, raster.data());
        // The coder puts the converter's 50-pixel left margin in front of the text.
        std::vector<bool> bits(width);
        for (uint32_t x = 50; x < width; ++x) bits[x] = (raster[(x - 50) / 8] >> (7 - (x - 50) % 8)) & 1;
        std::size_t firstDiff = 0;
        while (firstDiff < width && rows[static_cast<std::size_t>(7 + r)][firstDiff] == bits[firstDiff]) ++firstDiff;
        EXPECT_EQ(mismatches(rows[static_cast<std::size_t>(7 + r)], bits), 0u)
            << "header row " << r << " first at " << firstDiff;
    }
    for (std::size_t y = 0; y < wantRows.size(); ++y)
        ASSERT_EQ(mismatches(rows[8 + static_cast<std::size_t>(h) + y], wantRows[y]), 0u) << "page row " << y;
}

}  // namespace k470::kelvane::test
