// The fax components over the real engine and the simulated modem on a loopback port and virtual
// time: what the properties put into the records, the port check, the history file, the status
// model and the cancel.
#include "fax_sender/components/TFxFaxLog.h"
#include "fax_sender/components/TFxFaxStatus.h"
#include "fax_sender/components/TFxKelvane.h"
#include "fax_sender/engine/tests/FaxCallRig.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TestRoot.h"
#include "simulator/modem/LoopbackModem.h"

#include <fstream>
#include <gtest/gtest.h>

namespace k470::kelvane {
namespace {

using sim::modem::DialOutcome;
using sim::modem::LoopbackModem;
using sim::modem::SimConfig;

// Returns the file's bytes unchanged as text, so the CR LF line ends of the history can be
// compared exactly.
std::string readText(const std::filesystem::path& p) {
    const auto bytes = test::readFile(p);
    return {bytes.begin(), bytes.end()};
}

// Each test gets one fax component wired to a port, a status window and a log, with callbacks that
// record what it reports. A usual test fills phones_, calls makeApf() and open(), then runBatch(),
// and afterwards reads finish_, logs_, visible_, the modem's transcript and the history file.
class FaxComponents : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock must be pinned before a record is written: the expected history texts hold the
        // fixed time 2026-12-17 09:05.
        test::pinFaxTime(root_);
        platform::paths::ensureDir(platform::paths::modelDir());
        fax_.setStatusDisplay(&status_);
        fax_.setFaxLog(&log_);
        log_.FaxHistoryName = "KVFAX.HIS";
        fax_.setStationID("Velkaro_K470");
        fax_.setHeaderLine("To : $R $I");
        // Hands out one phone per call and moves next_ on, so next_ tells how many jobs were
        // taken. Once the list is used up, phone is left as it came in, which is how the tests end
        // a batch.
        fax_.OnFaxNext = [this](TFxCustomKelvane& k, std::string& phone, std::string& cover, std::string& file) {
            cover.clear();
            if (next_ >= phones_.size()) return;
            phone = phones_[next_++];
            file = apf_;
            k.setHeaderRecipient("R" + phone);
        };
        fax_.OnFaxLog = [this](TFxCustomAbstractFax&, TFaxLogCode c) { logs_.push_back(c); };
        fax_.OnFaxFinish = [this](TFxCustomAbstractFax&, int code) { finish_ = code; };
        // Keeps only changes of visibility: a window that shows and later hides leaves {true,
        // false}, however many updates came between.
        status_.onChanged = [this] {
            if (visible_.empty() || visible_.back() != status_.Visible) visible_.push_back(status_.Visible);
        };
    }
    // The wall clock is set through a free function and is not held by the fixture, so it is reset
    // here lest the pinned time reach a later test.
    void TearDown() override { setFaxWallClock({}); }

    void makeApf() {
        // One page of 30 rows, each with a single non-zero byte that moves one place along per
        // row: row 0 marks byte 0, row 29 marks byte 29.
        std::vector<std::vector<uint8_t>> rows(30, std::vector<uint8_t>(kRasterLineSize, 0));
        for (std::size_t y = 0; y < rows.size(); ++y) rows[y][y % 200] = 0xF0;
        FaxCvtPtr cvt = test::makeLinesConverter({rows});
        apf_ = (platform::paths::faxDir() / "fax.APF").string();
        platform::paths::ensureDir(platform::paths::faxDir());
        // A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(acConvertToFile(*cvt, "input", apf_), ecOK);
    }

    // The modem is built on the attached port and then joins the dispatcher that runBatch() runs.
    // The dispatcher is given a raw pointer, so an earlier modem must be removed from it before
    // modem_ is replaced.
    void open(SimConfig cfg) {
        com_.attach(port_);
        modem_ = std::make_unique<LoopbackModem>(port_, std::move(cfg));
        com_.dispatcher()->addParticipant(modem_.get());
    }

