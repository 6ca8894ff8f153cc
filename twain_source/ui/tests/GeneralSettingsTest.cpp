// The general settings page's model: lists, descreen availability, custom resolution, host changes,
// film switching and where a change's preset goes.

#include <gtest/gtest.h>

#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/GeneralSettingsModel.h"

namespace k470::ds {
namespace {

TEST(GeneralSettings, ListsFollowTheHostAndTheSource) {
    GeneralSettingsModel full(DefaultMainSettings(false), false);
    full.Init(false);
    EXPECT_EQ(full.ColourModeItems().size(), 5u);
    EXPECT_EQ(full.AutoLevel(), 0);  // always starts off
    GeneralSettingsModel hc(DefaultMainSettings(true), true);
    hc.Init(false);
    EXPECT_EQ(hc.ColourModeItems(), (std::vector<int>{IDS_MODE_BW, IDS_MODE_GREY8, IDS_MODE_COLOR24}));
    hc.SwitchToFilm(1);
    EXPECT_EQ(hc.ColourMode(), 1);  // "Color(24bit)" of the two-item film list
    EXPECT_EQ(hc.ColourModeItems().front(), IDS_MODE_GREY8);
    EXPECT_FALSE(hc.SizeEnabled());
    EXPECT_EQ(hc.AutoCrop(), 1);
    // A file written for a full host, read by a basic one: 24-bit colour of the short list.
    MainSettings f = DefaultMainSettings(false);
    f.hostFlagAtWriting = 0;
    f.task.colourIndex = 4;
    GeneralSettingsModel changed(f, true);
    changed.Init(false);
    EXPECT_EQ(changed.ColourMode(), 2);
    GeneralSettingsModel film(DefaultMainSettings(false), false);
    film.Init(true);
    EXPECT_EQ(film.AutoLevel(), 1);
    EXPECT_FALSE(film.DescreenEnabled());
}

TEST(GeneralSettings, DescreenAvailabilityAndTheCustomResolution) {
    GeneralSettingsModel m(DefaultMainSettings(false), false);
    m.Init(false);
    const PresetTarget all;
    m.SetDescreen(2, all);
    m.SetResolution(8, all);  // 2400 dpi
    EXPECT_FALSE(m.DescreenEnabled());
    EXPECT_EQ(m.Descreen(), 0);
    m.SetResolution(10, all, true, 600);
    EXPECT_EQ(m.CustomItemText(), "Custom600dpi");
    EXPECT_TRUE(m.DescreenEnabled());
    m.SetResolution(10, all, true, 1600);
    EXPECT_FALSE(m.DescreenEnabled());
    m.SetResolution(10, all, true, 99999);
    EXPECT_EQ(m.CustomDpi(), 24000);
    m.SetResolution(4, all);
    m.SetResolution(10, all, /*customOk=*/false);
    EXPECT_EQ(m.Resolution(), 4);  // Cancel keeps the previous resolution
    EXPECT_EQ(m.Task().dpi, 300);
    // The custom entry chosen again and cancelled keeps its value, as the task's resolution too.
    m.SetResolution(10, all, true, 700);
    m.SetResolution(10, all, /*customOk=*/false, 900);
    EXPECT_EQ(m.Resolution(), 10);
    EXPECT_EQ(m.Task().dpi, 700);
    EXPECT_EQ(m.ToFile().task.customDpi, 700);
    m.SetColourMode(0, all);
    EXPECT_FALSE(m.DescreenEnabled());
}

TEST(GeneralSettings, AChangeGoesToEveryPresetOrOnlyTheCurrentTasks) {
    GeneralSettingsModel m(DefaultMainSettings(false), false);
    m.Init(false);
    m.SetColourMode(1, {true, 3});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m.Presets()[size_t(i)].colourMode, i == 3 ? 1 : 3) << i;
    m.SetColourMode(4, {true, -1});
    EXPECT_EQ(m.Presets()[0].colourMode, 4);
    m.SetColourMode(2, {});
    for (const auto& p : m.Presets()) EXPECT_EQ(p.colourMode, 2);
    m.SetSlotPreset(5, 4, 7, 2);  // a frame's task: its slot only, the size kept
    EXPECT_EQ(m.Presets()[5], (SlotPreset{4, 7, 2, m.Presets()[4].size}));
    EXPECT_EQ(m.Presets()[4].colourMode, 2);
    for (int s : {-1, 8}) m.SetSlotPreset(s, 0, 0, 0);  // no such slot: nothing written
    m.ResetToDefaults();
    EXPECT_EQ(m.ColourMode(), 3);
    GeneralSettingsModel f(DefaultMainSettings(false), false);
    f.Init(true);
    f.ResetToDefaults();
    EXPECT_EQ(f.Resolution(), 4);
    EXPECT_EQ(f.ColourMode(), 2);
    EXPECT_EQ(f.ToFile().hostFlagAtWriting, 0);
}

}  // namespace
}  // namespace k470::ds
