// The panels' side of the task record: a frame's record read from the panels and loaded back.

#include <gtest/gtest.h>

#include "twain_source/adjust/AdjustTaskUi.h"
#include "twain_source/adjust/tests/AdjustFakes.h"
#include "twain_source/views/TaskUiBinding.h"

namespace k470::ds {
namespace {

using testing::FakeMain;
using testing::FakeTasks;
using testing::RecordingHost;

// The general panel's side, as plain values.
struct TaskUi final : AdjustTaskUi, ITaskUiWindow {
    using AdjustTaskUi::AdjustTaskUi;
    // Each field stands for one control: a setter overwrites what the matching getter answers
    // next, so a loaded record can change these values. The mode of 3 agrees with the
    // modeSelection the test gives its FakeMain.
    int mode = 3, res = 4, custom = 300, size = 0, descreen = 0, autoCrop = 0, autoLevel = 0;
    int GetSourceIndex() override { return 0; }
    // Both mode getters answer the same field, so the selection and the index cannot differ here.
    int GetModeSelection() override { return mode; }
    int GetModeIndex() override { return mode; }
    void SetModeIndex(int i) override { mode = i; }
    int GetResolutionIndex() override { return res; }
    void SetResolutionIndex(int i) override { res = i; }
    int GetCustomResolution() override { return custom; }
    void SetCustomResolution(int dpi) override { custom = dpi; }
    // The text is dropped; only SetCustomResolution changes custom.
    void SetCustomResolutionEntry(const std::string&) override {}
    int GetSizeIndex() override { return size; }
    void SetSizeIndex(int i) override { size = i; }
    int GetDescreenIndex() override { return descreen; }
    void SetDescreenIndex(int i) override { descreen = i; }
    // Puts the list back to index 0, the value it also starts with.
    void SelectDescreenNone() override { descreen = 0; }
    void EnableDescreenList(bool) override {}
    int GetAutoCrop() override { return autoCrop; }
    void SetAutoCrop(int on) override { autoCrop = on; }
    int GetAutoLevel() override { return autoLevel; }
    void SetAutoLevel(int on) override { autoLevel = on; }
    // From here on the calls only refresh a window, and with no window they have nothing to do.
    void ReloadGeneralControls() override {}
    void EnableColorStyleButtons(int) override {}
    void UpdateAdjustControls(int) override {}
    void RenderPreview() override {}
};

// The same edits as plain calls on the panels, but carried by BuildTaskFromUI and ApplyTaskToUI
// through the TaskUi.
TEST(AdjustTaskUi, ARecordReadFromThePanelsLoadsBackIntoResetPanels) {
    FakeMain main;
    main.modeSelection = 3;
    FakeTasks tasks;
    TaskAdjustTable table;
    DsContext context;
    RecordingHost views[4];
    AdjustPanels panels(main, tasks, table, context, {&views[0], &views[1], &views[2], &views[3]});
    TaskUi ui(panels);
    panels.OnChannelChange(2);
    panels.Basic().SetBrightness(2, 33);
    panels.Basic().SetGamma(0, 1.7f);
    panels.Curve().SetPoints(2, 60, 120, 200, 230);
    panels.Curve().SelectChannel(2);
    panels.Levels().SetInputShadow(1, 20);
    panels.Hsb().SetHue(0, 45);
    // A copy taken before the reset, to compare the loaded curve with.
    const Curve256 green = panels.Curve().GetCurve(2);

    ScanTaskParams rec;
    rec.ResetTaskDefaults();
    BuildTaskFromUI(rec, ui, TaskUiContext{});
    EXPECT_EQ(rec.adjust.brightness[2], 33);
    EXPECT_EQ(rec.adjust.inputShadow[1], 20);
    EXPECT_EQ(rec.adjust.fitted, 1);
    EXPECT_EQ(rec.adjust.adjusted, 1);

    // Without the reset the old edits would still be in the panels and the checks would pass even
    // if nothing was loaded.
    panels.ResetAllPanels();
    // The object is passed twice because it plays both parts: it is an AdjustTaskUi and an
    // ITaskUiWindow.
    ApplyTaskToUI(rec, ui, ui, TaskUiContext{});
    EXPECT_EQ(panels.Basic().GetBrightness(2), 33);
    EXPECT_FLOAT_EQ(panels.Basic().GetGamma(0), 1.7f);
    EXPECT_EQ(panels.Curve().GetCurve(2), green);
    EXPECT_EQ(panels.Curve().GetPoint1Y(2), 120);
    EXPECT_EQ(panels.Levels().GetInputShadow(1), 20);
    EXPECT_EQ(panels.Hsb().GetHue(0), 45);
    EXPECT_EQ(panels.Levels().IsAdjusted(), 1);
}

}  // namespace
}  // namespace k470::ds