    // Runs the batch on this thread until the posted finish has reached the window.
    void runBatch() {
        fax_.StartTransmit();
        // OnFaxFinish sets finish_ from a posted call, so the loop alternates between running the
        // dispatcher until something is posted and delivering it. finish_ must be empty on entry,
        // or the loop is skipped.
        while (!finish_) {
            ASSERT_TRUE(com_.dispatcher()->run([&] { return window_.hasPosted(); })) << transcript();
            window_.runPosted();
        }
    }

    std::string transcript() { return modem_ ? modem_->modem().transcript().toText() : std::string(); }
    std::string history() { return readText(platform::paths::modelDir() / "KVFAX.HIS"); }

    k470::test::TempRoot root_;
    platform::serial::LoopbackPort port_;
    TFxComPort com_;
    SameThreadWindow window_;
    TFxFaxStatus status_;
    TFxFaxLog log_;
    // Takes the address of com_ and a reference to the window, so both are declared earlier and
    // destroyed later.
    TFxKelvane fax_{&com_, window_};
    std::unique_ptr<LoopbackModem> modem_;
    std::vector<std::string> phones_;
    std::size_t next_ = 0;
    std::string apf_;
    std::vector<TFaxLogCode> logs_;
    std::vector<bool> visible_;
    // Empty means no finish yet; 0 cannot serve for that because it is the code of a successful
    // batch.
    std::optional<int> finish_;
};

TEST_F(FaxComponents, ConstructionGivesThePortAndRecordTheirDefaults) {
    EXPECT_EQ(com_.Baud, 19200u);
    EXPECT_EQ(com_.DataBits, 8);
    EXPECT_EQ(com_.StopBits, 1);
    EXPECT_EQ(com_.InSize, 8192u);
    EXPECT_EQ(com_.OutSize, 8192u);
    EXPECT_EQ(com_.HWFlowOptions, hwfUseRTS | hwfRequireCTS);
    auto& rec = fax_.record();
    // The tick values in this test fit about 18.2065 ticks a second, so 1092 is 60 seconds.
    EXPECT_EQ(rec.c12->dialWait, 1092);
    EXPECT_EQ(rec.fax->retryWait, 1092);
    EXPECT_EQ(rec.fax->connectAttempts, 3);
    EXPECT_EQ(rec.fax->faxOptions, 0u);
    EXPECT_EQ(rec.c12->defaultInit, DefNormalInit);
    EXPECT_TRUE(rec.c12->toneDial);
    EXPECT_EQ(rec.maxBlocks, 50);
    EXPECT_EQ(rec.outBufMin, 1000);
    EXPECT_TRUE(rec.safeMode);

    fax_.setBlindDial(true);
    EXPECT_EQ(rec.c12->defaultInit, DefBlindInit);
    // An ID of 25 characters keeps its first 20; the dial prefix below is cut in the same way,
    // from 50 to 40.
    fax_.setStationID("1234567890123456789012345");
    EXPECT_EQ(rec.fax->stationId, "12345678901234567890");
    fax_.setDialPrefix(std::string(50, '9'));
    EXPECT_EQ(rec.c12->dialPrefix.size(), 40u);
    fax_.setAbortNoConnect(true);
    fax_.setSoftwareFlow(true);
    // The options are independent bits, so clearing one below must leave the other set.
    EXPECT_EQ(rec.fax->faxOptions, foAbortNoConnect | foSoftwareFlow);
    fax_.setAbortNoConnect(false);
    EXPECT_EQ(rec.fax->faxOptions, foSoftwareFlow);
    // The attempts are a 16-bit value; seconds become ticks without overflowing on the way.
    fax_.setDialAttempts(static_cast<uint16_t>(70000));
    // The cast keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(rec.fax->connectAttempts, 4464);
    fax_.setDialRetryWait(2'000'000);
    // At about 18.2065 ticks a second this is 36,413,043 and a fraction, which is dropped. Reading
    // back rounds down again, so the getter answers one second less than was set.
    EXPECT_EQ(rec.fax->retryWait, 36'413'043);
    EXPECT_EQ(fax_.DialRetryWait(), 1'999'999);
    fax_.setFaxClass(TFaxClass::fcClass2);
    EXPECT_EQ(rec.fax->faxClass, ClassType::ctClass2);
}

