// The adjustment panels' write rule and the building of a scan's tone and curve tables.

#include <gtest/gtest.h>

#include "common/image/CImageProcessor.h"
#include "twain_source/adjust/CAdjustImageDlg.h"
#include "twain_source/adjust/TaskWriteRule.h"
#include "twain_source/adjust/tests/AdjustFakes.h"

namespace k470::ds {
namespace {

using image::CImageProcessor;
using image::CLookupTable;
using testing::FakeMain;
using testing::FakePanels;
using testing::FakeTasks;
using testing::RampImage;

// The rule yields a half-open row range, first included and end not, so {3, 4} is row 3 alone and
// {0, 8} the whole table. In film mode the writer decides: basic validation and hue drags touch
// the current row, levels and typed hues all eight.
TEST(TaskWriteRule, RowsFollowMultiTaskFilmModeAndWriter) {
    struct Case {
        AdjustWriter writer;
        bool multi, film;
        int current;
        TaskRows rows;
    } cases[] = {
        {AdjustWriter::Levels, false, false, 3, {0, 8}},          {AdjustWriter::Levels, true, false, 3, {3, 4}},
        {AdjustWriter::Levels, true, false, -1, {0, 1}},   // no current frame: task 0
        {AdjustWriter::Levels, true, false, 9, {0, 1}},    // a stale index never reaches past the table
        {AdjustWriter::Levels, false, true, 5, {0, 8}},    // levels in film mode: every task
        {AdjustWriter::HslTyped, false, true, 5, {0, 8}},  // a typed hue in film mode: every task
        {AdjustWriter::BasicValidation, false, true, 5, {5, 6}},  {AdjustWriter::HslDrag, false, true, -1, {0, 1}},
        {AdjustWriter::BasicValidation, false, false, 5, {0, 8}},
    };
    for (const auto& c : cases) {
        const TaskRows r = RowsForWrite(c.writer, c.multi, c.film, c.current);
        EXPECT_EQ(r.first, c.rows.first) << int(c.writer) << c.multi << c.film << c.current;
        EXPECT_EQ(r.end, c.rows.end) << int(c.writer) << c.multi << c.film << c.current;
    }
}

// The rule's range is combined with a channel column, and everything outside that row and column
// must keep its value.
TEST(TaskWriteRule, OneChannelOfTheChosenRowsChanges) {
    TaskAdjustTable t;
    // In a single task the current index is not consulted, so -1 still gives all eight rows.
    WriteChannel(t.brightness, RowsForWrite(AdjustWriter::BasicValidation, false, false, -1), 2, 40);
    for (int task = 0; task < 8; ++task) {
        EXPECT_EQ(t.brightness[task][2], 40);
        EXPECT_EQ(t.brightness[task][1], 0);
    }
    WriteChannel(t.brightness, RowsForWrite(AdjustWriter::BasicValidation, true, false, 4), 0, -7);
    for (int task = 0; task < 8; ++task) EXPECT_EQ(t.brightness[task][0], task == 4 ? -7 : 0);
    WriteAllChannels(t.hue, RowsForWrite(AdjustWriter::HslDrag, true, false, 1), 90);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.hue[1][c], 90);
    EXPECT_EQ(t.hue[0][0], 0);
    TaskAdjustTable d;
    // A fresh row has a master gamma of 2.2, which is not neutral; a reset for positive film
    // brings it to 1.0. Tests that expect identity tables from the panels have to set the gamma
    // themselves.
    EXPECT_FLOAT_EQ(d.gamma[7][0], 2.2f);
    d.ResetTask(7, /*positiveFilm=*/true);
    EXPECT_FLOAT_EQ(d.gamma[7][0], 1.0f);
}

// A window with its panels and frames, and two job arrays to build into.
struct Build {
    FakeMain main;
    FakeTasks tasks;
    FakePanels panels;
    DsContext context;
    CScanJob jobs[kMaxTasks];
    CScanJob curveJobs[kMaxTasks];
    CAdjustImageDlg dlg{main, tasks, panels, context};

