// The task record: its defaults and bit tables, and its way in and out of the panels.
#include <gtest/gtest.h>

#include <cstring>

#include "twain_source/views/TaskUiBinding.h"
#include "twain_source/views/tests/FakeTaskUi.h"

namespace k470::ds {
namespace {

using test::FakeTaskUi;

TEST(TaskRecord, AFreshRecordIsAllZero) {
    // A record built from the panels leaves words it does not read as they were; they must never be
    // whatever the memory held.
    alignas(ScanTaskParams) unsigned char raw[sizeof(ScanTaskParams)];
    std::memset(raw, 0xA5, sizeof raw);
    auto* t = new (raw) ScanTaskParams;
    for (unsigned char b : raw) ASSERT_EQ(b, 0);
    t->~ScanTaskParams();
}

TEST(TaskRecord, TaskAndFilmResets) {
    ScanTaskParams t;
    t.ResetTaskDefaults();
    EXPECT_EQ(t.modeIndex, 3);
    EXPECT_EQ(t.bitsPerPixel, 24);
    EXPECT_EQ(t.autoCrop, 1);
    EXPECT_EQ(t.xResIndex, 0);
    EXPECT_EQ(t.curves[2][77], 77);
    EXPECT_EQ(t.curvePoint2[3].x, 180);
    EXPECT_EQ(t.adjust.gamma[0], 2.2f);
    EXPECT_EQ(t.adjust.levelsGamma[0], 2.2f);
    EXPECT_EQ(t.adjust.gamma[1], 1.0f);
    EXPECT_EQ(t.adjust.inputHighlight[3], 255);
    EXPECT_EQ(t.adjust.lightness[2], 128);
    EXPECT_EQ(t.adjust.threshold, 128);
    ScanTaskParams h;
    h.ResetTaskDefaults(true);
    EXPECT_EQ(h.modeIndex, 2);

    for (bool negative : {false, true}) {
        ScanTaskParams f;
        f.taskIndex = 5;
        f.frameGains[1] = 1.25f;
        f.ResetFilmDefaults(negative);
        EXPECT_EQ(f.source, 1);
        EXPECT_EQ(f.modeIndex, 2);
        EXPECT_EQ(f.xResIndex, 4);
        EXPECT_EQ(f.yResIndex, 4);
        EXPECT_EQ(f.quarterTurns, 3);
        EXPECT_EQ(f.adjust.gamma[0], negative ? 2.2f : 1.0f);
        EXPECT_EQ(f.adjust.levelsGamma[0], negative ? 2.2f : 1.0f);
        EXPECT_EQ(f.taskIndex, 5);  // a film reset keeps what it does not name
        EXPECT_EQ(f.frameGains[1], 1.25f);
    }
}

TEST(TaskRecord, ModeToBitsTables) {
    const int view[5] = {1, 8, 16, 24, 48}, viewHost[5] = {1, 8, 24, 24, 24};
    const int film[4] = {8, 16, 24, 48}, filmHost[4] = {8, 24, 24, 24};
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(BitsOfViewMode(m, false), view[m]) << m;
        EXPECT_EQ(BitsOfViewMode(m, true), viewHost[m]) << m;
    }
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(BitsOfFilmMode(m, false), film[m]) << m;
        EXPECT_EQ(BitsOfFilmMode(m, true), filmHost[m]) << m;
    }
}

TEST(TaskBinding, BuildReadsThePanelsAndLeavesTheScanWordsAlone) {
    FakeTaskUi ui;
    ui.modeSel = 1;  // grey 8
    ui.res = kCustomResolutionIndex;
    ui.customRes = 300;
    ui.brightness[2] = 17;
    ui.curve[1][10] = 99;
    ui.p1[3][0] = 81;
    ui.outH[0] = 240;
    ui.hue[1] = 33;
    ScanTaskParams t;
    t.flip = 1;
    t.taskIndex = 6;
    BuildTaskFromUI(t, ui, {false, false, false, true});
    EXPECT_EQ(t.modeIndex, 1);
    EXPECT_EQ(t.bitsPerPixel, 8);
    EXPECT_EQ(t.customDpi, 300);
    EXPECT_EQ(t.xResIndex, kCustomResolutionIndex);
    EXPECT_EQ(t.yResIndex, kCustomResolutionIndex);
    EXPECT_EQ(t.adjust.brightness[2], 17);
    EXPECT_EQ(t.curves[1][10], 99);
    EXPECT_EQ(t.curvePoint1[3].x, 81);
    EXPECT_EQ(t.adjust.outputHighlight[0], 240);
    EXPECT_EQ(t.adjust.hue[1], 33);
    EXPECT_EQ(t.flip, 1);
    EXPECT_EQ(t.taskIndex, 6);
    ui.modeSel = 3;
    BuildTaskFromUI(t, ui, {false, false, false, true});
    EXPECT_EQ(t.bitsPerPixel, 24);
}

