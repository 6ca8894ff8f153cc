// The main window's send flow as the program runs it: the port's loop on its own thread, the
// engine's notices carried to this (the window) thread by Qt, the line layer's device over the
// simulated modem (on virtual time, so it sits in the loop), and what the modem received written
// beside its configuration.
#include "fax_sender/forms/tests/SentPageCheck.h"
#include "fax_sender/components/qt/QtWindowThread.h"
#include "fax_sender/forms/TFxTapiDevice.h"
#include "fax_sender/forms/TkvMain.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TestRoot.h"
#include "simulator/faxline/SimFaxLine.h"

#include <QCoreApplication>
#include <fstream>
#include <gtest/gtest.h>

namespace k470::kelvane {
namespace {

using test::NoDialogs;

class KvMainThread : public ::testing::Test {
protected:
    void SetUp() override {
        platform::paths::ensureDir(platform::paths::faxDir());
        platform::registry().setString(platform::Hive::CurrentUser, kKelvaneKey, "FaxList", "0123\nSmith\n0456\n\n");
        test::BmpPicture p;
        p.width = 1700;
        p.height = 300;
        p.bpp = 1;
        p.palette = {{0, 0, 0}, {255, 255, 255}};
        p.pixel = [](int x, int y) -> test::Rgb {
            return (x < 4 || y < 4 || (x > 100 + y && x < 160 + y)) ? test::Rgb{0, 0, 0} : test::Rgb{1, 1, 1};
        };
        test::writeFile(platform::paths::faxDir() / "fax.bmp", test::makeBmp(p));
    }

    void writeSimConfig(const std::string& json) { std::ofstream(simDir_ / "sim.json") << json; }

    // Lets Qt deliver what the loop's thread sends until done() holds (a minute of real time at most).
    bool waitFor(const std::function<bool()>& done) {
        const platform::Deadline by(60000, platform::realClock());
        while (!done()) {
            if (by.expired()) return false;
            QCoreApplication::processEvents();
            platform::realClock().sleepMs(1);
        }
        return true;
    }

    std::string history() {
        const auto b = test::readFile(platform::paths::modelDir() / "KVFAX.HIS");
        return {b.begin(), b.end()};
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    k470::test::TempRoot root_;
    std::filesystem::path simDir_ = platform::paths::ensureDir(root_.path() / "sim");
    QObject anchor_;
    QtWindowThread window_{&anchor_};
    NoDialogs ui_;
};

TEST_F(KvMainThread, BatchRunsOnTheLoopThreadAndTheModemKeepsTheConvertedPage) {
    writeSimConfig(R"({"ringMs": 100})");
    sim::modem::SimFaxLine sim((simDir_ / "sim.json").string());
    TFxTapiDevice line(window_, &sim, true, "sim");
    TkvMain main(platform::registry(), ui_, line, window_);
    main.FormShow();
    main.KelvaneClick();
    EXPECT_TRUE(main.FxComPort1.dispatchThreadRunning());
    ASSERT_TRUE(waitFor([&] { return main.closed(); })) << sim.lastTranscript().toText();

    std::vector<std::string> boxes;
    for (const auto& b : root_.messages().boxes()) boxes.push_back(b.text);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Finished: No error"}));
    EXPECT_FALSE(main.FxComPort1.isOpen());
    EXPECT_FALSE(main.FxComPort1.dispatchThreadRunning());
    EXPECT_EQ(sim.calls(), 1);
    EXPECT_TRUE(sim.lastTranscript().violations.empty()) << sim.lastTranscript().toText();
    const std::string h = history();
    EXPECT_EQ(count(h, " started at "), 2);
    EXPECT_EQ(count(h, " finished OK at "), 2);

    // Both pages landed beside the configuration; below the header rows each is the converted page.
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(std::filesystem::exists(simDir_ / ("page-" + std::to_string(n) + ".pbm")));
        ASSERT_NO_FATAL_FAILURE(
            test::expectReceivedIsConverted(simDir_ / ("page-" + std::to_string(n) + ".tif"), main.apfFile()));
    }
    const auto tr = test::readFile(simDir_ / "transcript.txt");
    EXPECT_EQ(count({tr.begin(), tr.end()}, "> ATD"), 2);
    EXPECT_FALSE(std::filesystem::exists(simDir_ / "page-3.tif"));
}

TEST_F(KvMainThread, ExitDuringACallHangsUpFromTheWindowThread) {
    // A long ring, so the exit comes while the modem is still being dialled.
    writeSimConfig(R"({"ringMs": 20000})");
    sim::modem::SimFaxLine sim((simDir_ / "sim.json").string());
    TFxTapiDevice line(window_, &sim, true, "sim");
    TkvMain main(platform::registry(), ui_, line, window_);
    main.FormShow();
    bool exited = false;
    main.FxKelvane1.OnFaxStatus = [&](TFxCustomAbstractFax& f, bool, bool) {
        if (!exited && f.FaxProgress() == 4804) {
            exited = true;
            main.kvExitClick();
        }
    };
    main.KelvaneClick();
    ASSERT_TRUE(waitFor([&] { return main.closed(); })) << sim.lastTranscript().toText();
    EXPECT_TRUE(exited);
    EXPECT_FALSE(main.FxComPort1.isOpen());
    EXPECT_EQ(sim.calls(), 1);
    int dials = 0;
    for (const auto& c : sim.lastTranscript().commands) dials += c.starts_with("ATD");
    EXPECT_EQ(dials, 1);
    // The modem was hung up before the line closed.
    const std::string tr = sim.lastTranscript().toText();
    EXPECT_TRUE(tr.find("DTR drop") != std::string::npos || tr.find("> ATH") != std::string::npos) << tr;
    EXPECT_EQ(count(history(), "(Cancel requested)"), 1);
    EXPECT_TRUE(root_.messages().boxes().empty());
}

TEST_F(KvMainThread, UnreadableModemConfigurationFailsTheOpenAndClearsBusy) {
    writeSimConfig(R"({"ringMs": "soon"})");
    sim::modem::SimFaxLine sim((simDir_ / "sim.json").string());
    TFxTapiDevice line(window_, &sim, true, "sim");
    TkvMain main(platform::registry(), ui_, line, window_);
    main.FormShow();
    main.KelvaneClick();
    EXPECT_FALSE(main.busy());
    EXPECT_FALSE(main.FxComPort1.isOpen());
    const auto boxes = root_.messages().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Simulated fax modem: "), std::string::npos) << boxes[0].text;
    EXPECT_EQ(sim.calls(), 0);
}

}  // namespace
}  // namespace k470::kelvane
