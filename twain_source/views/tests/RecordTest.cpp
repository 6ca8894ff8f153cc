// The task record: its defaults and bit tables, and its way to and from the window's task value.
#include <gtest/gtest.h>

#include <cstring>

#include "twain_source/views/TaskRecord.h"

namespace k470::ds {
namespace {

// Checks the scan record, ScanTaskParams, against TaskSettings, the value a window edits.
// ToTaskRecord fills a record from that value and also refreshes the value's own adjusted flags;
// FromTaskRecord loads a record back and returns a TaskShowState saying which controls are enabled
// or shown. Both take a list of flags that changes the rules for modes, sharpness and automatic
// levels, so one record can load differently under two forms. The tests share no state and can run
// in any order.
TEST(TaskRecord, AFreshRecordIsAllZero) {
    // A record filled from the task value leaves words it does not hold as they were; they must never be
    // whatever the memory held.
    alignas(ScanTaskParams) unsigned char raw[sizeof(ScanTaskParams)];
    // A non-zero fill makes every byte that construction leaves untouched show up in the loop
    // below, padding included.
    std::memset(raw, 0xA5, sizeof raw);
    // Without parentheses this is default-initialisation, so the zeros have to come from the type
    // itself; a plain struct with no initialisers would keep the 0xA5 bytes.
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
    // The default curve is the identity: entry 77 maps to 77.
    EXPECT_EQ(t.curves[2][77], 77);
    EXPECT_EQ(t.curvePoint2[3].x, 180);
    // Channel 0 starts at gamma 2.2 and channel 1 at 1.0, so a reset cannot fill the channels with
    // one value.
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
        // A new record for each pass, so values left by the first reset cannot satisfy the second.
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
    // The film tables are the view tables without their first entry: film mode m has the depth of
    // view mode m + 1. With the second argument true, 16 and 48 bits both become 24, while 1 and 8
    // stay as they are.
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

TEST(TaskRecordForms, FillingReadsTheValueAndLeavesTheScanWordsAlone) {
    TaskSettings task;
    task.colourIndex = 1;  // grey 8
    SetCustomDpi(task, 300);
    SetResolutionIndex(task, kCustomResolutionIndex);
    // Each field gets its own channel and number, so a swapped channel or a mixed-up field fails
    // one of the checks below.
    task.channel[2].brightness = 17;
    task.channel[1].curve[10] = 99;
    task.channel[3].point1.x = 81;
    task.channel[0].outputHighlight = 240;
    task.channel[1].hue = 33;
    task.channel[2].gamma = 1.5f;
    ScanTaskParams t;
    // These two have no counterpart in the value; they are set beforehand to show that filling
    // leaves them alone.
    t.flip = 1;
    t.taskIndex = 6;
    ToTaskRecord(task, {false, false, false, true}, t);
    EXPECT_EQ(t.modeIndex, 1);
    EXPECT_EQ(t.bitsPerPixel, 8);
    EXPECT_EQ(t.customDpi, 300);
    EXPECT_EQ(t.xResIndex, kCustomResolutionIndex);
    EXPECT_EQ(t.yResIndex, kCustomResolutionIndex);
    EXPECT_EQ(t.adjust.brightness[2], 17);
    EXPECT_EQ(t.adjust.gamma[2], 1.5f);
    // The value has one gamma per channel, and filling writes it to both gamma arrays of the
    // record.
    EXPECT_EQ(t.adjust.levelsGamma[2], 1.5f);
    EXPECT_EQ(t.curves[1][10], 99);
    EXPECT_EQ(t.curvePoint1[3].x, 81);
    EXPECT_EQ(t.adjust.outputHighlight[0], 240);
    EXPECT_EQ(t.adjust.hue[1], 33);
    EXPECT_EQ(t.flip, 1);
    EXPECT_EQ(t.taskIndex, 6);
    // The same record is filled again, so the 300 from the first pass has to be cleared, not just
    // left unwritten.
    task.colourIndex = 3;
    SetResolutionIndex(task, 4);
    ToTaskRecord(task, {false, false, false, true}, t);
    EXPECT_EQ(t.bitsPerPixel, 24);
    EXPECT_EQ(t.xResIndex, 4);
    EXPECT_EQ(t.customDpi, 0);  // only the custom entry carries its value
}

TEST(TaskRecordForms, FillingKeepsSharpnessForBlackAndWhiteAndShiftsFilmModes) {
    TaskSettings task;
    ScanTaskParams t;
    // Record and value start with different sharpness, 2 and 0, which shows whose number survives:
    // black and white keeps the record's 2, the colour fill below writes the value's 0.
    t.sharpness = 2;
    task.colourIndex = 0;
    task.sharpness = 0;
    ToTaskRecord(task, {}, t);
    EXPECT_EQ(t.sharpness, 2);
    task.colourIndex = 2;  // film list: colour 24
    task.autoLevel = 1;
    // With the first flag set, the film list has no black and white entry, so list position 2 is
    // stored as mode 3 and loading takes the one off again.
    ToTaskRecord(task, {true, false, false, false}, t);
    EXPECT_EQ(t.modeIndex, 3);
    EXPECT_EQ(t.autoLevel, 0);  // the whole strip has no automatic levels
    EXPECT_EQ(t.sharpness, 0);
    // Loading it back selects the same list position.
    task.colourIndex = 0;
    FromTaskRecord(t, {true, false, false, false}, task);
    EXPECT_EQ(task.colourIndex, 2);
    // A film-mode record of mode 0 has no list position below it.
    t.modeIndex = 0;
    // Mode 0 less one would be -1, so the position is held at 0. The value held 2 before this
    // call, so the 0 is really written.
    FromTaskRecord(t, {true, false, false, false}, task);
    EXPECT_EQ(task.colourIndex, 0);
}

TEST(TaskRecordForms, AdjustedTestsRunInOrderAndStopAtTheFirst) {
    struct Case {
        bool basic, levels, autoLevel;
        int want;
        bool levelsTested;
    } cases[] = {
        {true, true, true, 1, false},
        {false, true, false, 1, true},
        {false, false, true, 1, true},
        {false, false, false, 0, true},
    };
    // In the first row contrast 5 settles the answer, so the levels test never runs and its flag
    // keeps the 7. In the third row both page tests run and fail, and the automatic-levels flag
    // alone gives 1.
    for (const Case& c : cases) {
        TaskSettings task;
        if (c.basic) task.channel[1].contrast = 5;
        if (c.levels) task.channel[2].inputShadow = 10;
        // Each test refreshes its page's flag; an untested page's flag keeps what it was.
        task.basicAdjusted = task.levelsAdjusted = 7;
        ScanTaskParams t;
        ToTaskRecord(task, {false, false, c.autoLevel, false}, t);
        EXPECT_EQ(t.adjust.adjusted, c.want);
        EXPECT_EQ(task.basicAdjusted, c.basic ? 1 : 0);
        EXPECT_EQ(task.levelsAdjusted, c.levelsTested ? (c.levels ? 1 : 0) : 7);
    }
}

TEST(TaskRecordForms, CustomResolutionAndDescreenRules) {
    // Descreening is off in mode 0 and at the finest resolutions. The rows sit on both sides of
    // each limit: list index 7 passes and 8 does not, custom 1200 passes and 1201 does not.
    struct Case {
        int mode, res, dpi;
        bool enabled;
    } cases[] = {
        {3, 4, 0, true},  {0, 4, 0, false}, {3, kCustomResolutionIndex, 1201, false},
        {3, 8, 0, false}, {3, 9, 0, false}, {3, kCustomResolutionIndex, 1200, true},
        {3, 7, 0, true},
    };
    for (const Case& c : cases) {
        TaskSettings task;
        ScanTaskParams t;
        t.ResetTaskDefaults();
        t.modeIndex = c.mode, t.xResIndex = c.res, t.customDpi = c.dpi, t.descreenIndex = 2;
        const TaskShowState s = FromTaskRecord(t, {}, task);
        EXPECT_EQ(s.descreenEnabled, c.enabled) << c.mode << " " << c.res << " " << c.dpi;
        // When descreening is not allowed the record's 2 is dropped and the value gets 0, so no
        // hidden choice stays behind.
        EXPECT_EQ(task.descreen, c.enabled ? 2 : 0);
    }
    // The custom entry brings its value, held to the custom range; the list names it by it.
    for (const auto& [dpi, want] : {std::pair{300, 300}, std::pair{30, 50}, std::pair{30000, 24000}}) {
        TaskSettings task;
        ScanTaskParams t;
        t.ResetTaskDefaults();
        t.xResIndex = kCustomResolutionIndex, t.customDpi = dpi;
        FromTaskRecord(t, {}, task);
        EXPECT_TRUE(task.customResolution);
        // The limits are 50 and 24000: 30 is raised to 50, 30000 is lowered to 24000, and 300
        // passes unchanged.
        EXPECT_EQ(task.customDpi, want);
        EXPECT_EQ(task.dpi, want);
        EXPECT_EQ(ResolutionIndexOf(task), kCustomResolutionIndex);
    }
}

TEST(TaskRecordForms, GammaSliderPositions) {
    // As a float 9.9 also lies just below its decimal value, yet it must give 99. Truncating ten
    // times the exact float would give 98 there, and rounding it would give 7 here, so a change to
    // the formula has to be tried against both lines.
    EXPECT_EQ(GammaSliderPos(0.7f), 6);  // 0.7 as a float lies just below 0.7
    EXPECT_EQ(GammaSliderPos(9.9f), 99);
    EXPECT_EQ(GammaSliderPos(2.2f), 22);
    EXPECT_EQ(GammaSliderPos(1.0f), 10);
}

TEST(TaskRecordForms, BlackAndWhiteDisablesTheCurveAndTheNextColourRecordEnablesIt) {
    TaskSettings task;
    ScanTaskParams bw, colour;
    bw.ResetTaskDefaults();
    bw.modeIndex = 0;
    colour.ResetTaskDefaults();
    // Both records load into the same value, so the second load has to undo what the first one
    // switched off.
    TaskShowState s = FromTaskRecord(bw, {}, task);
    EXPECT_TRUE(s.curveDisabled);
    EXPECT_TRUE(s.thresholdShown);
    EXPECT_FALSE(s.adjustControls);
    EXPECT_EQ(s.colourStyle, 0);
    s = FromTaskRecord(colour, {}, task);
    EXPECT_FALSE(s.curveDisabled);
    EXPECT_FALSE(s.thresholdShown);
    EXPECT_TRUE(s.adjustControls);
    EXPECT_EQ(s.colourStyle, 1);
}

TEST(TaskRecordForms, AFrameRecordLoadsWhole) {
    TaskSettings task;
    task.sharpness = 1;
    ScanTaskParams t;
    t.ResetTaskDefaults();
    t.sizeIndex = 2;
    t.sharpness = 2;
    t.autoCrop = 0;
    t.autoLevel = 1;
    // The record has a single adjusted flag; loading it sets both page flags of the value, since
    // it does not say which page was changed.
    t.adjust.adjusted = 1;
    t.adjust.fitted = 1;
    t.adjust.threshold = 90;
    t.adjust.inputShadow[1] = 40;
    t.adjust.levelsGamma[1] = 1.0f;
    t.curves[3][200] = 180;
    t.adjust.saturation[2] = 60;
    const TaskShowState s = FromTaskRecord(t, {}, task);
    EXPECT_EQ(task.colourIndex, 3);
    EXPECT_EQ(task.autoCrop, 0);
    EXPECT_EQ(task.autoLevel, 1);
    EXPECT_EQ(ResolutionIndexOf(task), 0);
    EXPECT_EQ(task.sizeIndex, 2);
    EXPECT_EQ(task.sharpness, 2);  // a colour frame brings its sharpness
    EXPECT_EQ(task.threshold, 90);
    EXPECT_EQ(task.curveFitted, 1);
    EXPECT_EQ(task.basicAdjusted, 1);
    EXPECT_EQ(task.levelsAdjusted, 1);
    EXPECT_EQ(task.channel[3].curve[200], 180);
    EXPECT_EQ(task.channel[2].saturation, 60);
    EXPECT_EQ(task.channel[0].gamma, 2.2f);
    // The record keeps no midtone: it lies where the range and the gamma place it.
    EXPECT_EQ(task.channel[1].midtone, 147.0f);  // 40 + 0.5 x (255 - 40), truncated
    EXPECT_EQ(task.channel[0].midtone, 55.0f);   // 255 x 0.5^2.2, truncated
    EXPECT_TRUE(s.descreenEnabled);
    EXPECT_TRUE(s.render);
    // A grey frame keeps the sharpness the value has.
    t.modeIndex = 1;
    task.sharpness = 1;
    // The record still says 2 and the value 1, so the 1 below proves that grey ignores the
    // record's sharpness.
    FromTaskRecord(t, {}, task);
    EXPECT_EQ(task.sharpness, 1);
}

TEST(TaskRecordForms, FilmCellFormsDiffer) {
    TaskSettings task;
    task.colourIndex = 3;  // film list colour 48
    task.autoLevel = 1;
    task.sharpness = 2;
    ScanTaskParams t;
    // With the last flag set the list position is stored unshifted: position 3 stays mode 3 and
    // takes its 48 bits from the film table, where the view table would give 24.
    ToTaskRecord(task, {true, true, true, false, true}, t);
    EXPECT_EQ(t.source, 1);
    EXPECT_EQ(t.modeIndex, 3);
    EXPECT_EQ(t.bitsPerPixel, 48);
    EXPECT_EQ(t.autoLevel, 0);
    EXPECT_EQ(t.sharpness, 2);
    // The third flag is set here too, but in this form it does not count as an adjustment.
    EXPECT_EQ(t.adjust.adjusted, 0);  // no automatic-levels term
    TaskSettings back;
    back.sharpness = 0;
    t.modeIndex = 0;
    t.descreenIndex = 2;
    // Mode 0 is 8-bit grey in this form, not black and white, so the curve stays enabled and the
    // threshold hidden. Sharpness is loaded even so, unlike for a grey page record.
    const TaskShowState s = FromTaskRecord(t, {true, true, false, false, true}, back);
    EXPECT_EQ(back.colourIndex, 0);
    EXPECT_EQ(back.descreen, 0);
    EXPECT_FALSE(s.descreenEnabled);
    EXPECT_FALSE(s.thresholdShown);
    EXPECT_FALSE(s.curveDisabled);
    EXPECT_TRUE(s.adjustControls);
    EXPECT_EQ(back.sharpness, 2);
    EXPECT_EQ(s.colourStyle, -1);
    EXPECT_FALSE(s.render);
}

}  // namespace
}  // namespace k470::ds
