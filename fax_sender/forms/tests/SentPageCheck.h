#pragma once
// What the fax sender's tests share: a user interface that cancels every dialog, and the check that
// a page the simulated modem received is the converted page below its header rows.
#include "fax_sender/engine/tests/FaxTestSupport.h"
#include "fax_sender/forms/FaxUi.h"

#include <gtest/gtest.h>

namespace k470::kelvane::test {

struct NoDialogs : IFaxUi {
    void beep() override {}
    TModalResult runFaxList(TkvFaxList&) override { return TModalResult::mrCancel; }
    TModalResult runSetup(TkvSetup&) override { return TModalResult::mrCancel; }
    TModalResult runOption(TkvOptionForm&) override { return TModalResult::mrCancel; }
    std::string selectLineDevice() override { return {}; }
    bool chooseFont(TFaxFontSpec&) override { return false; }
};

// The received page (a TIFF the modem's line wrote) holds the header rows, then exactly the rows of
// the fax file's one page. Use with ASSERT_NO_FATAL_FAILURE.
inline void expectReceivedIsConverted(const std::filesystem::path& receivedTiff, const std::filesystem::path& apf) {
    const Decoded want = decodeApf(apf);
    ASSERT_EQ(want.pages.size(), 1u);
    const auto& wantRows = want.pages[0].rows;
    const Decoded got = decodeTiff(receivedTiff);
    ASSERT_EQ(got.warnings + got.errors, 0) << got.messages;
    ASSERT_EQ(got.pages.size(), 1u);
    const auto& rows = got.pages[0].rows;
    ASSERT_GT(rows.size(), wantRows.size());
    const std::size_t off = rows.size() - wantRows.size();
    for (std::size_t y = 0; y < wantRows.size(); ++y)
        ASSERT_EQ(mismatches(rows[off + y], wantRows[y]), 0u) << "row " << y;
}

}  // namespace k470::kelvane::test