    // Describes job 0 without a task index and leaves the multi-task flag alone, so the values
    // come from the panels.
    void single(int mode, int bits) {
        jobs[0].SetMode(uint8_t(mode));
        jobs[0].SetBitsPerPixel(uint8_t(bits));
    }
    // Task i is described in slot i of job i, and its values come from its record instead of the
    // panels. The record list grows as needed, so a skipped index gets a default record; the first
    // call already switches the fake to multi-task.
    void task(int i, int mode, int bits, TaskAdjustRecord rec = {}) {
        tasks.multi = 1;
        jobs[i].SetTaskMode(i, uint8_t(mode));
        jobs[i].SetTaskBitsPerPixel(i, uint8_t(bits));
        if (int(tasks.records.size()) <= i) tasks.records.resize(size_t(i) + 1);
        tasks.records[size_t(i)] = rec;
    }
};

// Copies either depth to plain integers so tables can be compared whole. A null table gives an
// empty list, which fails a comparison instead of crashing the test.
std::vector<int> Entries(const CLookupTable* t) {
    std::vector<int> out;
    if (!t) return out;
    if (t->GetDepth() == 8)
        for (uint8_t v : t->Data8()) out.push_back(v);
    else
        for (uint16_t v : t->Data16()) out.push_back(v);
    return out;
}

// The temporary table lives until the end of the full expression, long enough for Entries to copy
// it.
std::vector<int> Identity(int depth) { return Entries(std::make_unique<CLookupTable>(depth).get()); }

// The levels steps at their neutral values (twice each for a colour table: master, then channel):
// exact at 8 bits, a step off here and there at 16 bits, where 255 scales to 65280 of 65535.
std::vector<int> NeutralLevels(CLookupTable t, int times = 1) {
    CImageProcessor ip;
    for (int k = 0; k < times; ++k) ip.LutInputShadow(0, &t);
    for (int k = 0; k < times; ++k) ip.LutInputHighlight(255, &t);
    for (int k = 0; k < times; ++k) ip.LutOutputShadow(0, &t);
    for (int k = 0; k < times; ++k) ip.LutOutputHighlight(255, &t);
    return Entries(&t);
}

TEST(ScanTables, GreyBrightnessAndInputShadowGoIntoTheMasterTableOfJobZero) {
    Build b;
    b.single(1, 8);
    // Set to neutral, so that brightness alone shapes the table.
    b.panels.v.gamma[0] = 1.0f;
    b.panels.v.brightness[0] = 40;
    b.panels.basicAdjusted = 1;
    // Tables are told apart by address: a stored table replaces the old object, so an equal
    // pointer means the slot was not written.
    const CLookupTable* redBefore = b.jobs[0].GetRedTable(0);
    b.dlg.BuildScanTables(b.jobs);
    const CLookupTable* m = b.jobs[0].GetMasterTable(0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetDepth(), 8);
    EXPECT_EQ(m->Data8()[0], 40);
    EXPECT_EQ(m->Data8()[100], 140);
    // 250 + 40 would be 290 and is held at 255; the entries above show the plain shift, 0 to 40
    // and 100 to 140.
    EXPECT_EQ(m->Data8()[250], 255);
    EXPECT_EQ(b.jobs[0].GetRedTable(0), redBefore);  // a grey task stores no colour tables
    EXPECT_EQ(b.jobs[0].IsTaskAdjustUsed(0), 1);
    // Once the tables are handed to the job, the window must hold none of them, or a later build
    // could start from old ones.
    EXPECT_TRUE(b.dlg.WorkingSlotsEmpty());

    Build s;
    s.single(1, 8);
    s.panels.v.gamma[0] = 1.0f;
    s.panels.v.inputShadow[0] = 50;
    s.panels.levelsAdjusted = 1;
    s.dlg.BuildScanTables(s.jobs);
    const auto e = Entries(s.jobs[0].GetMasterTable(0));
    // An input shadow of 50 maps everything up to and including 50 to black; the ramp starts at 51
    // and still ends at 255.
    for (int v = 0; v <= 50; ++v) ASSERT_EQ(e[size_t(v)], 0) << v;
    EXPECT_GT(e[51], 0);
    EXPECT_EQ(e[255], 255);
}

// The used flag is separate from the tables. A single task takes it from the panels' adjusted
// state, which is clear here; a multi-task job sets it even for a neutral record.
TEST(ScanTables, NeutralSingleTaskStoresTablesWithTheFlagClearButMultiTaskSetsIt) {
    Build b;
    b.single(3, 24);
    b.panels.v.gamma[0] = 1.0f;
    const CLookupTable* masterBefore = b.jobs[0].GetMasterTable(0);
    const CLookupTable* redBefore = b.jobs[0].GetRedTable(0);
    b.dlg.BuildScanTables(b.jobs);
    EXPECT_NE(b.jobs[0].GetRedTable(0), redBefore);  // stored anew
    EXPECT_EQ(Entries(b.jobs[0].GetRedTable(0)), Identity(8));
    EXPECT_EQ(Entries(b.jobs[0].GetBlueTable(0)), Identity(8));
    // A colour task stores its result in the red, green and blue tables and leaves the master slot
    // as it was.
    EXPECT_EQ(b.jobs[0].GetMasterTable(0), masterBefore);
    EXPECT_EQ(b.jobs[0].IsTaskAdjustUsed(0), 0);

    Build m;
    TaskAdjustRecord neutral;
    m.task(0, 3, 24, neutral);
    m.dlg.BuildScanTables(m.jobs);
    EXPECT_EQ(Entries(m.jobs[0].GetRedTable(0)), Identity(8));
    EXPECT_EQ(m.jobs[0].IsTaskAdjustUsed(0), 1);
}

// Three tasks of different kinds are built in one call, so a value or depth carried over from one
// to the next would show.
TEST(ScanTables, EachTaskGetsItsOwnTablesInItsOwnJobAndSlot) {
    Build b;
    TaskAdjustRecord bright, dark, bw;
    // Value index 0 is the master and 1 is red, so red entry 10 becomes 40 while green entry 10
    // stays 10.
    bright.values.brightness[1] = 30;  // red only
    dark.values.brightness[0] = -20;
    b.task(0, 3, 24, bright);
    b.task(1, 2, 16, dark);
    b.task(2, 0, 1, bw);
    // Addresses taken before the build, for the slots it must not write.
    const CLookupTable* before[] = {b.jobs[1].GetRedTable(1), b.jobs[2].GetMasterTable(2), b.jobs[2].GetRedTable(2),
                                    b.jobs[0].GetMasterTable(1)};
    b.dlg.BuildScanTables(b.jobs);
    EXPECT_EQ(b.jobs[0].GetRedTable(0)->Data8()[10], 40);
    EXPECT_EQ(b.jobs[0].GetGreenTable(0)->Data8()[10], 10);
    const CLookupTable* grey = b.jobs[1].GetMasterTable(1);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->GetDepth(), 16);
    // Brightness is in 8-bit steps and is scaled for a 16-bit table: -20 becomes -5120, so entry
    // 30000 lands near 24880.
    EXPECT_NEAR(grey->Data16()[30000], 30000 - 20 * 256, 1);  // the 16-bit levels round a step
    EXPECT_EQ(b.jobs[1].GetRedTable(1), before[0]);
    EXPECT_EQ(b.jobs[2].GetMasterTable(2), before[1]);  // black and white: no tables
    EXPECT_EQ(b.jobs[2].GetRedTable(2), before[2]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.jobs[i].IsTaskAdjustUsed(i), 1) << i;
    EXPECT_EQ(b.jobs[0].GetMasterTable(1), before[3]);  // slots of other tasks untouched
}

