// The engine on a real termios port against the simulated modem on a pseudo-terminal, in real
// time: raw mode, the missing modem lines and the driver's queue counters are the real ones.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "fax_sender/engine/tests/FaxTestSupport.h"
#include "fax_sender/engine/tests/OneFaxJob.h"
#include "platform/serial/TermiosPort.h"
#include "platform/testsupport/TestRoot.h"
#include "simulator/modem/PtyModem.h"
#include "simulator/modem/SimPages.h"

#include <gtest/gtest.h>

namespace k470::kelvane {
namespace {

using namespace k470::sim::modem;

using Jobs = test::OneFaxJob;

class FaxSendPty : public ::testing::TestWithParam<const char*> {};

TEST_P(FaxSendPty, TwoPagesThroughAPseudoTerminal)
{
    k470::test::TempRoot root(k470::test::TempRoot::Options{false, false});
    std::vector<std::vector<std::vector<uint8_t>>> content(2, std::vector<std::vector<uint8_t>>(30, std::vector<uint8_t>(kRasterLineSize, 0)));
    for (std::size_t p = 0; p < 2; ++p)
        for (std::size_t y = 0; y < 30; ++y)
            content[p][y][10 + y + p * 40] = 0xF0;
    FaxCvtPtr cvt = test::makeLinesConverter(content);
    const std::string apf = (root.path() / "two.apf").string();
    ASSERT_EQ(acConvertToFile(*cvt, "input", apf), ecOK);

    SimConfig cfg;
    cfg.fclassList = GetParam();
    cfg.ringMs = 200;
    PtyModem modem(cfg);
    std::string err;
    ASSERT_TRUE(modem.start(err)) << err;
    platform::serial::TermiosPort port;
    ASSERT_TRUE(port.open(modem.path(), err)) << err;
    platform::serial::PortDispatcher disp(port);
    Jobs jobs;
    jobs.file = apf;
    TC12Kelvane* rec = nullptr;
    ASSERT_EQ(fInitC12Kelvane(rec, "K470", &disp, &jobs), ecOK);
    rec->headerLine = "$I";
    fStartTransmit(*rec);
    ASSERT_TRUE(disp.run([&] { return jobs.finished; }));
    fDoneC12Kelvane(rec);
    port.close();
    modem.stop();
    const SimTranscript tr = modem.transcript();
    EXPECT_EQ(jobs.code, 0) << tr.toText();
    EXPECT_TRUE(tr.violations.empty()) << tr.toText();
    ASSERT_EQ(tr.pages.size(), 2u) << tr.toText();
    const test::Decoded want = test::decodeApf(apf);
    for (std::size_t p = 0; p < 2; ++p) {
        const std::string tif = (root.path() / ("rx" + std::to_string(p) + ".tif")).string();
        ASSERT_TRUE(writePageTiff(tr.pages[p], tif, err)) << err;
        const test::Decoded got = test::decodeTiff(tif);
        ASSERT_EQ(got.warnings + got.errors, 0) << got.messages;
        const auto& rows = got.pages.at(0).rows;
        const auto& wantRows = want.pages.at(p).rows;
        ASSERT_GE(rows.size(), wantRows.size());
        const std::size_t off = rows.size() - wantRows.size();
        for (std::size_t y = 0; y < wantRows.size(); ++y)
            ASSERT_EQ(test::mismatches(rows[off + y], wantRows[y]), 0u) << "page " << p << " row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, FaxSendPty, ::testing::Values("0,1", "0,1,2", "0,1,2.0"));

}  // namespace
}  // namespace k470::kelvane
