// The status window offscreen: it appears with the first report of a real batch, goes with the
// last, and its Cancel button stops the call.
#include "fax_sender/components/TFxFaxLog.h"
#include "fax_sender/components/TFxKelvane.h"
#include "fax_sender/components/qt/QtWindowThread.h"
#include "fax_sender/components/qt/TFxFaxStatusWindow.h"
#include "fax_sender/engine/tests/FaxTestSupport.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TestRoot.h"
#include "simulator/modem/LoopbackModem.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace k470::kelvane {
namespace {

// Runs a whole send against the loopback modem with the component, status model and window linked,
// all on the test's own thread. The order of the members matters: model_ is declared before fax_
// and view_, so it is destroyed after both, and view_'s destructor can still clear its callback
// there.
class StatusWindow : public ::testing::Test {
protected:
    void SetUp() override {
        root_.clock()->setReadStep(0);
        platform::paths::ensureDir(platform::paths::faxDir());
        std::vector<std::vector<uint8_t>> rows(200, std::vector<uint8_t>(kRasterLineSize, 0));
        // Puts one marked byte in each row, at index y, so no two rows are alike. The indexes run
        // to 199, which needs a kRasterLineSize of at least 200.
        for (std::size_t y = 0; y < rows.size(); ++y) rows[y][y % 200] = 0xF0;
        FaxCvtPtr cvt = test::makeLinesConverter({rows});
        apf_ = (platform::paths::faxDir() / "fax.APF").string();
        ASSERT_EQ(acConvertToFile(*cvt, "input", apf_), ecOK);
        fax_.setStatusDisplay(&model_);
        fax_.OnFaxNext = [this](TFxCustomKelvane&, std::string& phone, std::string&, std::string& file) {
            // Two jobs are handed out; a third call leaves phone empty, which makes fwFaxNext
            // return false. The count drops on that call too, from 0 to -1.
            if (jobs_-- > 0) {
                phone = "0123";
                file = apf_;
            }
        };
        fax_.OnFaxFinish = [this](TFxCustomAbstractFax&, int code) { finish_ = code; };
        com_.attach(port_);
        modem_ = std::make_unique<sim::modem::LoopbackModem>(port_, sim::modem::SimConfig{});
        com_.dispatcher()->addParticipant(modem_.get());
    }

    // The dispatcher runs on this (the window) thread here; posted calls go through Qt's queue.
    void runBatch() {
        // This only posts the start, so the batch does not begin until the dispatcher runs below.
        fax_.StartTransmit();
        // A run may return before the finish code has arrived, so it is repeated, for at most 100
        // rounds.
        for (int guard = 0; !finish_ && guard < 100; ++guard) {
            com_.dispatcher()->run([&] {
                QCoreApplication::processEvents();
                return finish_.has_value();
            });
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(finish_.has_value());
    }

    k470::test::TempRoot root_;
    platform::serial::LoopbackPort port_;
    TFxComPort com_;
    QObject anchor_;
    QtWindowThread window_{&anchor_};
    TFxFaxStatus model_;
    TFxKelvane fax_{&com_, window_};
    TFxFaxStatusWindow view_{model_};
    std::unique_ptr<sim::modem::LoopbackModem> modem_;
    std::string apf_;
    int jobs_ = 2;
    // Empty until OnFaxFinish is called; a plain int could not tell that from the finish code 0.
    std::optional<int> finish_;
};

TEST_F(StatusWindow, ShownDuringTheBatchAndHiddenAfter) {
    EXPECT_FALSE(view_.isVisible());
    bool seenVisible = false;
    QString seenStatus;
    fax_.OnFaxStatus = [&](TFxCustomAbstractFax& f, bool, bool) {
        // Visibility and text are caught during the batch, because by its end the window is hidden
        // and the status reads "Finished". A later matching report overwrites the text.
        if (f.FaxProgress() == 4804 && view_.isVisible()) {
            seenVisible = true;
            seenStatus = view_.valueText("status");
        }
    };
    runBatch();
    EXPECT_EQ(*finish_, 0);
    EXPECT_TRUE(seenVisible);
    EXPECT_EQ(seenStatus, "Sending page data");
    EXPECT_EQ(view_.windowTitle(), "Fax Status");
    EXPECT_FALSE(view_.isModal());
    EXPECT_FALSE(view_.isVisible());
    EXPECT_EQ(view_.valueText("status"), "Finished");
}

TEST_F(StatusWindow, CancelButtonStopsTheCall) {
    bool clicked = false;
    fax_.OnFaxStatus = [&](TFxCustomAbstractFax& f, bool, bool) {
        if (!clicked && f.FaxProgress() == 4804) {
            clicked = true;
            // The click is handled inside a status report, but CancelFax only posts its request to
            // the loop, so the batch is not stopped from within its own notice. The flag keeps
            // later reports from clicking again.
            QTest::mouseClick(view_.cancelButton(), Qt::LeftButton);
        }
    };
    runBatch();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(*finish_, ecCancelRequested);
    EXPECT_EQ(jobs_, 1);  // the second job was never fetched
    EXPECT_FALSE(view_.isVisible());
}

TEST(QtWindowThreadTest, ASendFromTheDispatcherThreadRunsOnTheWindowThreadFirst) {
    QObject anchor;
    QtWindowThread window(&anchor);
    std::atomic<bool> returned = false;
    std::thread::id ranOn;
    std::vector<int> order;
    // send blocks this second thread until the test's thread has run the call, so the test must
    // pump events before it joins; joining first would leave both waiting. The vector needs no
    // lock of its own, as the hand-back in send puts the first push before the second.
    std::thread dispatcher([&] {
        window.send([&] {
            ranOn = std::this_thread::get_id();
            order.push_back(1);
        });
        order.push_back(2);  // only after the window thread ran the call
        returned = true;
    });
    while (!returned) QCoreApplication::processEvents();
    dispatcher.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace k470::kelvane