// On such a host the colour slots are filled even where a task would otherwise store none, so they
// do not keep what was there before.
TEST(ScanTables, RestrictedHostStoresIdentityColourTables) {
    // Multi-task: every task gets red, green and blue tables, the black-and-white one identity.
    Build m;
    m.context.restrictedHost = true;
    TaskAdjustRecord rec;
    rec.values.brightness[0] = 10;
    m.task(0, 0, 1, rec);
    m.task(1, 1, 8, rec);
    m.dlg.BuildScanTables(m.jobs);
    EXPECT_EQ(Entries(m.jobs[0].GetRedTable(0)), Identity(16));  // depth stays at its start, 16; nothing built
    // The grey task still gets its real adjustment in the master table, 0 + 10 = 10, beside
    // identity colour tables at its own depth of 8.
    EXPECT_EQ(m.jobs[1].GetMasterTable(1)->Data8()[0], 10);
    EXPECT_EQ(Entries(m.jobs[1].GetGreenTable(1)), Identity(8));
    // Single task: a colour job at other than 24 bits builds nothing but stores identity tables.
    Build s;
    s.context.restrictedHost = true;
    s.single(2, 48);
    // A brightness that would show if anything were built; the identity result proves it was not
    // applied.
    s.panels.v.brightness[0] = 10;
    s.dlg.BuildScanTables(s.jobs);
    EXPECT_EQ(Entries(s.jobs[0].GetRedTable(0)), Identity(16));
}

// The job asks for 24 bits, which gives 8-bit tables without film; negative film overrides that.
TEST(ScanTables, NegativeFilmAlwaysBuildsSixteenBitTables) {
    Build b;
    b.main.film = 1;
    b.main.negative = 1;
    b.single(3, 24);
    b.dlg.BuildScanTables(b.jobs);
    EXPECT_EQ(b.jobs[0].GetRedTable(0)->GetDepth(), 16);
}