TEST_F(FaxComponents, PortCheckRefusesAndNothingStarts) {
    // The order matters: "closed" relies on no earlier case having opened the port, and only the
    // last case calls open().
    struct Case {
        const char* name;
        std::function<void()> setUp;
        int code;
        const char* text;
    } cases[] = {
        {"no port", [&] { fax_.setComPort(nullptr); }, -1005, "ComPort component not assigned"},
        {"closed", [] {}, -2007, "ie_NOpen - device not open"},
        {"small buffer",
         [&] {
             open({});
             // Half the default of 8192, with which the batches of the other tests start.
             com_.OutSize = 4096;
         },
         -3006, "Output buffer too small for block"},
    };
    phones_ = {"5551234"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        // The refusal comes as an exception straight out of StartTransmit(), so the dispatcher
        // need not run.
        try {
            fax_.StartTransmit();
            ADD_FAILURE() << "no exception";
        } catch (const EFaxError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_FALSE(fax_.record().fax->inProgress);
        // Puts the port back after the first case took it away, so that the next case fails for
        // its own reason.
        fax_.setComPort(&com_);
    }
    // phones_ holds a number, so next_ would be 1 had a job been asked for.
    EXPECT_EQ(next_, 0u);
    EXPECT_TRUE(logs_.empty());
    EXPECT_FALSE(std::filesystem::exists(platform::paths::modelDir() / "KVFAX.HIS"));
}

TEST_F(FaxComponents, TwoJobsReachTheModemAndTheHistory) {
    makeApf();
    phones_ = {"0123", "0456"};
    open({});
    runBatch();
    EXPECT_EQ(*finish_, 0) << transcript();
    const auto& tr = modem_->modem().transcript();
    // makeApf() writes a single page, so two jobs give two pages.
    ASSERT_EQ(tr.pages.size(), 2u) << transcript();
    EXPECT_EQ(std::count(tr.commands.begin(), tr.commands.end(), "ATDT0123"), 1);
    EXPECT_EQ(std::count(tr.commands.begin(), tr.commands.end(), "ATDT0456"), 1);
    EXPECT_EQ(tr.commands.front(), DefNormalInit);
    EXPECT_EQ(logs_, (std::vector<TFaxLogCode>{TFaxLogCode::lfaxTransmitStart, TFaxLogCode::lfaxTransmitOk,
                                               TFaxLogCode::lfaxTransmitStart, TFaxLogCode::lfaxTransmitOk}));
    const std::string t = "2026-12-17 09:05";
    // Only the first nine characters of the remote ID are fixed here. The whole text is taken from
    // the component, so the history must show the same ID that the component reports.
    const std::string remote = fax_.RemoteID();
    EXPECT_EQ(remote.substr(0, 9), "REMOTE ID");
    EXPECT_EQ(history(), "Transmit " + apf_ + " to 0123 started at " + t + "\r\n" + "Transmit to " + remote +
                             " finished OK at " + t + " (0)\r\n\r\n" + "Transmit " + apf_ + " to 0456 started at " + t +
                             "\r\n" + "Transmit to " + remote + " finished OK at " + t + " (0)\r\n\r\n");
    // The window showed at the first report and went away at the last.
    EXPECT_EQ(visible_, (std::vector<bool>{true, false}));
    EXPECT_FALSE(status_.Visible);
    EXPECT_EQ(status_.values().status, "Finished");
    // The fax file name of the common data is cleared once the owner has heard the finish.
    EXPECT_TRUE(fax_.record().fax->faxFileName.empty());
}

// The owner's header and cover fonts are what the engine draws with: a header font too tall for
// the line ends the call before the page, and both fonts are the ones the owner chose.
TEST_F(FaxComponents, EnhancedTextFontsReachTheEngine) {
    makeApf();
    phones_ = {"0123"};
    open({});
    fax_.setEnhTextEnabled(true);
    // Sizes are given as negative heights and must arrive as positive pixel sizes: -400 becomes
    // 400, -17 becomes 17.
    fax_.EnhHeaderFont = {"DejaVu Serif", -400};
    fax_.EnhFont = {"DejaVu Sans Mono", -17};
    runBatch();
    EXPECT_EQ(*finish_, ecEnhFontTooBig) << transcript();
    EXPECT_TRUE(modem_->modem().transcript().pages.empty());
    const auto& c12 = *fax_.record().c12;
    ASSERT_TRUE(c12.headerFont && c12.coverFont);
    EXPECT_EQ(c12.headerFont->family(), "DejaVu Serif");
    EXPECT_EQ(c12.headerFont->pixelSize(), 400);
    EXPECT_EQ(c12.coverFont->family(), "DejaVu Sans Mono");
    EXPECT_EQ(c12.coverFont->pixelSize(), 17);
}

TEST_F(FaxComponents, FailedJobsWriteTheClassDependentRecord) {
    struct Case {
        // With fcDetect the class follows from what the modem offers: "0,1" gives a record that
        // ends after the reason, "0,2" one with " (0)" added.
        const char* list;
        std::string tail;  // after the time text
    } cases[] = {
        {"0,1", "\r\n  (Called fax number was busy)\r\n\r\n"},
        {"0,2", "\r\n  (Called fax number was busy) (0)\r\n\r\n"},
    };
    makeApf();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // Records are appended to the file, so the one from the previous case must go before the
        // whole text is compared.
        std::filesystem::remove(platform::paths::modelDir() / "KVFAX.HIS");
        next_ = 0;
        finish_.reset();
        phones_ = {"0123"};
        fax_.setFaxClass(TFaxClass::fcDetect);
        // With a single attempt the busy line ends the batch instead of leading to a redial.
        fax_.setDialAttempts(1);
        SimConfig cfg;
        cfg.fclassList = c.list;
        cfg.dialOutcomes = {DialOutcome::Busy};
        // The dispatcher must let go of the old modem before open() replaces modem_ and so
        // destroys it.
        if (modem_) com_.dispatcher()->removeParticipant(modem_.get());
        com_.close();
        port_ = platform::serial::LoopbackPort();
        open(cfg);
        runBatch();
        EXPECT_EQ(*finish_, ecFaxBusy) << transcript();
        EXPECT_EQ(history(), "Transmit " + apf_ + " to 0123 started at 2026-12-17 09:05\r\n" +
                                 "Transmit failed at 2026-12-17 09:05" + c.tail);
    }
}

