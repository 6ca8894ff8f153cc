// The panels on the window's task value: a frame's record filled from what the panels edited and
// loaded back into reset panels.

#include <gtest/gtest.h>

#include "twain_source/adjust/AdjustPanels.h"
#include "twain_source/adjust/tests/AdjustFakes.h"
#include "twain_source/views/TaskRecord.h"

namespace k470::ds {
namespace {

using testing::FakeMain;
using testing::FakeTasks;
using testing::RecordingHost;

// The panels write their edits into the task value given to their constructor, so ToTaskRecord can
// fill the record from it without seeing the panels. The edits touch channels 0, 1 and 2, so a
// value stored under the wrong channel would fail the checks.
TEST(TaskRecordPanels, ARecordFilledFromThePanelsLoadsBackIntoResetPanels) {
    FakeMain main;
    main.modeSelection = 3;
    FakeTasks tasks;
    TaskAdjustTable table;
    DsContext context;
    TaskSettings task;
    RecordingHost views[4];
    AdjustPanels panels(main, tasks, table, context, task, {&views[0], &views[1], &views[2], &views[3]});
    panels.OnChannelChange(2);
    panels.Basic().SetBrightness(2, 33);
    panels.Basic().SetGamma(0, 1.7f);
    panels.Curve().SetPoints(2, 60, 120, 200, 230);
    panels.Curve().SelectChannel(2);
    panels.Levels().SetInputShadow(1, 20);
    panels.Hsb().SetHue(0, 45);
    // Kept by value, so the later reset cannot change what the loaded curve is compared with.
    const Curve256 green = panels.Curve().GetCurve(2);

    ScanTaskParams rec;
    rec.ResetTaskDefaults();
    ToTaskRecord(task, TaskContext{}, rec);
    EXPECT_EQ(rec.adjust.brightness[2], 33);
    EXPECT_EQ(rec.adjust.inputShadow[1], 20);
    EXPECT_EQ(rec.adjust.fitted, 1);
    EXPECT_EQ(rec.adjust.adjusted, 1);

    panels.ResetAllPanels();
    // Shows that the reset took effect, so the 33 expected below can only come from the record.
    EXPECT_EQ(panels.Basic().GetBrightness(2), 0);
    // The page checks at the end read the selected channel, so channel 2 is chosen again.
    panels.OnChannelChange(2);
    panels.ShowLoadedTask(FromTaskRecord(rec, TaskContext{}, task));
    EXPECT_EQ(panels.Basic().GetBrightness(2), 33);
    EXPECT_FLOAT_EQ(panels.Basic().GetGamma(0), 1.7f);
    // Gamma was edited on the basic panel only, yet the levels panel must report the same 1.7.
    EXPECT_FLOAT_EQ(panels.Levels().GetGamma(0), 1.7f);
    EXPECT_EQ(panels.Curve().GetCurve(2), green);
    EXPECT_EQ(panels.Curve().GetPoint1Y(2), 120);
    EXPECT_EQ(panels.Levels().GetInputShadow(1), 20);
    EXPECT_EQ(panels.Hsb().GetHue(0), 45);
    EXPECT_EQ(panels.Levels().IsAdjusted(), 1);
    // The pages show the selected channel's values of the loaded task.
    EXPECT_EQ(panels.Basic().Text(BasicAdjustModel::kBrightness), "33");
    EXPECT_EQ(panels.Curve().P1(), (ui::IPoint{60, 120}));
}

}  // namespace
}  // namespace k470::ds