TEST(TaskBinding, BuildKeepsSharpnessForBlackAndWhiteAndShiftsFilmModes) {
    FakeTaskUi ui;
    ScanTaskParams t;
    t.sharpness = 2;
    ui.modeSel = 0;
    ui.sharpness = 0;
    BuildTaskFromUI(t, ui, {});
    EXPECT_EQ(t.sharpness, 2);
    ui.modeSel = 2;  // film list: colour 24
    ui.autoLevel = 1;
    BuildTaskFromUI(t, ui, {true, false, false, false});
    EXPECT_EQ(t.modeIndex, 3);
    EXPECT_EQ(t.autoLevel, 0);  // the whole strip has no automatic levels
    EXPECT_EQ(t.sharpness, 0);
    // Applying it back selects the same list position.
    ApplyTaskToUI(t, ui, ui, {true, false, false, false});
    EXPECT_EQ(ui.modeIndex, 2);
    // A film-mode record of mode 0 has no list position below it.
    t.modeIndex = 0;
    ApplyTaskToUI(t, ui, ui, {true, false, false, false});
    EXPECT_EQ(ui.modeIndex, 0);
}

TEST(TaskBinding, AdjustedTestsRunInOrderAndStopAtTheFirst) {
    struct Case {
        bool basic, levels, autoLevel;
        int want;
        std::vector<std::string> tests;
    } cases[] = {
        {true, true, true, 1, {"basic"}},
        {false, true, false, 1, {"basic", "levels"}},
        {false, false, true, 1, {"basic", "levels"}},
        {false, false, false, 0, {"basic", "levels"}},
    };
    for (const Case& c : cases) {
        FakeTaskUi ui;
        ui.basicAdjusted = c.basic, ui.levelsAdjusted = c.levels;
        ScanTaskParams t;
        BuildTaskFromUI(t, ui, {false, false, c.autoLevel, false});
        EXPECT_EQ(t.adjust.adjusted, c.want);
        EXPECT_EQ(ui.adjustedTests, c.tests);
    }
}

TEST(TaskBinding, CustomResolutionEntryAndDescreenRules) {
    struct Case {
        int mode, res, dpi;
        bool enabled;
    } cases[] = {
        {3, 4, 0, true},  {0, 4, 0, false}, {3, kCustomResolutionIndex, 1201, false},
        {3, 8, 0, false}, {3, 9, 0, false}, {3, kCustomResolutionIndex, 1200, true},
        {3, 7, 0, true},
    };
    for (const Case& c : cases) {
        FakeTaskUi ui;
        ui.descreen = 2;
        ScanTaskParams t;
        t.ResetTaskDefaults();
        t.modeIndex = c.mode, t.xResIndex = c.res, t.customDpi = c.dpi, t.descreenIndex = 2;
        ApplyTaskToUI(t, ui, ui, {});
        EXPECT_EQ(ui.descreenEnabled, c.enabled) << c.mode << " " << c.res << " " << c.dpi;
        EXPECT_EQ(ui.descreen, c.enabled ? 2 : 0);
    }
    FakeTaskUi ui;
    ScanTaskParams t;
    t.ResetTaskDefaults();
    t.xResIndex = kCustomResolutionIndex, t.customDpi = 300;
    ApplyTaskToUI(t, ui, ui, {}, {"Custom", "dpi"});
    EXPECT_EQ(ui.customEntry, "Custom300dpi");
    EXPECT_EQ(ui.customRes, 300);
}