TEST_F(FaxComponents, HistoryOffOrUnwritableLosesOnlyTheRecord) {
    makeApf();
    phones_ = {"0123"};
    // With an empty name no history is written, and the batch itself still ends with 0.
    log_.FaxHistoryName = "";
    open({});
    runBatch();
    EXPECT_EQ(*finish_, 0);
    EXPECT_FALSE(std::filesystem::exists(platform::paths::modelDir() / "KVFAX.HIS"));

    // The folder does not exist: UpdateLog() must neither throw nor create it.
    log_.FaxHistoryName = (root_.path() / "no" / "such" / "folder" / "KVFAX.HIS").string();
    EXPECT_NO_THROW(log_.UpdateLog(TFaxLogCode::lfaxTransmitStart));
    EXPECT_FALSE(std::filesystem::exists(log_.FaxHistoryName));
}

// A modem that never answers fails the batch before any job: the history still gets its line.
TEST_F(FaxComponents, ABatchThatFailsBeforeDiallingLeavesItsHistoryLine) {
    makeApf();
    phones_ = {"0123"};
    SimConfig cfg;
    cfg.silent = true;
    open(cfg);
    runBatch();
    EXPECT_EQ(*finish_, ecInitFail);
    // No job was begun, so the failure record stands alone, without a "started at" line before it.
    EXPECT_EQ(history(), "Transmit failed at 2026-12-17 09:05\r\n  (" + faxErrorText(ecInitFail) + ")\r\n\r\n");
}

