// The machine's own rules that a plain call does not show: a cancel raised while the modem is being
// set up, the hang-up sequence's timeline, the class 1 speed query, the page progress the owner
// reads, and how the page bursts keep the output queue short while status reports go on.
#include "fax_sender/engine/tests/FaxSendFixture.h"

namespace k470::kelvane {
namespace {

using namespace k470::kelvane::test;

TEST_F(FaxSend, CancelDuringSetUpIsKeptUntilTheMachineRuns) {
    notes_.jobs = {{"5551234", makeApf("p.apf", 1), ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1,2";
    bool raised = false;
    notes_.onStatus = [&](TFaxData&, bool first, bool) {
        // The first report comes from the set-up, before detection and init run.
        if (first && !raised) {
            raised = true;
            disp_.postCancel();
        }
    };
    start(cfg);
    run();
    ASSERT_TRUE(raised);
    EXPECT_EQ(notes_.finishCode, ecCancelRequested) << transcript();
    EXPECT_EQ(notes_.errors, std::vector<int>{ecCancelRequested});
    EXPECT_EQ(notes_.statuses.back(), 4842);
    EXPECT_EQ(count("AT+FCLASS=?"), 1) << "the set-up runs to its end";
    EXPECT_EQ(count("ATD"), 0);
    EXPECT_EQ(notes_.nextCalls, 0);
    EXPECT_EQ(disp_.triggerCount(), 0);
}

TEST(FaxHangUp, TimelineWithAndWithoutCarrier) {
    struct Row {
        bool carrier;
        int64_t plusAt;  // ms after the call; -1: no escape
        uint64_t athAt, endAt;
        uint64_t dtrDrops;
    };
    // With carrier: guard, "+++", guard, ATH0 (after the command delay), 1 s; the carrier is still
    // there (nothing answers on this port), so DTR is dropped for half a second.
    const Row rows[] = {{true, 1000, 2100, 4100, 1}, {false, -1, 100, 1100, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.carrier ? "carrier" : "no carrier");
        k470::test::TempRoot root;
        root.clock()->setReadStep(0);
        LoopbackPort port;
        PortDispatcher disp(port);
        TC12Kelvane* rec = nullptr;
        ASSERT_EQ(fInitC12Kelvane(rec, "X", &disp, nullptr), ecOK);
        port.setDtr(true);
        port.farSetCarrier(r.carrier);
        disp.setTrace(true, "hang-up");
        const uint64_t t0 = disp.nowMs();
        HangUp(*rec);
        EXPECT_EQ(disp.nowMs() - t0, r.endAt);
        EXPECT_EQ(port.dtrDrops(), r.dtrDrops);
        EXPECT_TRUE(port.dtr());
        const std::string trace = disp.traceText();
        auto timeOf = [&](const std::string& hexBytes) -> int64_t {
            const auto at = trace.find(" tx " + hexBytes);
            if (at == std::string::npos) return -1;
            const auto s = trace.rfind('\n', at) + 1;
            return static_cast<int64_t>(std::stoull(trace.substr(s, at - s)) - t0);
        };
        EXPECT_EQ(timeOf("2B 2B 2B"), r.plusAt) << trace;
        EXPECT_EQ(timeOf("41 54 48 30 0D"), static_cast<int64_t>(r.athAt)) << trace;
        fDoneC12Kelvane(rec);
    }
}

TEST(FaxSetup, ClassOneSpeedQuery) {
    struct Row {
        const char* fclass;
        const char* mods;
        int index;
        std::array<bool, 7> speeds;
    };
    const Row rows[] = {
        {"0,1", "24,48,72,73,74,96,97,98,121,122,145,146", 6, {false, true, true, true, true, true, true}},
        {"0,1", "24,48,72,96", 4, {false, true, true, true, true, false, false}},
        {"0,1", "24,48,72", 3, {false, true, true, true, false, false, false}},
        {"0,1", "24,48", 2, {false, true, true, false, false, false, false}},
        // No class 1 to select: nothing asked, nothing set.
        {"0,2", "24,48,72,96", 1, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.fclass) + " / " + r.mods);
        k470::test::TempRoot root;
        root.clock()->setReadStep(0);
        LoopbackPort port;
        PortDispatcher disp(port);
        SimConfig cfg;
        cfg.fclassList = r.fclass;
        cfg.modList = r.mods;
        LoopbackModem modem(port, cfg);
        disp.addParticipant(&modem);
        TC12Kelvane* rec = nullptr;
        ASSERT_EQ(fInitC12Kelvane(rec, "X", &disp, nullptr), ecOK);
        QueryClass1Speeds(*rec, true);
        EXPECT_EQ(rec->c12->speedIndex, r.index);
        EXPECT_EQ(rec->c12->localSpeeds, r.speeds);
        EXPECT_FALSE(disp.busy()) << "the event switch is restored";
        EXPECT_EQ(port.inAvailable(), 0u) << "the rest of the reply is flushed";
        fDoneC12Kelvane(rec);
    }
}

TEST(FaxPageInfo, QueuedBytesAreNotCountedAsSent) {
    k470::test::TempRoot root;
    LoopbackPort port;
    PortDispatcher disp(port);
    TC12Kelvane* rec = nullptr;
    ASSERT_EQ(fInitC12Kelvane(rec, "X", &disp, nullptr), ecOK);
    rec->c12->faxHeader.pageCount = 3;
    rec->fax->currentPage = 2;
    rec->fax->bytesSent = 5000;
    rec->fax->pageLength = 9000;
    struct Row {
        std::size_t queued;
        bool cover;
        uint16_t page;
        int32_t sent;
    };
    // One queued byte is a command's tail, not page data; more than was sent clamps at 0.
    const Row rows[] = {
        {0, false, 2, 5000}, {1, false, 2, 5000}, {2, false, 2, 4998}, {6000, false, 2, 0}, {100, true, 0, 4900}};
    for (const auto& r : rows) {
        port.flush(false, true);
        port.write(std::vector<uint8_t>(r.queued, 0));
        rec->fax->sendingCover = r.cover;
        uint16_t pages = 0, page = 0;
        int32_t sent = -1, length = 0;
        fGetPageInfoC12(*rec, pages, page, sent, length);
        EXPECT_EQ(pages, 3);
        EXPECT_EQ(page, r.page) << r.queued;
        EXPECT_EQ(sent, r.sent) << r.queued;
        EXPECT_EQ(length, 9000);
    }
    fDoneC12Kelvane(rec);
}

TEST_F(FaxSend, PageBurstsKeepTheQueueShortAndStatusReportsGoOn) {
    const std::string apf = makeApf("long.apf", 1, false, false, 1500);
    // The longest line record of the page bounds what one block can add to the queue.
    std::size_t longest = 0;
    {
        TApfReader r;
        ASSERT_EQ(r.OpenFaxFile(apf), ecOK);
        TPageHeaderRec ph;
        ASSERT_EQ(r.SeekPage(1, ph), ecOK);
        std::vector<uint8_t> buf(kMaxLineRecord + 8);
        for (bool end = false; !end;) {
            uint16_t n = 0;
            ASSERT_EQ(r.ReadPageLine(buf.data(), n, end), ecOK);
            longest = std::max<std::size_t>(longest, n);
        }
    }
    notes_.jobs = {{"5551234", apf, ""}};
    SimConfig cfg;
    cfg.fclassList = "0,1,2";
    std::vector<uint64_t> during;
    notes_.onStatus = [&](TFaxData&, bool, bool) {
        if (rec_->state == SendStates::tfSendPage) during.push_back(disp_.nowMs());
    };
    start(cfg);
    fStartTransmit(*rec_);
    ASSERT_TRUE(disp_.run([&] { return rec_->state == SendStates::tfSendPage; }));
    const uint64_t pageStart = disp_.nowMs();
    // The header went out in one piece before; measure from when the line has worked it off.
    ASSERT_TRUE(disp_.run([&] { return port_.outUsed() <= rec_->outBufMin; }));
    ASSERT_EQ(rec_->state, SendStates::tfSendPage);
    port_.resetHighWater();
    ASSERT_TRUE(disp_.run([&] { return rec_->state != SendStates::tfSendPage; }));
    const uint64_t pageEnd = disp_.nowMs();
    const std::size_t bound = rec_->outBufMin + 2 * longest + static_cast<std::size_t>(rec_->c12->minLineBytes) + 14;
    EXPECT_LE(port_.highWater(), bound);
    EXPECT_GT(port_.highWater(), rec_->outBufMin / 2) << "the bursts keep the line busy";
    ASSERT_TRUE(disp_.run([&] { return notes_.finished; }));
    EXPECT_EQ(notes_.finishCode, 0) << transcript();

    const uint64_t interval = static_cast<uint64_t>(rec_->fax->statusInterval) * 1000;
    ASSERT_GT(pageEnd - pageStart, 4 * interval) << "the page must outlast a few intervals";
    ASSERT_FALSE(during.empty());
    uint64_t last = pageStart;
    for (const uint64_t t : during) {
        EXPECT_LE(t - last, 2 * interval + 100);
        last = t;
    }
    EXPECT_LE(pageEnd - last, 2 * interval + 100);
}

}  // namespace
}  // namespace k470::kelvane