TEST(TaskBinding, GammaSliderPositions) {
    EXPECT_EQ(GammaSliderPos(0.7f), 6);  // 0.7 as a float lies just below 0.7
    EXPECT_EQ(GammaSliderPos(9.9f), 99);
    EXPECT_EQ(GammaSliderPos(2.2f), 22);
    EXPECT_EQ(GammaSliderPos(1.0f), 10);
}

TEST(TaskBinding, BlackAndWhiteDisablesTheCurveAndTheNextColourRecordEnablesIt) {
    FakeTaskUi ui;
    ScanTaskParams bw, colour;
    bw.ResetTaskDefaults();
    bw.modeIndex = 0;
    colour.ResetTaskDefaults();
    ApplyTaskToUI(bw, ui, ui, {});
    EXPECT_TRUE(ui.curveDisabled);
    EXPECT_EQ(ui.thresholdShown, 1);
    EXPECT_EQ(ui.adjustControls, 0);
    EXPECT_EQ(ui.colourStyle, 0);
    ApplyTaskToUI(colour, ui, ui, {});
    EXPECT_FALSE(ui.curveDisabled);
    EXPECT_EQ(ui.thresholdShown, 0);
    EXPECT_EQ(ui.colourStyle, 1);
}

TEST(TaskBinding, ApplyCallOrder) {
    FakeTaskUi ui;
    ui.channel = 2;
    ScanTaskParams t;
    t.ResetTaskDefaults();
    t.adjust.adjusted = 1;
    ApplyTaskToUI(t, ui, ui, {});
    const std::vector<std::string> want = {"SetModeIndex(3)",
                                           "SetAutoCrop(1)",
                                           "SetResolutionIndex(0)",
                                           "SetDescreenIndex(0)",
                                           "SetSizeIndex(0)",
                                           "SetAutoLevel(0)",
                                           "ReloadGeneralControls",
                                           "EnableDescreenList(1)",
                                           "UpdateChannelCombo(2)",
                                           "SetBasicShown",
                                           "SetSharpness(0)",
                                           "EnableColorStyleButtons(1)",
                                           "ShowThresholdControls(0)",
                                           "UpdateAdjustControls(1)",
                                           "SetCurveDisabled(0)",
                                           "ReloadBasicControls",
                                           "LoadChannelCurve(2)",
                                           "LoadChannelPoints(2)",
                                           "SetFitted(0)",
                                           "SetLevelsShown",
                                           "ActivateLevelsChannel(2)",
                                           "ReloadLevelsControls",
                                           "SetHsbShown",
                                           "ActivateHsbChannel(2)",
                                           "ReloadHsbControls",
                                           "RepaintVisiblePanels",
                                           "SetBasicAdjusted(1)",
                                           "SetLevelsAdjusted(1)",
                                           "RenderPreview"};
    EXPECT_EQ(ui.log, want);
}

TEST(TaskBinding, FilmCellFormsDiffer) {
    FakeTaskUi ui;
    ui.modeIndex = 3;  // film list colour 48
    ui.autoLevel = 1;
    ui.sharpness = 2;
    ScanTaskParams t;
    CaptureFromUI(t, ui, {true, true, true, false});
    EXPECT_EQ(t.source, 1);
    EXPECT_EQ(t.modeIndex, 3);
    EXPECT_EQ(t.bitsPerPixel, 48);
    EXPECT_EQ(t.autoLevel, 0);
    EXPECT_EQ(t.sharpness, 2);
    EXPECT_EQ(t.adjust.adjusted, 0);  // no automatic-levels term
    FakeTaskUi back;
    t.modeIndex = 0;
    ApplyToUI(t, back, back, {true, true, false, false});
    EXPECT_EQ(back.modeIndex, 0);
    EXPECT_EQ(back.autoLevel, 1);
    EXPECT_FALSE(back.descreenEnabled);
    EXPECT_EQ(back.thresholdShown, 0);
    EXPECT_FALSE(back.curveDisabled);
    EXPECT_EQ(back.sharpness, 2);
    EXPECT_EQ(back.colourStyle, -1);
    EXPECT_EQ(back.renders, 0);
}

}  // namespace
}  // namespace k470::ds
