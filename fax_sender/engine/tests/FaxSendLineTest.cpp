// The engine against a modem and a line that misbehave: replies in pieces and with noise, broken
// frame checks, an NSF with awkward octets, remote IDs quoted or not, a modem that throttles the
// page with XON/XOFF at its real data rate, and a modem strict or lenient about commands.
#include "fax_sender/engine/tests/FaxSendFixture.h"

namespace k470::kelvane {
namespace {

using namespace k470::kelvane::test;

class FaxSendLine : public FaxSend {};

class FaxSendLineEachClass : public FaxSend, public ::testing::WithParamInterface<const char*> {};

TEST_P(FaxSendLineEachClass, RepliesInPiecesOrWithNoiseGiveTheSameExchange) {
    const std::string apf = makeApf("p.apf", 2);
    auto call = [&](const std::function<void(SimConfig&)>& impair) {
        reset();
        notes_.jobs = {{"5551234", apf, ""}};
        SimConfig cfg;
        cfg.fclassList = GetParam();
        impair(cfg);
        start(cfg);
        run();
        EXPECT_EQ(notes_.finishCode, 0) << transcript();
        EXPECT_EQ(tr().pages.size(), 2u);
        return transcript();
    };
    const std::string clean = call([](SimConfig&) {});
    EXPECT_EQ(call([](SimConfig& c) { c.splitReplies = true; }), clean);
    EXPECT_EQ(call([](SimConfig& c) { c.noise = std::string("\0\x07\x1B", 3); }), clean);
    EXPECT_EQ(call([](SimConfig& c) {
                  c.splitReplies = true;
                  c.noise = "\x01\x02";
              }),
              clean);
}

TEST_P(FaxSendLineEachClass, SoftwareFlowKeepsThePageWithinTheModemsBuffer) {
    // The modem sends at 9600 bit/s while the port runs at 19200: without flow control the DTE
    // overruns it. A class 2 or 2.0 modem's XOFF always holds the port; in class 1 option 0x0008
    // asks for it.
    const std::string apf = makeApf("long.apf", 1, false, false, 300);
    const bool classOne = std::string(GetParam()) == "0,1";
    for (const bool option : {true, false}) {
        SCOPED_TRACE(option ? "with the software flow option" : "without");
        const bool flow = option || !classOne;
        reset();
        notes_.jobs = {{"5551234", apf, ""}};
        SimConfig cfg;
        cfg.fclassList = GetParam();
        cfg.realTiming = true;
        cfg.flowXoffAt = 1024;
        cfg.flowXonAt = 256;
        configure = [option](TC12Kelvane& r) { r.fax->faxOptions = option ? foSoftwareFlow : 0; };
        start(cfg);
        run();
        EXPECT_EQ(notes_.finishCode, 0) << transcript();
        EXPECT_GT(tr().xoffs, 0);
        const bool overrun = std::any_of(tr().violations.begin(), tr().violations.end(),
                                         [](const std::string& v) { return v.starts_with("data overrun"); });
        EXPECT_EQ(overrun, !flow) << transcript();
        if (flow) {
            EXPECT_TRUE(tr().violations.empty()) << transcript();
            ASSERT_EQ(tr().pages.size(), 1u);
            expectPageEquals(tr().pages[0], apf, 1, kHeader);
        }
        EXPECT_FALSE(port_.softwareFlow()) << "flow control stays on after the page";
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, FaxSendLineEachClass, ::testing::Values("0,1", "0,1,2", "0,1,2.0"));

TEST_F(FaxSendLine, TrainingWaitsForTheModemToSendTheCheckAtItsRate) {
    notes_.jobs = {{"5551234", makeApf("p.apf", 1), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    cfg.realTiming = true;
    start(cfg);
    run();
    ASSERT_EQ(notes_.finishCode, 0) << transcript();
    // 1728 zero bytes at 9600 bit/s take 1.44 s; the OK closing them comes no sooner.
    const auto& e = tr().entries;
    const auto tcf = std::find_if(e.begin(), e.end(), [](const SimEntry& x) { return x.text.starts_with("<TCF"); });
    ASSERT_NE(tcf, e.end());
    const auto ftm = std::find_if(std::make_reverse_iterator(tcf), e.rend(),
                                  [](const SimEntry& x) { return x.text == "AT+FTM=96"; });
    ASSERT_NE(ftm, e.rend());
    const auto ok = std::find_if(tcf, e.end(), [](const SimEntry& x) { return x.dir == '<'; });
    ASSERT_NE(ok, e.end());
    EXPECT_EQ(ok->text, "OK");
    EXPECT_GE(ok->ms - ftm->ms, 1440u);
    EXPECT_EQ(ok->raw, (std::vector<uint8_t>{'\r', '\n', 'O', 'K', '\r', '\n'}));
}

struct FcsCase {
    const char* name;
    std::vector<std::string> frames;
    int code;
    int mps;  // post-page messages for the first of two pages
};

class FaxSendBadFcs : public FaxSend, public ::testing::WithParamInterface<FcsCase> {};

TEST_P(FaxSendBadFcs, AFrameWithABrokenCheck) {
    notes_.jobs = {{"5551234", makeApf("p.apf", 2), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    cfg.badFcs = GetParam().frames;
    start(cfg);
    run();
    EXPECT_EQ(notes_.finishCode, GetParam().code) << transcript();
    EXPECT_EQ(disp_.triggerCount(), 0);
    const std::string t = transcript();
    std::size_t mps = 0;
    for (std::size_t p = 0; (p = t.find("> frame MPS", p)) != std::string::npos; ++p) ++mps;
    EXPECT_EQ(mps, static_cast<std::size_t>(GetParam().mps)) << t;
}

// A broken CSI or CFR ends the call (the modem's ERROR); a broken confirmation after a page is
// the modem's ERROR in the wait for it, so the post-page message goes again and the call goes on.
INSTANTIATE_TEST_SUITE_P(Frames, FaxSendBadFcs,
                         ::testing::Values(FcsCase{"Csi", {"CSI"}, ecModemBadResponse, 0},
                                           FcsCase{"Cfr", {"CFR"}, ecModemBadResponse, 0},
                                           FcsCase{"McfOnce", {"MCF"}, ecOK, 2},
                                           FcsCase{"McfThrice", {"MCF", "MCF", "MCF"}, ecFatalTimeOut, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaxSendLine, NsfWithStuffedAndLineEndOctetsIsSkipped) {
    notes_.jobs = {{"5551234", makeApf("p.apf", 1), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    // DLE, DLE ETX, CR LF inside the frame: none of them may end it.
    cfg.nsf = {0x00, 0x10, 0x03, 0x0D, 0x0A, 0x10, 0x10, 0x55};
    start(cfg);
    run();
    EXPECT_EQ(notes_.finishCode, 0) << transcript();
    EXPECT_EQ(fGetRemoteID(*rec_), "REMOTE ID           ");
    EXPECT_NE(transcript().find("< frame NSF FF 03 20 00 10 03 0D 0A 10 10 55"), std::string::npos) << transcript();
    EXPECT_TRUE(tr().violations.empty()) << transcript();
}

TEST_F(FaxSendLine, RemoteIdQuotedOrNotInClassesTwo) {
    struct Row {
        const char* list;
        bool quoted;
        int blanks;
    };
    const Row rows[] = {
        {"0,1,2", true, 0}, {"0,1,2", false, 0}, {"0,1,2", true, 4}, {"0,1,2.0", true, 0}, {"0,1,2.0", false, 3}};
    const std::string apf = makeApf("p.apf", 1);
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.list) + (r.quoted ? " quoted " : " bare ") + std::to_string(r.blanks));
        reset();
        notes_.jobs = {{"5551234", apf, ""}};
        SimConfig cfg;
        cfg.fclassList = r.list;
        cfg.csi = "  REMOTE ID";
        cfg.csiQuoted = r.quoted;
        cfg.csiTrailingBlanks = r.blanks;
        start(cfg);
        run();
        EXPECT_EQ(notes_.finishCode, 0) << transcript();
        EXPECT_EQ(fGetRemoteID(*rec_), "REMOTE ID");
    }
}

TEST_F(FaxSendLine, UserInitWithACommandTheModemDoesNotKnow) {
    const std::string apf = makeApf("p.apf", 1);
    for (const bool lenient : {false, true}) {
        SCOPED_TRACE(lenient ? "lenient" : "strict");
        reset();
        notes_.jobs = {{"5551234", apf, ""}};
        SimConfig cfg;
        cfg.fclassList = "0,1,2";
        cfg.lenient = lenient;
        configure = [](TC12Kelvane& r) { fSetModemInit(r, "at&c1m0"); };
        start(cfg);
        run();
        EXPECT_EQ(notes_.finishCode, lenient ? ecOK : ecInitFail) << transcript();
        EXPECT_EQ(count("ATD"), lenient ? 1 : 0);
        EXPECT_EQ(count("AT&C1M0"), 1);
    }
}

}  // namespace
}  // namespace k470::kelvane