// The history stays near its cap: a record that would pass it drops the older half, cut at a
// record's start, and goes in after the rest.
TEST_F(FaxComponents, HistoryIsCutToItsNewerHalfAtTheCap) {
    const auto file = platform::paths::modelDir() / "KVFAX.HIS";
    std::string old;
    // Fills the text until it reaches the cap, so that one more record has to pass it.
    for (int i = 0; old.size() < TFxFaxLog::kHistoryCap; ++i)
        old += "Transmit to REMOTE " + std::to_string(i) + " finished OK at 2026-12-16 10:00 (0)\r\n\r\n";
    { std::ofstream(file, std::ios::binary) << old; }
    fax_.setStationID("ID");
    log_.UpdateLog(TFaxLogCode::lfaxTransmitFail);
    const std::string now = history();
    // At most half the cap is kept; the extra 200 bytes leave room for the new record.
    EXPECT_LE(now.size(), TFxFaxLog::kHistoryCap / 2 + 200);
    EXPECT_TRUE(now.starts_with("Transmit to REMOTE ")) << now.substr(0, 80);
    // No batch has run in this test, so the error code is still 0 and the reason reads "No error".
    EXPECT_TRUE(now.ends_with("Transmit failed at 2026-12-17 09:05\r\n  (" + faxErrorText(0) + ")\r\n\r\n"));
    // What stands before the new record must be an unbroken end of the old text, so records were
    // dropped from the front only.
    EXPECT_TRUE(old.ends_with(now.substr(0, now.find("Transmit failed at 2026-12-17"))));
    // Below the cap nothing is cut.
    log_.UpdateLog(TFaxLogCode::lfaxTransmitFail);
    EXPECT_TRUE(history().starts_with(now));
}

TEST_F(FaxComponents, EmptyPhoneEndsTheBatchWithoutDialling) {
    makeApf();
    open({});
    runBatch();
    // phones_ is empty, so the first request brings no number; a batch without jobs counts as a
    // success.
    EXPECT_EQ(*finish_, 0);
    // Other commands may have reached the modem; only those that dial, which start with ATD, are
    // ruled out.
    for (const auto& cmd : modem_->modem().transcript().commands) EXPECT_FALSE(cmd.starts_with("ATD")) << cmd;
    EXPECT_TRUE(logs_.empty());
    EXPECT_EQ(next_, 0u);
}

TEST_F(FaxComponents, CancelOutsideABatchDoesNothingAndDuringACallEndsIt) {
    // No batch is running, so this must leave nothing behind: the batch below still has to start
    // and reach its page.
    fax_.CancelFax();
    makeApf();
    phones_ = {"0123", "0456"};
    bool cancelled = false;
    fax_.OnFaxStatus = [&](TFxCustomAbstractFax& f, bool, bool) {
        // 4804 is fsSendingPage, so the cancel falls within the page data. The flag keeps it to
        // one click even if that status is reported again.
        if (!cancelled && f.FaxProgress() == 4804) {
            cancelled = true;
            // The cancel goes through the status window, which the fixture linked with
            // setStatusDisplay(), and not through CancelFax() directly.
            status_.cancelClicked();
        }
    };
    open({});
    runBatch();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(*finish_, ecCancelRequested) << transcript();
    EXPECT_EQ(logs_, (std::vector<TFaxLogCode>{TFaxLogCode::lfaxTransmitStart, TFaxLogCode::lfaxTransmitFail}));
    EXPECT_EQ(next_, 1u);  // the second job was never asked for
    EXPECT_FALSE(status_.Visible);
    EXPECT_FALSE(modem_->modem().dcd()) << transcript();
}

TEST_F(FaxComponents, ComponentCodesHaveTheirTexts) {
    // faxErrorText() has no entry for this code or the next and would answer "I/O error 1009"
    // here, so ErrorMsg() must know them itself and still give the engine's text for engine codes.
    EXPECT_EQ(ErrorMsg(-1009), "Component not compatible with WinSock");
    EXPECT_EQ(ErrorMsg(-1006), "Internal error creating window class");
    EXPECT_EQ(ErrorMsg(ecFaxBusy), "Called fax number was busy");
}

}  // namespace
}  // namespace k470::kelvane