TEST(ScanTables, WithoutAPreviewContrastAndAutoLevelsAreSkipped) {
    Build b;
    b.single(3, 24);
    // All channels are set to neutral, so any departure from identity has to come from contrast or
    // automatic levels.
    for (float& g : b.panels.v.gamma) g = 1.0f;
    b.panels.v.contrast[0] = 60;
    b.main.autoLevel = 1;
    b.main.working = RampImage(8);  // there, but no preview flag says so
    b.dlg.BuildScanTables(b.jobs);
    EXPECT_EQ(Entries(b.jobs[0].GetRedTable(0)), Identity(8));
    // The flag follows the setting and not the table, which is still identity at this point.
    EXPECT_EQ(b.jobs[0].IsTaskAdjustUsed(0), 1);  // automatic levels still count as adjusted

    // With a preview both apply, in the order levels then contrast, on the preview's statistics.
    Build p;
    p.single(3, 24);
    for (float& g : p.panels.v.gamma) g = 1.0f;
    p.panels.v.contrast[0] = 60;
    p.main.autoLevel = 1;
    p.main.hasPreview = 1;
    p.main.working = RampImage(8);
    p.dlg.BuildScanTables(p.jobs);
    CImageProcessor ip;
    // The expected table starts as identity and takes just these two steps; the neutral ones are
    // exact at 8 bits and can be left out.
    CLookupTable expect(8);
    ip.LutAutoLevel(p.main.working.get(), &expect, 0);
    ip.LutContrast(p.main.working.get(), 60, &expect);
    EXPECT_EQ(Entries(p.jobs[0].GetRedTable(0)), Entries(&expect));
}

// The contrast step needs statistics at the table's own depth, but the stored preview has 8 bits,
// so it is widened into a copy first.
TEST(ScanTables, FlatbedSixteenBitTablesReadTheirContrastFromAWidenedPreview) {
    Build b;
    b.single(4, 48);
    for (float& g : b.panels.v.gamma) g = 1.0f;
    b.panels.v.contrast[2] = 50;
    // The stored image counts as a source here although the preview flag is not set.
    b.main.hasStored = 1;
    b.main.working = RampImage(8);
    b.dlg.BuildScanTables(b.jobs);
    CImageProcessor ip;
    auto wide = RampImage(8);
    // The test widens its own copy in the same way, so both sides read the same statistics.
    ip.Rgb24To48(wide.get(), b.main.working.get());
    // The documented chain at neutral values but for the channel's contrast, read from the copy.
    auto chain = [&](int channelContrast) {
        CLookupTable t(16);
        for (int k = 0; k < 2; ++k) ip.LutGamma(1.0f, &t);
        for (int k = 0; k < 2; ++k) ip.LutBrightness(0, &t);
        ip.LutContrast(wide.get(), 0, &t);
        ip.LutContrast(wide.get(), channelContrast, &t);
        return NeutralLevels(t, 2);
    };
    // Makes sure a contrast of 50 changes the table at all; without that, the next two checks
    // could not tell green from red.
    EXPECT_NE(chain(50), chain(0));
    EXPECT_EQ(Entries(b.jobs[0].GetGreenTable(0)), chain(50));
    EXPECT_EQ(Entries(b.jobs[0].GetRedTable(0)), chain(0));
}

// Film flag set and negative clear means positive film. Brightness and contrast are worked out at
// 16 bits and then narrowed against the preview, while the levels act on the 8-bit table directly.
TEST(ScanTables, PositiveFilmEightBitTablesNarrowASixteenBitChainOrStayIdentityWithoutPreview) {
    Build none;
    none.main.film = 1;
    none.single(1, 8);
    none.panels.v.brightness[0] = 30;        // skipped: no preview to narrow against
    none.panels.v.outputHighlight[0] = 200;  // the levels still apply
    none.dlg.BuildScanTables(none.jobs);
    CImageProcessor ip;
    CLookupTable levels(8);
    // Brightness 30 is missing from the expected table on purpose: the output highlight is the one
    // step left.
    ip.LutOutputHighlight(200, &levels);
    EXPECT_EQ(Entries(none.jobs[0].GetMasterTable(0)), Entries(&levels));

    Build with;
    with.main.film = 1;
    with.main.hasPreview = 1;
    with.main.working = RampImage(16);
    with.single(1, 8);
    with.panels.v.brightness[0] = 30;
    with.dlg.BuildScanTables(with.jobs);
    CLookupTable wide(16), narrow(8);
    ip.LutBrightness(30, &wide);
    ip.LutContrast(with.main.working.get(), 0, &wide);
    // The target comes first: the 16-bit chain is reduced into the 8-bit table, which is what the
    // job stores.
    ip.Lut16To8(&narrow, &wide);
    EXPECT_EQ(Entries(with.jobs[0].GetMasterTable(0)), Entries(&narrow));
}

