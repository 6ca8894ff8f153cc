// The view's per-frame tasks as the batch dialog, the frame tool and a scan use them, with the
// panels changed between switches: a task record is stale while its frame is current.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "twain_source/views/tests/ViewCoreRig.h"

namespace k470::ds {
namespace {

using ui::IPoint;
using ui::IRect;

struct RecordingSlots final : ITaskSlots {
    std::vector<std::string> log;
    std::vector<ScanTaskParams> copied;
    void CopyTaskToSlot(const ScanTaskParams& t, int slot) override {
        log.push_back("copy(" + std::to_string(slot) + ")");
        copied.push_back(t);
    }
    void ResetSlot(int slot, bool) override { log.push_back("reset(" + std::to_string(slot) + ")"); }
};

struct Balance final : IFilmBalance {
    int calls = 0;
    FrameGains ComputeFrameBalance(const NormFrame&, BalanceCurves& out) override {
        ++calls;
        out.red.Data16()[100] = uint16_t(calls);
        return {1.0f + calls, 1.0f, 1.0f};
    }
};

class FrameTasks : public test::ViewCoreRig<> {
protected:
    RecordingSlots slots;

    void SetUp() override {
        Prepare();
        dlg.withJobs = true;
        view.SetTaskSlots(&slots);
        view.Initialize();
    }
    int current() const { return view.frames().current(); }
    int mode(int i) const { return view.frames().GetTask(i).modeIndex; }
};

TEST_F(FrameTasks, ABatchOfFramesKeepsEachFramesPanelValues) {
    drag({200, 250}, {250, 300});  // the single-task frame becomes the batch's first frame
    view.SwitchMultiTask(1);
    ASSERT_TRUE(view.CreateFirstFrame());
    EXPECT_EQ(view.GetFrameCount(), 1);
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(dlg.jobs.log, (std::vector<std::string>{"SetJobCount(1)", "SetJobThumbnail(1)"}));
    EXPECT_EQ(view.GetFrameRect(0), (IRect{200, 250, 250, 300}));

    // Two frames drawn, each with the panels of its moment, each copied to its slot.
    task.colourIndex = 1;
    task.descreen = 2;
    drag({10, 10}, {60, 80});
    task.colourIndex = 4;
    drag({100, 100}, {180, 200});
    ASSERT_EQ(view.GetFrameCount(), 3);
    EXPECT_EQ(slots.log, (std::vector<std::string>{"copy(1)", "copy(2)"}));
    EXPECT_EQ(slots.copied[0].modeIndex, 1);
    EXPECT_EQ(slots.copied[0].descreenIndex, 2);
    EXPECT_EQ(mode(2), 4);
    // A new frame is drawn while the panels show the previous frame: that frame takes them too.
    EXPECT_EQ(mode(1), 4);

    // Panels changed, then a switch: the frame left behind keeps the changed values, the new
    // current frame's task is loaded into the panels.
    task.colourIndex = 0;
    ASSERT_TRUE(view.SelectTask(1));
    EXPECT_EQ(mode(2), 0);
    EXPECT_EQ(task.colourIndex, 4);
    EXPECT_EQ(current(), 1);
    task.colourIndex = 2;
    view.StoreCurrentTask();
    EXPECT_EQ(mode(1), 2);
    EXPECT_EQ(mode(2), 0);

    // Out of range: nothing happens.
    EXPECT_FALSE(view.SelectTask(3));
    EXPECT_FALSE(view.SelectTask(-1));
    EXPECT_EQ(current(), 1);
    EXPECT_FALSE(view.CopyTaskToSlot(view.GetTask(0), 8));
    EXPECT_FALSE(view.CopyTaskToSlot(view.GetTask(0), -1));
}

// The adjustment page builds a batch scan's tables from each frame's own record.
TEST_F(FrameTasks, EachFramesAdjustmentsReachTheAdjustmentPage) {
    const IFrameAdjustSource& frames = view;
    view.SwitchMultiTask(1);
    task.autoLevel = 1;
    task.channel[0].brightness = 30;
    task.channel[2].curve[100] = 140;
    drag({10, 10}, {60, 80});
    drag({100, 100}, {180, 200});
    task.autoLevel = 0;
    task.channel[0].brightness = -20;
    task.channel[2].curve[100] = 100;
    view.StoreCurrentTask();
    ASSERT_EQ(frames.AdjustFrameCount(), 2);
    EXPECT_EQ(frames.SelectedFrameIndex(), 1);
    EXPECT_EQ(frames.IsMultiTask(), 1);

    const TaskAdjustRecord first = frames.GetTaskAdjust(0), second = frames.GetTaskAdjust(1);
    EXPECT_EQ(first.autoLevel, 1);
    EXPECT_EQ(first.values.brightness[0], 30);
    EXPECT_EQ(first.curves[2][100], 140);
    EXPECT_EQ(second.autoLevel, 0);
    EXPECT_EQ(second.values.brightness[0], -20);
    EXPECT_EQ(second.curves[2][100], 100);
    // No such frame: the untouched record.
    const TaskAdjustRecord none = frames.GetTaskAdjust(2);
    EXPECT_EQ(none.values.brightness[0], 0);
    EXPECT_EQ(none.curves, TaskAdjustRecord().curves);
}

TEST_F(FrameTasks, TheNarrowestFrameUnderThePointerBecomesCurrentTheEarlierOnATie) {
    view.SwitchMultiTask(1);
    // Overlapping frames, as moving frames over each other leaves them.
    for (const IRect r : {IRect{10, 10, 200, 200},      // 0: wide
                          IRect{50, 50, 100, 100},      // 1: narrow, inside 0
                          IRect{150, 20, 250, 300},     // 2: 100 wide, over 0's right side
                          IRect{160, 30, 260, 310}}) {  // 3: 100 wide too, later than 2
        FrameEntry e;
        e.rect = r;
        ASSERT_TRUE(view.frames().Append(std::move(e)));
    }
    view.SelectTaskAt({70, 70});
    EXPECT_EQ(current(), 1);
    view.SelectTaskAt({20, 20});
    EXPECT_EQ(current(), 0);
    view.SelectTaskAt({170, 150});  // inside 0 (190 wide), 2 and 3 (100 each)
    EXPECT_EQ(current(), 2);
    // Empty space: no working frame, a new frame may start; the current task and panels stay.
    const auto logBefore = pages.shown.size();
    view.SelectTaskAt({5, 350});
    EXPECT_TRUE(view.newFrameFlag());
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(pages.shown.size(), logBefore);
}

TEST_F(FrameTasks, DeletingKeepsTheCurrentIndexMeaningful) {
    view.SwitchMultiTask(1);
    const auto three = [&] {
        view.ClearFrameLists();
        drag({10, 10}, {60, 60});
        drag({70, 70}, {120, 120});
        drag({130, 130}, {180, 180});
    };
    three();
    view.DeleteTask(2);  // the current, last of three: the previous one
    EXPECT_EQ(current(), 1);
    three();
    ASSERT_TRUE(view.SelectTask(0));
    view.DeleteTask(0);  // the current, first of three: index 0, the former second frame
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(view.GetFrameRect(0), (IRect{70, 70, 120, 120}));
    three();
    ASSERT_TRUE(view.SelectTask(1));
    view.DeleteTask(0);  // before the current: it follows its frame
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(view.GetFrameRect(0), (IRect{70, 70, 120, 120}));
    view.DeleteTask(1);
    view.DeleteTask(0);
    EXPECT_EQ(current(), -1);
    EXPECT_EQ(count, 0);

    // Nothing current: reset does nothing, the index answers 0, a refresh leaves it -1.
    three();
    view.frames().SetCurrent(-1);
    EXPECT_FALSE(view.ResetCurrentTask());
    EXPECT_EQ(view.GetCurrentTaskIndex(), 0);
    view.ClearFrameLists();
    view.RefreshJobThumbnails();
    EXPECT_EQ(current(), -1);
}

TEST_F(FrameTasks, ResetAndRefreshTouchOnlyTheirFrames) {
    view.SwitchMultiTask(1);
    SetResolutionIndex(task, 6);
    drag({10, 10}, {60, 60});
    drag({70, 70}, {120, 120});
    ASSERT_TRUE(view.ResetCurrentTask());
    EXPECT_EQ(slots.log.back(), "reset(1)");
    EXPECT_EQ(view.GetTask(1).xResIndex, 0);
    EXPECT_EQ(view.GetTask(1).bitsPerPixel, 24);
    EXPECT_EQ(view.GetTask(0).xResIndex, 6);
    // Refresh: every task loaded in turn, task 0 last; a thumbnail per frame.
    dlg.jobs.log.clear();
    view.RefreshJobThumbnails();
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(ResolutionIndexOf(task), 6);
    EXPECT_EQ(dlg.jobs.log, (std::vector<std::string>{"SetJobThumbnail(1)", "SetJobThumbnail(2)"}));
}

TEST_F(FrameTasks, AFilmStripScanStampsItsTasksAndASingleFrameMakesATemporaryList) {
    dlg.film = true;
    Balance balance;
    view.SetFilmBalance(&balance);
    view.isNegativeFilm = [] { return true; };
    drag({5, 5}, {40, 60});  // the single-task frame
    view.SetQuarterTurns(1);
    view.PrepareTasksForScan();
    EXPECT_EQ(view.GetFrameCount(), 1);
    EXPECT_EQ(view.IsTemporaryTaskList(), 1);
    EXPECT_EQ(multi, 1);
    ScanTaskParams t = view.GetTask(0);
    EXPECT_EQ(t.negativeFilm, 1);
    EXPECT_EQ(t.quarterTurns, 1);
    EXPECT_EQ(t.taskIndex, 0);
    EXPECT_EQ(t.frameGains[0], 2.0f);
    TaskBalanceRefs refs;
    ASSERT_TRUE(view.frames().GetTaskBalance(refs, 0));
    EXPECT_EQ(refs.curves[0]->Data16()[100], 1);
    // The end of the transfer undoes it.
    view.RemoveAllFrames();
    view.SetMultiTask(0);
    view.ClearTemporaryTaskList();
    EXPECT_EQ(view.GetFrameCount(), 0);
    EXPECT_EQ(multi, 0);
    EXPECT_EQ(view.IsTemporaryTaskList(), 0);

    // Multi-task: frame i's task carries frame i's own balance and gains.
    view.SwitchMultiTask(1);
    drag({10, 10}, {60, 60});
    drag({70, 70}, {120, 120});
    view.DeleteTask(0);
    drag({130, 130}, {180, 180});
    view.PrepareTasksForScan();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(view.frames().GetTaskBalance(refs, i));
        EXPECT_EQ(refs.curves[0], &view.frames().at(i)->balance->red);
        EXPECT_EQ(view.GetTask(i).frameGains[0], view.frames().at(i)->gains.red);
        EXPECT_EQ(view.GetTask(i).taskIndex, i);
    }
    EXPECT_EQ(view.GetTask(1).frameGains[0], 5.0f);  // the fourth balance computed
}

}  // namespace
}  // namespace k470::ds
