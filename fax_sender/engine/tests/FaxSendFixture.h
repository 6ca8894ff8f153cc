#pragma once
// The fixture of the whole-call engine tests: the engine on a loopback port with the simulated
// modem on virtual time, an owner that records every notice, APF files made from test rows, and
// the check that a received page equals 8 blank rows + the header + the file's page.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "fax_sender/engine/tests/FaxCallRig.h"
#include "fax_sender/engine/text/TextRasterizer.h"
#include "platform/testsupport/TestRoot.h"
#include "simulator/modem/LoopbackModem.h"
#include "simulator/modem/SimPages.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace k470::kelvane::test {

using namespace k470::sim::modem;
using platform::serial::LoopbackPort;
using platform::serial::PortDispatcher;
using platform::serial::ticksToMs;

struct Job {
    std::string phone, fax, cover;
};

struct Recorder : IFaxNotices {
    std::vector<Job> jobs;
    std::size_t next = 0;
    int nextCalls = 0;
    std::vector<int> statuses, errors;
    std::vector<TFaxLogCode> logs;
    bool finished = false;
    int finishCode = 1;
    bool finishSawMachineRunning = false;
    TC12Kelvane* rec = nullptr;

    bool nextFax(TFaxData& fax) override {
        ++nextCalls;
        if (next >= jobs.size()) return false;
        afSetNextFax(fax, jobs[next].phone, jobs[next].fax, jobs[next].cover);
        ++next;
        return true;
    }
    // Called on every status notice, merged or not.
    std::function<void(TFaxData&, bool first, bool last)> onStatus;

    void status(TFaxData& fax, bool first, bool last) override {
        if (onStatus) onStatus(fax, first, last);
        if (statuses.empty() || statuses.back() != fax.statusCode) statuses.push_back(fax.statusCode);
    }
    void log(TFaxData&, TFaxLogCode c) override { logs.push_back(c); }
    void error(TFaxData&, int code) override { errors.push_back(code); }
    void finish(TFaxData&, int code) override {
        finished = true;
        finishCode = code;
        finishSawMachineRunning = rec && rec->inMachine;
    }
};

// One raster row per vector entry: 1728 or 2048 pixels, a diagonal bar and a frame so that every
// row differs.
inline std::vector<std::vector<uint8_t>> testRows(int count, int width, int seed) {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < count; ++y) {
        std::vector<uint8_t> r(kRasterLineSize, 0);
        auto set = [&](int x) { r[static_cast<std::size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
        set(0);
        set(width - 1);
        for (int x = (y * 7 + seed * 31) % (width - 64); x < (y * 7 + seed * 31) % (width - 64) + 40; ++x) set(x);
        rows.push_back(r);
    }
    return rows;
}

class FaxSend : public ::testing::Test {
protected:
    void SetUp() override { test::pinFaxTime(root_); }
    void TearDown() override {
        if (rec_) fDoneC12Kelvane(rec_);
        setFaxWallClock({});
    }

    std::string makeApf(const std::string& name, int pages, bool fine = false, bool wide = false, int rows = 40) {
        std::vector<std::vector<std::vector<uint8_t>>> content;
        for (int p = 0; p < pages; ++p) content.push_back(testRows(rows, wide ? 2048 : 1728, p + 1));
        FaxCvtPtr cvt = test::makeLinesConverter(std::move(content));
        acSetResolutionMode(*cvt, fine);
        acSetResolutionWidth(*cvt, wide ? 2 : 1);
        acSetStationID(*cvt, "VELKARO_K470");
        const std::string path = (root_.path() / name).string();
        EXPECT_EQ(acConvertToFile(*cvt, "input", path), ecOK);
        return path;
    }

    // Sets up the engine on a loopback port with the simulated modem; call before run().
    void start(SimConfig cfg, ClassType cls = ClassType::ctDetect) {
        modem_ = std::make_unique<LoopbackModem>(port_, std::move(cfg));
        disp_.addParticipant(modem_.get());
        disp_.setLogging(true);
        ASSERT_EQ(fInitC12Kelvane(rec_, "VELKARO_K470", &disp_, &notes_), ecOK);
        notes_.rec = rec_;
        rec_->fax->faxClass = cls;
        rec_->headerLine = "To : $R          $D $T                      From : $I ";
        rec_->fax->recipient = "Smith";
        configure(*rec_);
    }
    std::function<void(TC12Kelvane&)> configure = [](TC12Kelvane&) {};

    // Drops the engine and the modem of the last call, for a test that makes several.
    void reset() {
        if (rec_) fDoneC12Kelvane(rec_);
        notes_ = Recorder{};
        disp_.removeAllTriggers();
        if (modem_) disp_.removeParticipant(modem_.get());
    }

    void run() {
        startMs_ = disp_.nowMs();
        fStartTransmit(*rec_);
        ASSERT_TRUE(disp_.run([&] { return notes_.finished; })) << transcript();
        // Whatever comes after the finish (a late reply) must not wake the machine.
        disp_.delayMs(5000);
        disp_.run([] { return true; });
    }

    std::string transcript() { return modem_->modem().transcript().toText(); }
    const SimTranscript& tr() { return modem_->modem().transcript(); }
    std::vector<std::string> commands() { return tr().commands; }
    int count(const std::string& prefix) {
        const auto c = commands();
        return static_cast<int>(
            std::count_if(c.begin(), c.end(), [&](const std::string& s) { return s.starts_with(prefix); }));
    }
    bool hasSubsequence(std::vector<int> want) {
        std::size_t i = 0;
        for (const int s : notes_.statuses)
            if (i < want.size() && s == want[i]) ++i;
        return i == want.size();
    }

    // The rows a receiver must see for a page: 8 blank rows, the header, then the APF page.
    void expectPageEquals(const SimPage& page, const std::string& apf, int apfPage, const std::string& header) {
        test::expectPageEquals(page, root_.path() / ("rx" + std::to_string(page.number) + ".tif"), apf, apfPage,
                               header);
    }

    k470::test::TempRoot root_;
    LoopbackPort port_;
    PortDispatcher disp_{port_};
    std::unique_ptr<LoopbackModem> modem_;
    Recorder notes_;
    TC12Kelvane* rec_ = nullptr;
    uint64_t startMs_ = 0;
};

inline const char* const kHeader = "To : Smith          2026-12-17 09:05                      From : VELKARO_K470 ";

}  // namespace k470::kelvane::test
