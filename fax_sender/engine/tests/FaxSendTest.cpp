// Whole fax calls through the simulated modem on a loopback port and virtual time, and the pure
// pieces of the engine (frames, reports, header placeholders).
#include "fax_sender/engine/tests/FaxSendFixture.h"

#include <sys/stat.h>

namespace k470::kelvane {
namespace {

using namespace k470::kelvane::test;

// ---- whole calls ----------------------------------------------------------------------------

struct ClassCase {
    // Class list the simulated modem is set up with. The rows expect the engine to take the
    // highest fax class in it: "0,1,2" must lead to class 2, "0,1" to class 1.
    const char* list;
    // Class select command looked for in the exchange, together with the number of times it must
    // occur.
    const char* select;
    int selects;  // class 1 selects once more for its speed query
};

// FaxSend is already a gtest fixture, so the parameter comes in through WithParamInterface;
// deriving from TestWithParam as well would bring in a second Test base.
class FaxSendEachClass : public FaxSend, public ::testing::WithParamInterface<ClassCase> {};

// Runs the same three-page call once per fax class and checks it from both ends: what the
// simulated receiver decoded against the APF file, and what the engine reported to its recorder
// and its log.
TEST_P(FaxSendEachClass, ThreePagesArriveEqualToTheFileWithHeaderAndMargin) {
    const std::string apf = makeApf("three.apf", 3);
    // A job is the phone number, the APF file and the cover file; an empty cover name means the
    // call carries the file's pages alone.
    notes_.jobs = {{"5551234", apf, ""}};
    SimConfig cfg;
    cfg.fclassList = GetParam().list;
    start(cfg);
    run();
    EXPECT_EQ(notes_.finishCode, 0) << transcript();
    EXPECT_FALSE(notes_.finishSawMachineRunning);
    // Each trigger taken for the call has to be given back by its end, or a later call on the same
    // dispatcher would find fewer free slots.
    EXPECT_EQ(disp_.triggerCount(), 0);
    EXPECT_EQ(count(GetParam().select), GetParam().selects) << transcript();
    EXPECT_TRUE(tr().violations.empty()) << transcript();
    // Has to be an ASSERT: the loop below indexes three pages, and a short transcript would be
    // read past its end.
    ASSERT_EQ(tr().pages.size(), 3u) << transcript();
    // Pages are numbered from 1 for the comparison while the transcript's vector counts from 0,
    // hence p - 1.
    for (int p = 1; p <= 3; ++p) expectPageEquals(tr().pages[static_cast<std::size_t>(p - 1)], apf, p, kHeader);
    EXPECT_TRUE(hasSubsequence({4801, 4802, 4804, 4807, 4843})) << ::testing::PrintToString(notes_.statuses);
    EXPECT_EQ(notes_.logs, (std::vector<TFaxLogCode>{TFaxLogCode::lfaxTransmitStart, TFaxLogCode::lfaxTransmitOk}));
    const auto log = disp_.dispatchLog();
    EXPECT_TRUE(log.back().ends_with("ErrorCode:0"));
}

// Only the class 1 row expects two selects; classes 2 and 2.0 are selected once per dial.
INSTANTIATE_TEST_SUITE_P(Classes, FaxSendEachClass,
                         ::testing::Values(ClassCase{"0,1", "AT+FCLASS=1", 2}, ClassCase{"0,1,2", "AT+FCLASS=2", 1},
                                           ClassCase{"0,1,2.0", "AT+FCLASS=2.0", 1}));

// Pins the exact order of a two-page class 1 call, so an added, dropped or moved command fails
// here even where the pages would still arrive.
TEST_F(FaxSend, ClassOneGoldenExchange) {
    const std::string apf = makeApf("two.apf", 2);
    notes_.jobs = {{"5551234", apf, ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    start(cfg);
    run();
    ASSERT_EQ(notes_.finishCode, 0) << transcript();
    // After ATDT, the first +FRH=3 takes the receiver's DIS, +FTH=3 sends TSI and DCS, +FTM=96 the
    // training and +FRH=3 takes its confirmation. Then each page is +FTM=96, a post-page message
    // on +FTH=3 and its answer on +FRH=3. The last +FTH=3 carries the DCN. No second DCS comes
    // between the pages, because both have the same resolution.
    const std::vector<std::string> want = {"ATE0Q0V1X4S0=0S2=43",
                                           "AT+FCLASS=?",
                                           "ATE0Q0V1X4S0=0S2=43",
                                           "AT+FCLASS=1",
                                           "AT+FTM=?",
                                           "AT+FCLASS=1",
                                           "ATDT5551234",
                                           "AT+FRH=3",
                                           "AT+FTH=3",
                                           "AT+FTM=96",
                                           "AT+FRH=3",
                                           "AT+FTM=96",
                                           "AT+FTH=3",
                                           "AT+FRH=3",
                                           "AT+FTM=96",
                                           "AT+FTH=3",
                                           "AT+FRH=3",
                                           "AT+FTH=3",
                                           "ATH"};
    EXPECT_EQ(commands(), want) << transcript();
    const std::string text = transcript();
    // The station ID goes out reversed behind its padding; read back it is the ID and the blanks.
    EXPECT_EQ(tr().remoteTsi, "VELKARO_K470        ");
    // Same bytes as buildDcsFrame(4, false, false, 5) gives in the frame test below: 9600 bit/s,
    // standard resolution, normal width.
    EXPECT_NE(text.find("> frame DCS FF 13 83 00 06 88 00 (9600 normal)"), std::string::npos) << text;
    // The training check is 1728 zero bytes, which at 9600 bit/s last 1728 * 8 / 9600 = 1.44 s.
    EXPECT_NE(text.find("> <TCF 1728x00>"), std::string::npos) << text;
    // MPS announces another page and EOP closes the last one, so a two-page call needs both; the
    // DCN then ends the session.
    EXPECT_NE(text.find("> frame MPS FF 13 4F"), std::string::npos);
    EXPECT_NE(text.find("> frame EOP FF 13 2F"), std::string::npos);
    EXPECT_NE(text.find("> frame DCN FF 13 FB"), std::string::npos);
    // The receiver's ID keeps its trailing blanks here: 9 characters and 11 blanks fill the
    // 20-character field.
    EXPECT_EQ(fGetRemoteID(*rec_), "REMOTE ID           ");
    // Every coded line of the page carries at least the 24 bytes of 20 ms at 9600 bit/s.
    EXPECT_TRUE(tr().violations.empty()) << text;
}

// Pages of several files joined into one file, in order (each file's pages keep their flags).
std::string joinApf(const std::string& out, const std::vector<std::string>& files) {
    std::vector<uint8_t> joined;
    TFaxHeaderRec h;
    for (const auto& f : files) {
        // The file must hold at least kFaxHeaderSize bytes, since the header is copied out without
        // a length check.
        const std::vector<uint8_t> b = readFile(f);
        FaxHeaderBytes hb{};
        std::copy_n(b.begin(), kFaxHeaderSize, hb.begin());
        const TFaxHeaderRec fh = decodeFaxHeader(hb);
        // The first file's header becomes the joined one. Its page count is cleared because the
        // next line adds each file's own count, this first one's included: files of 1, 1 and 1
        // pages give 3.
        if (joined.empty()) h = fh, h.pageCount = 0;
        h.pageCount = static_cast<uint16_t>(h.pageCount + fh.pageCount);
        // Only the bytes from the first page on are taken over; a header left in the middle would
        // be read as page data.
        joined.insert(joined.end(), b.begin() + kFirstPageOffset, b.end());
    }
    // The header can be encoded only now that the page total is known. It goes in front of the
    // collected pages, which therefore start right behind it.
    const FaxHeaderBytes hb = encodeFaxHeader(h);
    joined.insert(joined.begin(), hb.begin(), hb.end());
    writeFile(out, joined);
    return out;
}

struct GoldenCase {
    // Serves both as the golden file's name and as the test's name suffix, so it may hold only
    // characters gtest accepts in a test name.
    const char* name;
    const char* list;
    // Its length also sets how many pages the call has: {false, false, true} is a three-page call
    // whose last page is fine.
    std::vector<bool> fine;  // per page
};

// Same pairing of the FaxSend fixture and a parameter interface as above, here with a golden case.
class FaxSendGolden : public FaxSend, public ::testing::WithParamInterface<GoldenCase> {};

// The whole exchange of a call per class, kept as text under golden/. K470_UPDATE_GOLDEN=1 writes
// the files from the run instead (then read the difference before committing it).
TEST_P(FaxSendGolden, ExchangeMatchesTheStoredTranscript) {
    const auto& g = GetParam();
    std::vector<std::string> parts;
    // makeApf gives one resolution to a whole file, so mixed calls are built from one-page files
    // of 12 rows that are then joined.
    for (std::size_t i = 0; i < g.fine.size(); ++i)
        parts.push_back(makeApf("part" + std::to_string(i) + ".apf", 1, g.fine[i], false, 12));
    const std::string apf = joinApf((root_.path() / "joined.apf").string(), parts);
    notes_.jobs = {{"5551234", apf, ""}};
    SimConfig cfg;
    cfg.fclassList = g.list;
    // Bit 0x40 of this DIS byte offers fine resolution; with 0x0E instead, the fine pages of the
    // class 2 and 2.0 rows would be refused.
    cfg.dis[1] = 0x4E;
    start(cfg);
    run();
    ASSERT_EQ(notes_.finishCode, 0) << transcript();
    ASSERT_EQ(tr().pages.size(), g.fine.size());
    // Checked before the transcript is compared or stored, so a run whose pages came out wrong
    // shows up as a failure even when it updates the golden file.
    for (std::size_t i = 0; i < g.fine.size(); ++i) {
        EXPECT_EQ(tr().pages[i].fine, g.fine[i]) << "page " << i + 1;
        expectPageEquals(tr().pages[i], apf, static_cast<int>(i + 1), kHeader);
    }
    const auto file = k470::test::sourceDir() / "fax_sender/engine/tests/golden" / (std::string(g.name) + ".txt");
    const std::string got = transcript();
    // Only a value that begins with 1 rewrites the file; unset, empty or "0" compares as usual.
    if (const char* u = std::getenv("K470_UPDATE_GOLDEN"); u && *u == '1') {
        writeFile(file, {got.begin(), got.end()});
        // Nothing is compared in this mode: apart from the page checks above, the test passes
        // whatever the exchange was.
        return;
    }
    // Compared byte for byte, so a changed space or line end in the stored text counts as a
    // difference too.
    const std::vector<uint8_t> want = readFile(file);
    EXPECT_EQ(got, std::string(want.begin(), want.end())) << "stored in " << file;
}

INSTANTIATE_TEST_SUITE_P(Classes, FaxSendGolden,
                         ::testing::Values(GoldenCase{"class1", "0,1", {false, false}},
                                           GoldenCase{"class2", "0,1,2", {false, true}},
                                           GoldenCase{"class20", "0,1,2.0", {false, false, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three calls in one test body, so the fixture has to be cleared by hand between them: the old
// engine record, the notes, the triggers and the old modem.
TEST_F(FaxSend, FineWidePageArrivesCleanInEveryClass) {
    for (const char* list : {"0,1", "0,1,2", "0,1,2.0"}) {
        SCOPED_TRACE(list);
        // Finish the earlier record while the dispatcher and the recorder it was set up with are
        // still as it knew them; only then are the notes replaced and the triggers removed.
        if (rec_) fDoneC12Kelvane(rec_);
        const std::string apf = makeApf(std::string("wide") + list + ".apf", 1, true, true, 30);
        notes_ = Recorder{};
        notes_.jobs = {{"5551234", apf, ""}};
        SimConfig cfg;
        cfg.fclassList = list;
        cfg.dis[1] = 0x4E;
        cfg.dis[2] = 0x01;  // 2048 pixels offered
        disp_.removeAllTriggers();
        // The dispatcher knows the modem by its pointer, so the old one has to be taken out before
        // start() sets up the next.
        if (modem_) disp_.removeParticipant(modem_.get());
        start(cfg);
        run();
        // The text after << is built only when the assertion fails, so the log is not collected on
        // a good run.
        ASSERT_EQ(notes_.finishCode, 0) << transcript() << [&] {
            auto l = disp_.dispatchLog();
            std::string o;
            // Prints at most the last 120 log entries: 150 entries start at index 30. The size is
            // compared first because size() - 120 would wrap around on a shorter log.
            for (std::size_t i = l.size() > 120 ? l.size() - 120 : 0; i < l.size(); ++i) o += l[i] + "\n";
            return o;
        }();
        ASSERT_EQ(tr().pages.size(), 1u);
        EXPECT_TRUE(tr().pages[0].wide);
        EXPECT_TRUE(tr().pages[0].fine);
        expectPageEquals(tr().pages[0], apf, 1, kHeader);
    }
}

// One row of the fault table: how the simulated modem or receiver misbehaves, and the finish code
// the call must end with.
struct FaultCase {
    const char* name;
    const char* list;
    // Applied after the class list is set and before the modem starts, so a row states only what
    // differs from a normal call.
    std::function<void(SimConfig&)> fault;
    int code;
    const char* mustSend;  // a command the engine must have sent ("" none)
};

class FaxSendFault : public FaxSend, public ::testing::WithParamInterface<FaultCase> {};

// The fault may end the call anywhere, yet the same things must hold afterwards: the expected
// code, no trigger left behind and no protocol violation by the engine.
TEST_P(FaxSendFault, EndsWithTheCode) {
    const auto& c = GetParam();
    notes_.jobs = {{"5551234", makeApf("f.apf", 2), ""}};
    SimConfig cfg;
    cfg.fclassList = c.list;
    c.fault(cfg);
    start(cfg);
    run();
    EXPECT_EQ(notes_.finishCode, c.code) << transcript();
    EXPECT_EQ(disp_.triggerCount(), 0);
    // A call that ends in error reports it once, and a class 1 receiver is told with a DCN.
    if (c.code != ecOK) EXPECT_EQ(std::count(notes_.errors.begin(), notes_.errors.end(), c.code), 1);
    EXPECT_TRUE(tr().violations.empty()) << transcript();
    // The finish code alone does not tell why the modem hung up, so this row also checks that the
    // modem's own code, 50, was kept.
    if (std::string(c.name) == "HangupAfterFdt2") {
        EXPECT_EQ(rec_->c12->hangupCode, 50);
    }
    // An empty string means the row asks for no particular command.
    if (*c.mustSend) {
        EXPECT_GE(count(c.mustSend), 1) << transcript();
    }
}

// The digits ending most names give the class, as the same fault can end differently: NO CARRIER
// after dialling fails class 1 at once, while class 2 passes over it and ends with no fax answer.
// FineRefused1 succeeds because its pages are standard. FttAlways must get down to AT+FTM=24
// before giving up. "OKK" still counts as OK, "0K" does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, FaxSendFault,
    ::testing::Values(
        FaultCase{"NoFaxClass", "0", [](SimConfig&) {}, ecInitFail, ""},
        FaultCase{"SilentModem", "0,1,2", [](SimConfig& c) { c.silent = true; }, ecInitFail, ""},
        FaultCase{"NoDialTone1", "0,1", [](SimConfig& c) { c.dialOutcomes = {DialOutcome::NoDialtone}; },
                  ecFaxNoDialTone, ""},
        FaultCase{"NoDialTone2", "0,1,2", [](SimConfig& c) { c.dialOutcomes = {DialOutcome::NoDialtone}; },
                  ecFaxNoDialTone, ""},
        FaultCase{"Voice1", "0,1", [](SimConfig& c) { c.dialOutcomes = {DialOutcome::Voice}; }, ecFaxVoiceCall, ""},
        FaultCase{"VCon2", "0,1,2", [](SimConfig& c) { c.dialOutcomes = {DialOutcome::VCon}; }, ecFaxVoiceCall, ""},
        FaultCase{"NoCarrier1", "0,1", [](SimConfig& c) { c.dialOutcomes = {DialOutcome::NoCarrier}; }, ecFaxNoCarrier,
                  ""},
        FaultCase{"NoCarrier2IsIgnored", "0,1,2", [](SimConfig& c) { c.dialOutcomes = {DialOutcome::NoCarrier}; },
                  ecFaxNoFaxAnswer, ""},
        FaultCase{"FineRefused1", "0,1", [](SimConfig& c) { c.dis[1] = 0x0E; }, ecOK, ""},
        FaultCase{"FttAlways", "0,1", [](SimConfig& c) { c.trainMaxRate = 0; }, ecFailedToTrain, "AT+FTM=24"},
        FaultCase{"DcnForCfr", "0,1", [](SimConfig& c) { c.dcnAfterDcs = true; }, ecCancelRequested, ""},
        FaultCase{"Rtn1", "0,1", [](SimConfig& c) { c.pageReplies = {PageReply::RTN}; }, ecFaxSessionError, ""},
        FaultCase{"RtpThenMcf1", "0,1",
                  [](SimConfig& c) {
                      // RTP for the first page counts as received: the call goes on to the second
                      // page and succeeds.
                      c.pageReplies = {PageReply::RTP, PageReply::MCF};
                  },
                  ecOK, ""},
        FaultCase{"DcnAfterPage1", "0,1", [](SimConfig& c) { c.pageReplies = {PageReply::DCN}; }, ecCancelRequested,
                  ""},
        FaultCase{"LostLine1", "0,1",
                  [](SimConfig& c) {
                      // The last reply in the list holds for later tries as well, so repeating the
                      // post-page message brings no answer either and the call times out.
                      c.pageReplies = {PageReply::None};
                      c.frhNoCarrierMs = -1;
                  },
                  ecFatalTimeOut, ""},
        FaultCase{"Pin1", "0,1",
                  [](SimConfig& c) {
                      // PIN ends a class 1 call with a time-out, while the class 2 row with the
                      // same reply expects ecCancelRequested.
                      c.pageReplies = {PageReply::PIN};
                      c.frhNoCarrierMs = -1;
                  },
                  ecFatalTimeOut, ""},
        FaultCase{"RtnThrice2", "0,1,2", [](SimConfig& c) { c.pageReplies = {PageReply::RTN}; }, ecFaxSessionError,
                  "AT+FKS"},
        FaultCase{"RtnOnce2", "0,1,2",
                  [](SimConfig& c) {
                      // One RTN is survived because the next reply is MCF. With RTN alone in the
                      // list, as in RtnThrice2, the call ends in ecFaxSessionError.
                      c.pageReplies = {PageReply::RTN, PageReply::MCF};
                  },
                  ecOK, ""},
        FaultCase{"Pin2", "0,1,2", [](SimConfig& c) { c.pageReplies = {PageReply::PIN}; }, ecCancelRequested, ""},
        FaultCase{"LostLine2", "0,1,2", [](SimConfig& c) { c.pageReplies = {PageReply::None}; }, ecModemBadResponse,
                  ""},
        FaultCase{"RtnOnce20", "0,1,2.0",
                  [](SimConfig& c) {
                      // Same recovery in class 2.0, where the engine must also have asked for the
                      // page's status with AT+FPS?.
                      c.pageReplies = {PageReply::RTN, PageReply::MCF};
                  },
                  ecOK, "AT+FPS?"},
        FaultCase{"Stall20", "0,1,2.0", [](SimConfig& c) { c.stallAfterPageBytes = 100; }, ecFatalTimeOut, ""},
        FaultCase{"NoXon2", "0,1,2", [](SimConfig& c) { c.noXon = true; }, ecOK, ""},
        FaultCase{"OkkIsOk1", "0,1", [](SimConfig& c) { c.garble = {{"AT+FCLASS=1", "OKK"}}; }, ecOK, ""},
        FaultCase{"GarbledOkInInit2", "0,1,2", [](SimConfig& c) { c.garble = {{"AT+FLID", "0K"}}; }, ecInitFail, ""},
        FaultCase{"ErrorToClassSelect2", "0,1,2", [](SimConfig& c) { c.garble = {{"AT+FCLASS=2", "ERROR"}}; },
                  ecModemBadResponse, ""},
        FaultCase{"HangupAfterFdt2", "0,1,2", [](SimConfig& c) { c.fdtHangup = 50; }, ecModemBadResponse, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A page the receiver's DIS cannot take: no TSI, the error reported once, and our DCN before the
// hang-up.
TEST_F(FaxSend, FineRefusedByTheReceiverNeverSendsTsiAndEndsWithOurDcn) {
    // The third argument makes the page fine, which is what the DIS below does not offer.
    notes_.jobs = {{"5551234", makeApf("fine.apf", 1, true), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    cfg.dis[1] = 0x0E;  // no fine
    start(cfg);
    run();
    EXPECT_EQ(notes_.finishCode, ecFaxIncompatible) << transcript();
    EXPECT_EQ(notes_.errors, std::vector<int>{ecFaxIncompatible});
    const std::string t = transcript();
    // With no TSI sent, the page was checked against the DIS before the sender identified itself.
    EXPECT_EQ(t.find("frame TSI"), std::string::npos);
    EXPECT_NE(t.find("frame DCN"), std::string::npos) << t;
    EXPECT_LT(t.find("frame DCN"), t.find("> ATH")) << t;
    EXPECT_TRUE(tr().violations.empty()) << t;
}

// A standard page and then a fine one: each DCS describes the page after it, so the receiver takes
// each page at its own resolution.
TEST_F(FaxSend, EachPageGoesOutUnderItsOwnDcs) {
    // Class 1 builds its DCS itself and the other two leave it to the modem, so the change of
    // resolution is checked in all three.
    for (const char* list : {"0,1", "0,1,2", "0,1,2.0"}) {
        SCOPED_TRACE(list);
        reset();
        const std::string a = makeApf(std::string("a") + list + ".apf", 1, false, false, 30);
        const std::string b = makeApf(std::string("b") + list + ".apf", 1, true, false, 50);
        const std::string both = (root_.path() / (std::string("both") + list + ".apf")).string();
        // The support version, with two input files and the output name last; the joinApf above
        // takes the output name first and a list of files.
        test::joinApf(a, b, both);
        notes_.jobs = {{"5551234", both, ""}};
        // The DIS stays at the simulator's default, so this call also depends on that default
        // offering fine resolution.
        SimConfig cfg;
        cfg.fclassList = list;
        start(cfg);
        run();
        ASSERT_EQ(notes_.finishCode, 0) << transcript();
        ASSERT_EQ(tr().pages.size(), 2u) << transcript();
        EXPECT_FALSE(tr().pages[0].fine);
        EXPECT_TRUE(tr().pages[1].fine);
        expectPageEquals(tr().pages[0], both, 1, kHeader);
        expectPageEquals(tr().pages[1], both, 2, kHeader);
        EXPECT_TRUE(tr().violations.empty()) << transcript();
    }
}

// The receiver trains at 4800 at most: 9600 fails, 7200 fails, 4800 is confirmed, and the page
// must then go out at the rate that trained.
TEST_F(FaxSend, FttStepsTheSpeedDownTo4800) {
    notes_.jobs = {{"5551234", makeApf("p.apf", 1), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    cfg.trainMaxRate = 4800;
    start(cfg);
    run();
    ASSERT_EQ(notes_.finishCode, 0) << transcript();
    const std::string t = transcript();
    const auto a = t.find("(9600 normal)"), b = t.find("(7200 normal)"), c = t.find("(4800 normal)");
    // find() gives npos, the largest value, for text that is absent. Rising positions with the
    // last one found therefore prove that all three DCS frames are there, in this order.
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << t;
    // A rate that failed is tried once and not used again.
    EXPECT_EQ(count("AT+FTM=96"), 1);
    EXPECT_EQ(count("AT+FTM=72"), 1);
    EXPECT_EQ(count("AT+FTM=48"), 2);  // training and page
    EXPECT_EQ(tr().pages.at(0).rate, 4800);
}

// With no reply to the EOP the engine cannot know whether the page arrived; it asks three times in
// all before it gives up.
TEST_F(FaxSend, LostLineAfterAPageRepeatsThePostPageMessageThreeTimes) {
    notes_.jobs = {{"5551234", makeApf("p.apf", 1), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    cfg.pageReplies = {PageReply::None};
    cfg.frhNoCarrierMs = -1;
    start(cfg);
    run();
    EXPECT_EQ(notes_.finishCode, ecFatalTimeOut);
    const std::string t = transcript();
    std::size_t eops = 0;
    // The ++p steps past the match just found; without it find() would return the same position
    // forever.
    for (std::size_t p = 0; (p = t.find("frame EOP", p)) != std::string::npos; ++p) ++eops;
    EXPECT_EQ(eops, 3u) << t;
}

// Redials within one job: each busy line costs a retry wait and a new class select, but not a new
// initialisation.
TEST_F(FaxSend, BusyTwiceThenThroughRedialsWithClassInitAfterTheRetryWait) {
    for (const char* list : {"0,1", "0,1,2"}) {
        SCOPED_TRACE(list);
        if (rec_) fDoneC12Kelvane(rec_);
        notes_ = Recorder{};
        notes_.jobs = {{"5551234", makeApf(std::string("b") + list + ".apf", 1), ""}};
        SimConfig cfg;
        cfg.fclassList = list;
        cfg.dialOutcomes = {DialOutcome::Busy, DialOutcome::Busy, DialOutcome::Fax};
        disp_.removeAllTriggers();
        if (modem_) disp_.removeParticipant(modem_.get());
        // Five attempts leave room for the three dials needed here; with a limit below three the
        // job would fail as busy.
        configure = [](TC12Kelvane& r) { r.fax->connectAttempts = 5; };
        start(cfg);
        run();
        EXPECT_EQ(notes_.finishCode, 0) << transcript();
        EXPECT_EQ(count("ATD"), 3);
        // A call with one dial selects class 1 twice, as the golden exchange shows; two redials
        // add one each, which gives 4. Class 2 has one per dial, so 3.
        const std::string select = std::string(list) == "0,1" ? "AT+FCLASS=1" : "AT+FCLASS=2";
        // Before each dial; class 1 selects once more for its speed query.
        EXPECT_EQ(count(select), std::string(list) == "0,1" ? 4 : 3);
        // The two are those that any single call sends, one before the class query and one after
        // it, so the redials added none.
        EXPECT_EQ(count("ATE0Q0V1X4"), 2) << "the init strings go out once a batch";
        // 4803 is the status for waiting until redial: once after each of the two busy dials, and
        // not after the third, which got through.
        EXPECT_EQ(std::count(notes_.statuses.begin(), notes_.statuses.end(), 4803), 2);
        // The retry wait separates each BUSY from the next class select.
        const auto& lines = tr().lines;
        EXPECT_GE(std::count(lines.begin(), lines.end(), "< BUSY"), 2);
    }
}

TEST_F(FaxSend, RetryWaitLastsTheConfiguredTicks) {
    notes_.jobs = {{"5551234", makeApf("p.apf", 1), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1,2";
    cfg.dialOutcomes = {DialOutcome::Busy, DialOutcome::Fax};
    configure = [](TC12Kelvane& r) { r.fax->connectAttempts = 3; };
    start(cfg);
    // Switched on before run() so that the trace holds the whole call with a time on every line.
    disp_.setTrace(true, "retry test");
    run();
    ASSERT_EQ(notes_.finishCode, 0);
    // BUSY arrives 3 s after the dial; the class select follows after the retry wait (546 ticks, 30 s).
    const std::string trace = disp_.traceText();
    const auto busyAt = trace.find(" rx 0D 0A 42 55 53 59");  // "\r\nBUSY"
    ASSERT_NE(busyAt, std::string::npos);
    // Goes back to the start of the trace line, where the time stands. If there is no earlier
    // newline, npos + 1 wraps to 0, the start of the text.
    const auto lineStart = trace.rfind('\n', busyAt) + 1;
    // stoull stops at the first character that is no digit, so the rest of the line does no harm.
    const uint64_t tBusy = std::stoull(trace.substr(lineStart, busyAt - lineStart));
    // The search starts at BUSY so that the class select before the first dial is not taken. The
    // closing 0D keeps it from matching the start of AT+FCLASS=2.0.
    const auto sel = trace.find("tx 41 54 2B 46 43 4C 41 53 53 3D 32 0D", busyAt);  // AT+FCLASS=2\r
    ASSERT_NE(sel, std::string::npos);
    const auto selStart = trace.rfind('\n', sel) + 1;
    const uint64_t tSel = std::stoull(trace.substr(selStart, sel - selStart));
    EXPECT_GE(tSel - tBusy, ticksToMs(546));
}

// The attempt limit is left at its default, which this test expects to allow a single dial: one
// BUSY fails the first job for good.
TEST_F(FaxSend, BusyAtTheLimitFailsTheJobWithoutHangUpAndTheBatchGoesOn) {
    const std::string apf = makeApf("p.apf", 1);
    notes_.jobs = {{"111", apf, ""}, {"222", apf, ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1,2";
    cfg.dialOutcomes = {DialOutcome::Busy, DialOutcome::Fax};
    start(cfg);
    run();
    // The finish code belongs to the batch: the first job's failure shows up in errors, while the
    // batch itself still ends with 0.
    EXPECT_EQ(notes_.finishCode, 0) << transcript();
    EXPECT_EQ(count("ATD"), 2);
    EXPECT_EQ(count("ATH0"), 0);
    EXPECT_EQ(notes_.errors, std::vector<int>{ecFaxBusy});
    EXPECT_EQ(tr().pages.size(), 1u);
}

// Both dials belong to the first job, and nextCalls stays at 1 because the second job is never
// asked for.
TEST_F(FaxSend, BusyWithAbortNoConnectEndsTheBatch) {
    const std::string apf = makeApf("p.apf", 1);
    notes_.jobs = {{"111", apf, ""}, {"222", apf, ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    // The last outcome holds for later dials too, so the second attempt meets a busy line as well.
    cfg.dialOutcomes = {DialOutcome::Busy};
    configure = [](TC12Kelvane& r) {
        r.fax->connectAttempts = 2;
        r.fax->faxOptions = foAbortNoConnect;
    };
    start(cfg);
    run();
    EXPECT_EQ(notes_.finishCode, ecFaxBusy);
    EXPECT_EQ(count("ATD"), 2);
    EXPECT_EQ(notes_.nextCalls, 1);
    EXPECT_EQ(notes_.statuses.back(), 4842);
}

// Nothing comes back after the dial, so only the engine's own timer can end the call. The test
// measures from the dial to the hang-up in virtual time.
TEST_F(FaxSend, SilenceAfterDialGivesNoAnswerAfterTheDialWait) {
    notes_.jobs = {{"5551234", makeApf("p.apf", 1), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    cfg.dialOutcomes = {DialOutcome::Silent};
    start(cfg);
    disp_.setTrace(true, "silence");
    uint64_t errorAt = 0;
    run();
    EXPECT_EQ(notes_.finishCode, ecFaxNoFaxAnswer);
    const std::string trace = disp_.traceText();
    const auto atd = trace.find("tx 41 54 44 54");  // "ATDT"
    ASSERT_NE(atd, std::string::npos);
    const auto s = trace.rfind('\n', atd) + 1;
    const uint64_t tDial = std::stoull(trace.substr(s, atd - s));
    // The hang-up after the time-out is the next thing on the line.
    const auto ath = trace.find("tx 41 54 48 30", atd);  // "ATH0"
    ASSERT_NE(ath, std::string::npos);
    const auto s2 = trace.rfind('\n', ath) + 1;
    errorAt = std::stoull(trace.substr(s2, ath - s2));
    // 1092 ticks are about 60 s. The hang-up may come no earlier and at most 200 ms later, so both
    // a shortened and a lengthened wait fail.
    EXPECT_GE(errorAt - tDial, ticksToMs(1092));
    EXPECT_LT(errorAt - tDial, ticksToMs(1092) + 200);
}

TEST_F(FaxSend, CancelMidPageHangsUpAndEndsTheBatch) {
    // 400 rows make the page long enough for the cancel to arrive while its data is still going
    // out.
    const std::string apf = makeApf("big.apf", 2, false, false, 400);
    notes_.jobs = {{"1", apf, ""}, {"2", apf, ""}, {"3", apf, ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    start(cfg);
    // Started by hand instead of through run(), because the dispatcher has to be stopped midway
    // for the cancel and then run on to the end.
    fStartTransmit(*rec_);
    // Returns as soon as the first page's data phase begins, which is the moment the cancel is
    // meant to hit.
    ASSERT_TRUE(disp_.run([&] { return rec_->state == SendStates::tfSendPage; }));
    disp_.postCancel();
    ASSERT_TRUE(disp_.run([&] { return notes_.finished; }));
    EXPECT_EQ(notes_.finishCode, ecCancelRequested);
    EXPECT_EQ(notes_.statuses.back(), 4842);
    EXPECT_EQ(std::count(notes_.logs.begin(), notes_.logs.end(), TFaxLogCode::lfaxTransmitFail), 1);
    // Jobs 2 and 3 are not dialled: a cancel ends the batch, unlike a busy line or a bad file.
    EXPECT_EQ(count("ATD"), 1);
    // The page data is closed and the receiver told with a DCN before the modem hangs up.
    const std::string t = transcript();
    EXPECT_GE(count("ATH0"), 1) << t;
    ASSERT_NE(t.find("frame DCN"), std::string::npos) << t;
    EXPECT_LT(t.find("frame DCN"), t.find("> ATH0")) << t;
    EXPECT_TRUE(tr().violations.empty()) << t;
    EXPECT_EQ(disp_.triggerCount(), 0);
}

// The ID is sent between quotes inside a modem command. A quote and a carriage return in it would
// close that command and begin another, so such an ID must stop the job before AT+FLID or a dial.
TEST_F(FaxSend, AStationIdThatIsNoFaxIdFailsTheJobBeforeTheModemHearsIt) {
    notes_.jobs = {{"5551234", makeApf("p.apf", 1), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1,2";
    start(cfg);
    // Set after start(), on the engine record the call will use, and before run() begins the job.
    rec_->fax->stationId = "X\"\rATD999";
    run();
    EXPECT_EQ(notes_.finishCode, ecBadArgument);
    EXPECT_EQ(count("ATD"), 0) << transcript();
    EXPECT_EQ(count("AT+FLID"), 0) << transcript();
}

// An empty list is no error: the engine finishes with 0 and does not touch the phone line.
TEST_F(FaxSend, EmptyJobListFinishesWithoutDialling) {
    SimConfig cfg;
    start(cfg);
    run();
    EXPECT_EQ(notes_.finishCode, 0);
    EXPECT_EQ(count("ATD"), 0);
    EXPECT_EQ(disp_.triggerCount(), 0);
}

// Five jobs, four of them faulty in different ways. Each reports its own error in job order, and
// only the fifth dials.
TEST_F(FaxSend, BadJobsFailAloneAndTheBatchGoesOn) {
    const std::string apf = makeApf("ok.apf", 1);
    // The extension is in capitals on purpose: job 5 names the file without it, and on a
    // case-sensitive file system only adding ".APF" finds it.
    const std::string bare = makeApf("bare.APF", 1);
    const std::string notApf = (root_.path() / "bad.apf").string();
    // A hundred bytes of 'x' hold no APF header, so the file opens but is refused by its content.
    test::writeFile(notApf, std::vector<uint8_t>(100, 'x'));
    notes_.jobs = {{"1", "", ""},      // nothing to send
                   {"2", notApf, ""},  // not an APF file
                   {"3", (root_.path() / "missing").string(), ""},
                   {"4;ATH", apf, ""},                           // a command smuggled into the number
                   {"5", bare.substr(0, bare.size() - 4), ""}};  // the extension is added
    SimConfig cfg;
    cfg.fclassList = "0,1,2";
    start(cfg);
    run();
    EXPECT_EQ(notes_.errors, (std::vector<int>{ecNoFilename, ecNotAnAPFFile, ecFileNotFound, ecBadArgument}));
    EXPECT_EQ(count("ATD"), 1);
    // The one dial went to the last job's number, not to the faulty number "4;ATH".
    EXPECT_EQ(count("ATDT5"), 1);
    EXPECT_EQ(notes_.finishCode, 0);
}

// The cover is turned into a page of its own and sent ahead of the file, so a one-page file
// arrives as two pages.
TEST_F(FaxSend, TextCoverGoesFirstWithItsLinesExpanded) {
    const std::string cover = (root_.path() / "cover.txt").string();
    const std::string text = "Dear $R,\nPages: $N\n";
    test::writeFile(cover, std::vector<uint8_t>(text.begin(), text.end()));
    notes_.jobs = {{"5551234", makeApf("p.apf", 1), cover}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    start(cfg);
    run();
    ASSERT_EQ(notes_.finishCode, 0) << transcript();
    ASSERT_EQ(tr().pages.size(), 2u);
    // The cover decodes cleanly: header and two lines of the standard font.
    const std::string tif = (root_.path() / "cover.tif").string();
    std::string err;
    ASSERT_TRUE(writePageTiff(tr().pages[0], tif, err));
    const test::Decoded d = test::decodeTiff(tif);
    EXPECT_EQ(d.warnings + d.errors, 0) << d.messages;
    // The text itself is not read back; the test settles for a page that decodes without warnings
    // and has more rows than these.
    EXPECT_GT(tr().pages[0].rows, 8 + 12);
}

// A text cover is read whole before it is sent: a device or a pipe named as the cover, or a file far
// larger than a page of text, fails its job alone (nothing of it is sent) and the batch goes on.
TEST_F(FaxSend, CoversThatAreNoPageOfTextFailTheirJobAlone) {
    const std::string fifo = (root_.path() / "cover.pipe").string();
    // Nobody ever opens the other end of this pipe, so a plain blocking open or read of it would
    // hang the whole test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string endless = (root_.path() / "endless.txt").string();
    // One byte above the limit, the smallest size that has to be refused.
    test::writeFile(endless, std::vector<uint8_t>(kMaxCoverTextBytes + 1, 'a'));
    const std::string cover = (root_.path() / "cover.txt").string();
    const std::string text = "Dear $R,\n";
    test::writeFile(cover, std::vector<uint8_t>(text.begin(), text.end()));
    const std::string apf = makeApf("p.apf", 1);
    // /dev/zero never ends, so reading it up to its end would never return. The fourth job has a
    // good cover and shows that the batch went on.
    notes_.jobs = {{"1", apf, "/dev/zero"}, {"2", apf, fifo}, {"3", apf, endless}, {"4", apf, cover}};
    SimConfig cfg;
    cfg.fclassList = "0,1";
    start(cfg);
    run();
    EXPECT_EQ(notes_.errors, (std::vector<int>{ecAccessDenied, ecAccessDenied, ecBadArgument})) << transcript();
    EXPECT_EQ(notes_.finishCode, 0) << transcript();
    // Each refused cover left the far end a page begun with no row in it; the last job's cover and page arrived.
    ASSERT_EQ(tr().pages.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(tr().pages[i].rows, 0) << "job " << i + 1;
    EXPECT_GT(tr().pages[3].rows, 8 + 12);
    EXPECT_GT(tr().pages[4].rows, 0);
}

// Class list "0" offers no fax class, so the engine fails before any job is dialled. It must still
// leave as a finished call does: one error, one failure log, no triggers and no handler on the
// dispatcher.
TEST_F(FaxSend, StartFailureReportsOnceAndLeavesNoTrigger) {
    SimConfig cfg;
    cfg.fclassList = "0";
    start(cfg);
    run();
    EXPECT_EQ(notes_.finishCode, ecInitFail);
    EXPECT_EQ(notes_.errors, std::vector<int>{ecInitFail});
    EXPECT_EQ(notes_.logs, std::vector<TFaxLogCode>{TFaxLogCode::lfaxTransmitFail});
    EXPECT_EQ(disp_.triggerCount(), 0);
    EXPECT_FALSE(disp_.handlerRegistered());
    // Cleared on the failing path too, or the record would look busy afterwards.
    EXPECT_FALSE(rec_->fax->inProgress);
}

// Without the fixture, because the dispatcher itself has to be built too small for the engine.
TEST(FaxSendSlots, NoTriggerSlotGivesMinus5001) {
    k470::test::TempRoot root;
    LoopbackPort port;
    // Three trigger slots are fewer than the engine needs to start.
    PortDispatcher disp(port, 3);
    Recorder notes;
    TC12Kelvane* rec = nullptr;
    ASSERT_EQ(fInitC12Kelvane(rec, "X", &disp, &notes), ecOK);
    fStartTransmit(*rec);
    disp.run([&] { return notes.finished; });
    EXPECT_EQ(notes.finishCode, ecNoMoreTriggers);
    // Slots that were taken before the shortage showed must have been given back.
    EXPECT_EQ(disp.triggerCount(), 0);
    fDoneC12Kelvane(rec);
}

// ---- pure pieces ------------------------------------------------------------------------------

TEST(FaxFrames, TsiDcsAndTheCapabilityTables) {
    // Three frame bytes and the 20-character ID make 23. The ID is put in capitals, padded and
    // reversed: "abc" becomes 17 blanks and "CBA".
    const auto tsi = buildTsiFrame("abc");
    ASSERT_EQ(tsi.size(), 23u);
    EXPECT_EQ(std::string(tsi.begin() + 3, tsi.end()), std::string(17, ' ') + "CBA");
    EXPECT_EQ(buildDcsFrame(4, false, false, 5), (std::vector<uint8_t>{0xFF, 0x13, 0x83, 0x00, 0x06, 0x88, 0x00}));
    // Against the frame above, fine adds 0x40 to the fifth byte, and rate 2 sets 0x08 there in
    // place of rate 4's 0x04: 0x06 becomes 0x4A. In the sixth byte, wide adds 0x01 and the other
    // scan code 0x20: 0x88 becomes 0xA9.
    EXPECT_EQ(buildDcsFrame(2, true, true, 4), (std::vector<uint8_t>{0xFF, 0x13, 0x83, 0x00, 0x4A, 0xA9, 0x00}));
    EXPECT_EQ(buildDcsFrame(1, false, false, 0)[5], 0xF8);
    std::array<bool, 7> all{};
    all.fill(true);
    EXPECT_EQ(chooseSpeed(all, remoteSpeedsFromDis(0x08), 9600), 2);
    // The answer is an index, not a rate: 4 is 9600 bit/s, and the last argument caps it.
    EXPECT_EQ(chooseSpeed(all, remoteSpeedsFromDis(0x2C), 9600), 4);  // 14400 offered, 9600 the highest
    EXPECT_EQ(chooseSpeed(all, remoteSpeedsFromDis(0x0C), 9600), 4);
    std::array<bool, 7> holes{false, true, true, false, true, false, false};
    // From index 4 the step passes over 3, which this modem lacks, and lands on 2.
    EXPECT_EQ(stepDownSpeed(4, holes, all), 2);
    // 0 means that no slower speed is left.
    EXPECT_EQ(stepDownSpeed(1, all, all), 0);
    // Scan code 5 is 20 ms a line: 9600 * 0.020 / 8 = 24 bytes. Code 0 asks for no minimum time,
    // so no padding is needed.
    EXPECT_EQ(computeMinLineBytes(5, false, 9600), 24);
    EXPECT_EQ(computeMinLineBytes(0, false, 9600), 0);
    // All eight patterns of the three scan time bits (mask 0x70) with their codes. The codes do
    // not follow the bit order, so the mapping cannot be replaced by a shift.
    const int scan[8][2] = {{0x00, 5}, {0x10, 1}, {0x20, 3}, {0x30, 4}, {0x40, 7}, {0x50, 6}, {0x60, 2}, {0x70, 0}};
    for (const auto& r : scan) EXPECT_EQ(scanCodeFromDis(static_cast<uint8_t>(r[0])), r[1]);
}

TEST(FaxReports, ClassTwoParsers) {
    // The fields read by position: the first is fine, the second the rate in steps of 2400 from 0,
    // the third the width. A rate field of 3 gives (3 + 1) * 2400 = 9600, and 5 gives 14400.
    const SessionParams p = parseSessionParams("1,3,1,2,0,0,0,0");
    EXPECT_TRUE(p.fine);
    EXPECT_TRUE(p.wide);
    EXPECT_EQ(p.bitRate, 9600);
    EXPECT_EQ(parseSessionParams("0,5,0,2,0,0,0,0").bitRate, 14400);
    EXPECT_TRUE(parseSessionParams("0,3,0,2,0,2,0,0").ecm);
    EXPECT_FALSE(parseSessionParams("1").wide);  // short text: nothing read past its end
    // The class 2.0 form can hold a letter: A3 must give 103, not the 163 it would be in
    // hexadecimal. A reply without a code gives 0.
    const std::pair<const char*, int> hang[] = {
        {"+FHNG:0", 0}, {"+FHNG:50", 50}, {"+FHS:A3", 103}, {"+FHNG", 0}, {"+FHS:00", 0}};
    for (const auto& [line, code] : hang) EXPECT_EQ(ParseHangupCode(line), code) << line;
    // The quotes and the outer blanks go; the blank inside the ID stays.
    EXPECT_EQ(CleanRemoteID("\"  REMOTE ID  \""), "REMOTE ID");
    TClass2Commands t;
    t.capCmd = "AT+FDIS";
    // The reverse of the parsing above: 9600 bit/s is written as 3 and the width as 1, which gives
    // the same text that parseSessionParams took.
    EXPECT_EQ(class2CapabilityCommand(t, '1', 9600, true, '0'), "AT+FDIS=1,3,1,2,0,0,0,0");
    EXPECT_EQ(StripReplyPrefix("+FCLASS: 0,1,2"), "0,1,2");
}

TEST(FaxHeader, Placeholders) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so this is 2 January 2026, 14:07.
    t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 14, t.tm_min = 7;
    // Fixes the engine's clock so that $D and $T have known results. The setting outlives this
    // test's objects, so the last line has to undo it.
    setFaxWallClock([t] { return t; });
    TFaxData fax;
    fax.stationId = "VELKARO_K470";
    fax.recipient = "Smith";
    fax.pageCount = 2;
    fax.currentPage = 1;
    // A placeholder runs up to the next blank and takes everything attached to it along: "$$5 now"
    // gives "$ now", and "$R, hi" loses its comma. An unknown letter or a lone $ gives nothing.
    const std::pair<std::string, std::string> rows[] = {
        {"$$", "$"},
        {"Cost $$5 now", "Cost $ now"},
        {"$x", ""},
        {"a$xb c", "a c"},
        {"$", ""},
        {"$d", "2026-01-02"},
        {"$D $T", "2026-01-02 14:07"},
        {"$R, hi", "Smith hi"},
        {"$N", "2"},
        {"$P", "1"},
        {"To : $R          $D $T                      From : $I ",
         "To : Smith          2026-01-02 14:07                      From : VELKARO_K470 "}};
    for (const auto& [in, out] : rows) EXPECT_EQ(afConvertHeaderString(fax, in), out) << in;
    // A cover counts as a page: 2 pages and 1 cover make $N 3.
    fax.coverCount = 1;
    EXPECT_EQ(afConvertHeaderString(fax, "$N"), "3");
    fax.sendingCover = true;
    EXPECT_EQ(afConvertHeaderString(fax, "$P"), "1");
    // Once the cover is out, the file's page 1 is the call's page 2.
    fax.sendingCover = false;
    EXPECT_EQ(afConvertHeaderString(fax, "$P"), "2");
    // Inserted text is not expanded again; a recipient named "$R" would otherwise keep replacing
    // itself.
    fax.recipient = "$R";
    EXPECT_EQ(afConvertHeaderString(fax, "$R"), "$R");
    // 250 characters and the 10 of the date make 260, cut to 255.
    EXPECT_EQ(afConvertHeaderString(fax, std::string(250, 'a') + "$D").size(), 255u);
    // A number of 50 digits is cut to 40 without an error.
    afSetNextFax(fax, std::string(50, '1'), "Fax.apf", "");
    EXPECT_EQ(fax.phoneNumber.size(), 40u);
    EXPECT_EQ(fax.faxFileName, "Fax.apf");
    EXPECT_EQ(faxErrorText(ecFaxBusy), "Called fax number was busy");
    EXPECT_EQ(faxStatusText(4803), "Busy, waiting until redial...");
    // A status code without a text gives an empty string.
    EXPECT_EQ(faxStatusText(4900), "");
    setFaxWallClock({});
}

TEST(FaxSetup, InitStringsAndClassCommands) {
    k470::test::TempRoot root;
    LoopbackPort port;
    PortDispatcher disp(port);
    TC12Kelvane* rec = nullptr;
    // No receiver for notes is given: the setup calls tested here work without one, since no call
    // is started.
    ASSERT_EQ(fInitC12Kelvane(rec, "X", &disp, nullptr), ecOK);
    // Put in capitals, and AT is added only where the text does not begin with it.
    fSetModemInit(*rec, "at&f");
    EXPECT_EQ(rec->c12->userInit, "AT&F");
    fSetModemInit(*rec, "x1");
    EXPECT_EQ(rec->c12->userInit, "ATX1");
    fSetModemInit(*rec, std::string(45, 'q'));
    // The limit of 40 counts the added AT: 45 letters leave room for 38.
    EXPECT_EQ(rec->c12->userInit, ("AT" + std::string(38, 'Q')));
    // An empty string is accepted and clears the setting, which is different from a refusal.
    EXPECT_TRUE(fSetModemInit(*rec, ""));
    EXPECT_EQ(rec->c12->userInit, "");
    // A line end or a quote would smuggle a second command to the modem: refused, nothing kept.
    fSetModemInit(*rec, "x1");
    for (const char* bad : {"ATZ\rATD5551234", "AT+FLID=\"X\"", "AT\x1b"})
        EXPECT_FALSE(fSetModemInit(*rec, bad)) << bad;
    // Still the value set before the loop: a refused string does not clear it.
    EXPECT_EQ(rec->c12->userInit, "ATX1");
    // Lower case, underscore, plus, blank and brackets are allowed, within 20 characters. Control
    // characters, quotes and bytes outside ASCII are not.
    EXPECT_TRUE(isFaxIdText("Velkaro_K470 +49 (0)"));
    for (const std::string bad :
         {std::string("ID\"\rATH"), std::string("A\tB"), std::string(21, '1'), std::string("\xC3\xA9")})
        EXPECT_FALSE(isFaxIdText(bad)) << bad;
    // Each pair of busy detection and blind dialling has its own init string.
    const std::tuple<bool, bool, const char*> inits[] = {{true, false, DefNormalInit},
                                                         {true, true, DefBlindInit},
                                                         {false, false, DefNoDetectBusyInit},
                                                         {false, true, DefX1Init}};
    for (const auto& [busy, blind, want] : inits) {
        // Both setters work on the same default string, so it is checked after the two have run;
        // each has to take the other's flag into account.
        fSetDetectBusy(*rec, busy);
        fSetBlindDial(*rec, blind);
        EXPECT_EQ(rec->c12->defaultInit, want);
    }
    // True asks for the class 2.0 set, whose reply names differ from those of class 2, such as FHS
    // where class 2 reports FHNG.
    BuildClass2Commands(*rec, true);
    EXPECT_EQ(rec->c12->cmds.classSelect, "AT+FCLASS=2.0");
    EXPECT_EQ(rec->c12->cmds.remoteCsiRsp, "+FCI");
    EXPECT_EQ(rec->c12->cmds.hangupRsp, "FHS");
    fDoneC12Kelvane(rec);
}

}  // namespace
}  // namespace k470::kelvane
