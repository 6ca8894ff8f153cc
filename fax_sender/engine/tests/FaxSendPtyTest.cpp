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

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace k470::kelvane {
namespace {

using namespace k470::sim::modem;

using Jobs = test::OneFaxJob;

// Sends the pages (rows per page, made by fill) to the simulated modem on a pty; answers the
// engine's finish code and the modem's transcript, and checks that every page arrived row for row.
struct PtyCall {
    int code = 1;
    SimTranscript tr;
};
PtyCall sendThroughPty(const SimConfig& cfg, std::size_t pages, std::size_t rows,
                       const std::function<void(std::size_t p, std::size_t y, std::vector<uint8_t>&)>& fill) {
    k470::test::TempRoot root(k470::test::TempRoot::Options{false, false});
    std::vector<std::vector<std::vector<uint8_t>>> content(
        pages, std::vector<std::vector<uint8_t>>(rows, std::vector<uint8_t>(kRasterLineSize, 0)));
    for (std::size_t p = 0; p < pages; ++p)
        for (std::size_t y = 0; y < rows; ++y) fill(p, y, content[p][y]);
    FaxCvtPtr cvt = test::makeLinesConverter(content);
    const std::string apf = (root.path() / "pages.apf").string();
    EXPECT_EQ(acConvertToFile(*cvt, "input", apf), ecOK);

    PtyCall call;
    PtyModem modem(cfg);
    std::string err;
    EXPECT_TRUE(modem.start(err)) << err;
    platform::serial::TermiosPort port;
    EXPECT_TRUE(port.open(modem.path(), err)) << err;
    platform::serial::PortDispatcher disp(port);
    Jobs jobs;
    jobs.file = apf;
    TC12Kelvane* rec = nullptr;
    EXPECT_EQ(fInitC12Kelvane(rec, "K470", &disp, &jobs), ecOK);
    rec->headerLine = "$I";
    fStartTransmit(*rec);
    EXPECT_TRUE(disp.run([&] { return jobs.finished; }));
    fDoneC12Kelvane(rec);
    port.close();
    modem.stop();
    call.code = jobs.code;
    call.tr = modem.transcript();
    EXPECT_EQ(call.tr.pages.size(), pages) << call.tr.toText();
    const test::Decoded want = test::decodeApf(apf);
    for (std::size_t p = 0; p < std::min(pages, call.tr.pages.size()); ++p) {
        const std::string tif = (root.path() / ("rx" + std::to_string(p) + ".tif")).string();
        EXPECT_TRUE(writePageTiff(call.tr.pages[p], tif, err)) << err;
        const test::Decoded got = test::decodeTiff(tif);
        EXPECT_EQ(got.warnings + got.errors, 0) << got.messages;
        const auto& rowsGot = got.pages.at(0).rows;
        const auto& wantRows = want.pages.at(p).rows;
        if (rowsGot.size() < wantRows.size()) {
            ADD_FAILURE() << "page " << p << " is short";
            continue;
        }
        const std::size_t off = rowsGot.size() - wantRows.size();
        std::size_t bad = 0;
        for (std::size_t y = 0; y < wantRows.size(); ++y) bad += test::mismatches(rowsGot[off + y], wantRows[y]) != 0;
        EXPECT_EQ(bad, 0u) << "page " << p;
    }
    return call;
}

class FaxSendPty : public ::testing::TestWithParam<const char*> {};

TEST_P(FaxSendPty, TwoPagesThroughAPseudoTerminal) {
    SimConfig cfg;
    cfg.fclassList = GetParam();
    cfg.ringMs = 200;
    const PtyCall call = sendThroughPty(
        cfg, 2, 30, [](std::size_t p, std::size_t y, std::vector<uint8_t>& row) { row[10 + y + p * 40] = 0xF0; });
    EXPECT_EQ(call.code, 0) << call.tr.toText();
    EXPECT_TRUE(call.tr.violations.empty()) << call.tr.toText();
}

INSTANTIATE_TEST_SUITE_P(Classes, FaxSendPty, ::testing::Values("0,1", "0,1,2", "0,1,2.0"));

// A class 2 or 2.0 modem whose transmit buffer empties at the line rate holds the sender off with
// XOFF; over three pages the sender never writes past it, and every page arrives.
class FaxSendPtyFlow : public ::testing::TestWithParam<const char*> {};

TEST_P(FaxSendPtyFlow, ThreePagesNeverOverrunTheModemsXoff) {
    SimConfig cfg;
    cfg.fclassList = GetParam();
    cfg.ringMs = 200;
    cfg.realTiming = true;
    cfg.flowXoffAt = 512;
    cfg.flowXonAt = 128;
    const PtyCall call = sendThroughPty(cfg, 3, 120, [](std::size_t p, std::size_t y, std::vector<uint8_t>& row) {
        for (std::size_t x = 8 + (y + p * 5) % 17; x < 200; x += 19) row[x] = static_cast<uint8_t>(0x3C >> (y % 3));
    });
    EXPECT_EQ(call.code, 0) << call.tr.toText();
    EXPECT_GT(call.tr.xoffs, 0) << "the pages never filled the modem's buffer";
    EXPECT_TRUE(call.tr.violations.empty()) << call.tr.toText();
}

INSTANTIATE_TEST_SUITE_P(Classes, FaxSendPtyFlow, ::testing::Values("0,1,2", "0,1,2.0"));

// The modem takes the pty's bytes as a line at the port's speed would bring them, and stops taking
// them at its XOFF only where the sender's driver stops on it: a class 1 sender without the software
// flow option goes on sending, and the modem still sees the overrun.
TEST(FaxSendPtyFlowOff, AClassOneSenderThatIgnoresXoffOverrunsTheModem) {
    SimConfig cfg;
    cfg.fclassList = "0,1";
    cfg.ringMs = 200;
    cfg.realTiming = true;
    cfg.flowXoffAt = 512;
    cfg.flowXonAt = 128;
    const PtyCall call = sendThroughPty(cfg, 1, 120, [](std::size_t, std::size_t y, std::vector<uint8_t>& row) {
        for (std::size_t x = 8 + y % 17; x < 200; x += 19) row[x] = static_cast<uint8_t>(0x3C >> (y % 3));
    });
    EXPECT_EQ(call.code, 0) << call.tr.toText();
    EXPECT_GT(call.tr.xoffs, 0);
    EXPECT_TRUE(std::any_of(call.tr.violations.begin(), call.tr.violations.end(), [](const std::string& v) {
        return v.starts_with("data overrun");
    })) << call.tr.toText();
}

}  // namespace
}  // namespace k470::kelvane
