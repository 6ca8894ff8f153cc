/*
 * Checks the engine's smaller parts one at a time: a job's defaults, lookup tables and task
 * frames, the driver status texts, message boxes and the progress labels. The job tests work on a
 * bare CScanJob, while the driver error and progress tests use the EngineFixture, setting flags on
 * its fake host and state and then reading what the host, view or message sink recorded. Those
 * records accumulate within a test, so later expectations include earlier calls.
 */
#include <gtest/gtest.h>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/CScanJob.h"
#include "twain_source/engine/DriverStatus.h"
#include "twain_source/engine/EngineStrings.h"
#include "twain_source/engine/tests/EngineFixture.h"

namespace k470::ds::test {
namespace {

TEST(ScanJob, FreshJobHasTheDefaultsAndIdentityTables) {
    CScanJob job;
    EXPECT_EQ(job.GetMode(), 2);
    EXPECT_EQ(job.GetBitsPerPixel(), 8);
    EXPECT_EQ(job.GetXResolution(), 75);
    EXPECT_EQ(job.GetYResolution(), 75);
    EXPECT_FLOAT_EQ(job.GetRight(), 8.5f);
    EXPECT_FLOAT_EQ(job.GetBottom(), 11.69f);
    EXPECT_EQ(job.GetExtra3(), 128);
    for (int t = 0; t < kMaxTasks; ++t) {
        for (const CLookupTable* table :
             {job.GetRedTable(t), job.GetGreenTable(t), job.GetBlueTable(t), job.GetMasterTable(t)}) {
            ASSERT_EQ(table->GetDepth(), 8);
            // Identity means entry i holds i, so a fresh job's tables leave samples unchanged for
            // each task and channel.
            for (int i = 0; i < 256; ++i) ASSERT_EQ(table->Data8()[i], i);
        }
    }
}

TEST(ScanJob, SettingATableCopiesItAtItsDepth) {
    CScanJob job;
    CLookupTable wide(16);
    // The XOR changes each entry, so this table cannot be mistaken for an identity table: entry 7
    // becomes 0x5552.
    for (int i = 0; i < 65536; ++i) wide.Data16()[i] = static_cast<uint16_t>(i ^ 0x5555);
    job.SetGreenTable(&wide, 3);
    // Entry 7 of the job's table must still read 0x5552 afterwards, which a job sharing the
    // caller's memory would fail.
    wide.Data16()[7] = 0;  // the caller's table stays the caller's
    const CLookupTable* mine = job.GetGreenTable(3);
    ASSERT_EQ(mine->GetDepth(), 16);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(mine->Data16()[i], static_cast<uint16_t>(i ^ 0x5555));
    CLookupTable narrow(8);
    job.SetGreenTable(&narrow, 3);
    // A later table replaces the earlier one along with its depth, so task 3 goes from 16 bits
    // back to 8; task 2 was not touched by either call.
    EXPECT_EQ(job.GetGreenTable(3)->GetDepth(), 8);
    EXPECT_EQ(job.GetGreenTable(2)->GetDepth(), 8);
}

TEST(ScanJob, TaskFrameComesBackTopFirst) {
    CScanJob job;
    // The last four arguments go in as left 1, right 3, top 2, bottom 4, an order that differs
    // from the frame's own.
    job.SetTaskGeometry(5, 2.0f, 2.0f, 1.0f, 3.0f, 2.0f, 4.0f);
    const TaskFrame f = job.GetTaskFrame(5);
    EXPECT_FLOAT_EQ(f.top, 2.0f);
    EXPECT_FLOAT_EQ(f.left, 1.0f);
    EXPECT_FLOAT_EQ(f.right, 3.0f);
    EXPECT_FLOAT_EQ(f.bottom, 4.0f);
}

TEST(DriverStatus, StatusesMapToTheirMessages) {
    struct Case {
        uint8_t status;
        const char* text;
    };
    const char* replug = "Please plug the USB cable and power cable again!";
    for (const Case c :
         {Case{0, ""}, Case{1, replug}, Case{11, replug}, Case{12, "Please open the carriage lock!"}, Case{13, replug},
          Case{23, replug}, Case{25, replug}, Case{224, replug}, Case{241, replug}, Case{26, ""}, Case{200, ""}})
        EXPECT_EQ(DriverErrorText(c.status), c.text) << int(c.status);
    EXPECT_EQ(DeviceStatusIndex(224), 26);
    // Status codes and table positions are different numbers: code 224 sits at position 26, but 26
    // as a code is not in the table.
    EXPECT_EQ(DeviceStatusIndex(26), -1);
    EXPECT_EQ(DeviceStatusMessage(29), ".................");
}

using DriverError = EngineFixture;

TEST_F(DriverError, ShowsTheMessageAndMarksTheFailure) {
    engine->ShowDriverError(26);  // not in the table: flag only
    EXPECT_TRUE(host.driverError);
    EXPECT_TRUE(root.messages().boxes().empty());

    engine->ShowDriverError(13);
    ASSERT_EQ(root.messages().boxes().size(), 1u);
    EXPECT_EQ(root.messages().boxes()[0].text, "Please plug the USB cable and power cable again!");

    host.batchVisible = true;
    engine->ShowDriverError(23);
    // Status 23 also reports to the host, passing on whether the batch window is visible. The
    // calls with 26 and 13 above added nothing to this list.
    EXPECT_EQ(host.multiTask, std::vector<bool>{true});
    host.batchVisible = false;
    engine->ShowDriverError(23);
    EXPECT_EQ(host.multiTask, (std::vector<bool>{true, false}));
}

TEST(ShowMessage, AsksTheSinkWithTheCaptionAndGivesItsAnswer) {
    k470::test::TempRoot root;
    // The answer has to be queued before the call, because ShowMessage returns it directly.
    root.messages().scriptAnswer(platform::MsgAnswer::No);
    EXPECT_EQ(ShowMessage("Replace the file?", 7, platform::MsgButtons::YesNo), platform::MsgAnswer::No);
    ASSERT_EQ(root.messages().boxes().size(), 1u);
    EXPECT_EQ(root.messages().boxes()[0].caption, "Velkaro");
    EXPECT_EQ(root.messages().boxes()[0].buttons, platform::MsgButtons::YesNo);
}

using Progress = EngineFixture;

TEST_F(Progress, FormsAndLabels) {
    host.frames = 3;
    host.counter = 2;
    state.multiArea = 1;
    host.preview = true;
    // Form 0 shows the bar even with the preview flag set. In multi-area mode the label takes
    // counter and frames from the host, giving 2/3.
    engine->Progress().Show(0);
    EXPECT_EQ(view->labels().task, "Scan Job:2/3");
    EXPECT_EQ(view->labels().host, "TestHost");
    EXPECT_TRUE(view->state().barVisible);
    engine->Progress().Hide();
    EXPECT_FALSE(view->exists());

    // Without multi-area the host's 2 and 3 are ignored and the label reads 1/1; the two labels
    // also differ by a space after the colon.
    state.multiArea = 0;
    engine->Progress().Show(1);
    EXPECT_EQ(view->labels().task, "Scan Job: 1/1");
    EXPECT_TRUE(view->state().warmUpVisible);
    EXPECT_FALSE(view->state().barVisible);
    EXPECT_FALSE(view->state().labelsVisible);
    engine->Progress().ShowProgressForm(true);  // a preview keeps the job texts hidden
    EXPECT_FALSE(view->state().labelsVisible);
    EXPECT_TRUE(view->state().barVisible);
    engine->Progress().ShowProgressForm(false);
    EXPECT_TRUE(view->state().labelsVisible);
    engine->Progress().SetPercent(50);
    engine->Progress().Redraw();
    engine->Progress().Redraw();
    // Two redraws at the same percentage must reach the view as one bar event.
    EXPECT_EQ(std::count(view->events.begin(), view->events.end(), "bar 50"), 1);
}

}  // namespace
}  // namespace k470::ds::test