// A contrast of 200 is dropped, not clamped to the limit, and the brightness beside it still
// applies.
TEST(ScanTables, AnOutOfRangeStoredValueSkipsOnlyItsOwnStep) {
    Build b;
    TaskAdjustRecord rec;
    rec.values.contrast[0] = 200;  // from an old record
    rec.values.brightness[0] = 20;
    // With a preview present, the missing contrast can only come from its value and not from the
    // lack of an image.
    b.main.hasPreview = 1;
    b.main.working = RampImage(8);
    b.task(0, 1, 8, rec);
    b.dlg.BuildScanTables(b.jobs);
    CImageProcessor ip;
    CLookupTable expect(8);
    ip.LutBrightness(20, &expect);
    EXPECT_EQ(Entries(b.jobs[0].GetMasterTable(0)), Entries(&expect));
}

// In simple film mode the record's brightness and highlight are ignored. A neutral 16-bit chain
// still rounds, so the result is compared with that chain and not with identity; a grey task runs
// it once, for the master.
TEST(ScanTables, SimpleFilmMultiTaskRecordsAreBuiltNeutral) {
    Build b;
    b.main.film = 1;
    b.main.simple = 1;
    TaskAdjustRecord rec;
    rec.values.brightness[0] = 50;
    rec.values.inputHighlight[0] = 100;
    b.task(0, 1, 16, rec);
    b.dlg.BuildScanTables(b.jobs);
    EXPECT_EQ(Entries(b.jobs[0].GetMasterTable(0)), NeutralLevels(CLookupTable(16)));
}

// Depth and mode are read from the first job array and the tables written to the second. The used
// flag follows the fitted value, from the panels in a single task and from the record in a
// multi-task job.
TEST(CurveTables, CurvesBecomeTablesAtTheTaskDepthWithTheFittedFlag) {
    Build b;
    b.single(2, 16);  // grey 16-bit
    Curve256& master = b.panels.curves[0];
    // An inverted curve, so that entry 0 and the top entries differ clearly from identity.
    for (int i = 0; i < 256; ++i) master[size_t(i)] = 255 - i;
    b.panels.fitted = 1;
    b.dlg.BuildCurveTables(b.jobs, b.curveJobs);
    const CLookupTable* t = b.curveJobs[0].GetMasterTable(0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetDepth(), 16);
    // The curve's 255 at input 0 comes out as 65025, not as 65535.
    EXPECT_EQ(t->Data16()[0], 255 * 255);
    // 65280 is 255 * 256, the start of the last step. The curve's final value of 0 does not reach
    // these entries; they stay identity.
    for (int k = 65280; k < 65536; ++k) ASSERT_EQ(t->Data16()[size_t(k)], k);  // the widening leaves the top
    EXPECT_EQ(b.curveJobs[0].IsCurveUsed(), 1);
    EXPECT_EQ(b.jobs[0].GetMasterTable(0)->GetDepth(), 8);  // the first array is only read

    Build m;
    TaskAdjustRecord a, c;
    // Curve index 2 is green: entry 200 becomes 100, while the untouched master curve gives an
    // identity table.
    for (int i = 0; i < 256; ++i) a.curves[2][size_t(i)] = i / 2;
    a.values.fitted = 1;
    m.task(0, 3, 24, a);
    m.task(1, 0, 1, c);
    const CLookupTable* bwBefore = m.curveJobs[1].GetMasterTable(1);
    m.dlg.BuildCurveTables(m.jobs, m.curveJobs);
    EXPECT_EQ(m.curveJobs[0].GetGreenTable(0)->Data8()[200], 100);
    EXPECT_EQ(Entries(m.curveJobs[0].GetMasterTable(0)), Identity(8));
    EXPECT_EQ(m.curveJobs[0].IsCurveUsed(), 1);
    // The black-and-white task stores no curve table, and its default record leaves the used flag
    // at 0.
    EXPECT_EQ(m.curveJobs[1].GetMasterTable(1), bwBefore);
    EXPECT_EQ(m.curveJobs[1].IsCurveUsed(), 0);
}

}  // namespace
}  // namespace k470::ds
