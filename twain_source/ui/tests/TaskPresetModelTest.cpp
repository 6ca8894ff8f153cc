// The task buttons dialog's model over Settings.dat.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/ui/TaskPresetModel.h"

namespace k470::ds {
namespace {

// Uses a fresh temporary folder with no Settings.dat in it, so the values checked here come from
// the built-in defaults and not from a file.
TEST(TaskPresetModel, FirstStartShowsThePhotographPresetWithA4AndTheSizeListOff) {
    test::TempRoot root;
    TaskPresetModel m(root.path() / "Settings.dat", false);
    m.Open();
    EXPECT_EQ(m.CurrentTask(), 0);
    EXPECT_EQ(m.Shown(), (TaskPreset{3, 0, 0, 6}));
    EXPECT_FALSE(m.SizeEnabled());
    // The current task's own button is disabled while task 1's stays enabled.
    EXPECT_FALSE(m.TaskButtonEnabled(0));
    EXPECT_TRUE(m.TaskButtonEnabled(1));
    m.SetMode(0);  // black and white: no descreening
    EXPECT_FALSE(m.DescreenEnabled());
    // Mode goes back to 3 first, so the resolution alone accounts for descreening being off in the
    // next check.
    m.SetMode(3);
    m.SetResolution(8);  // 2400 dpi
    EXPECT_FALSE(m.DescreenEnabled());
    // The second argument changes the default mode: with true the first preset opens in mode 2
    // instead of 3.
    TaskPresetModel hc(root.path() / "none", true);
    hc.Open();
    EXPECT_EQ(hc.Shown().mode, 2);
}

TEST(TaskPresetModel, MagazineThenOkWritesSeventyBytesTheBuilderReads) {
    test::TempRoot root;
    const auto file = root.path() / "Settings.dat";
    TaskPresetModel m(file, false);
    m.Open();
    m.SelectTask(1);
    EXPECT_EQ(m.Shown(), (TaskPreset{3, 2, 0, 4}));
    // Edits the preset of the selected task, so Ok must store resolution index 6 in preset 1 in
    // place of the default 4.
    m.SetResolution(6);
    m.Ok();
    ASSERT_EQ(std::filesystem::file_size(file), 70u);
    std::ifstream f(file, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 16, b.begin() + 20), (std::vector<uint8_t>{1, 0, 0, 0}));
    const TaskPresets read = ReadTaskPresets(file, false);
    EXPECT_EQ(read.currentTask, 1);
    EXPECT_EQ(read.presets[1], (TaskPreset{3, 2, 0, 6}));
}

TEST(TaskPresetModel, CancelRestoresThePresetsButNotTheCurrentTask) {
    test::TempRoot root;
    TaskPresetModel m(root.path() / "Settings.dat", false);
    m.Open();
    m.SelectTask(1);
    m.SetResolution(7);
    // Cancel drops the edit to index 7 and brings back 4, but the selection made by SelectTask
    // stays at 1.
    m.Cancel();
    EXPECT_EQ(m.Presets().presets[1].resolutionIndex, 4);
    EXPECT_EQ(m.CurrentTask(), 1);
    // An unwritable file still answers OK and keeps the presets.
    TaskPresetModel bad(root.path() / "no-such-dir" / "Settings.dat", false);
    bad.Open();
    bad.SetResolution(2);
    std::string error;
    bad.Ok(&error);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(bad.Presets().presets[0].resolutionIndex, 2);
}

}  // namespace
}  // namespace k470::ds
