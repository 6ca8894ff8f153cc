// The panels' tables on a real scan: jobs built by the scan-job builder with the adjustment page's
// table building, handed to the scan engine as the data source hands them, scanned on the scripted
// driver.

#include <gtest/gtest.h>

#include <algorithm>

#include "twain_source/adjust/AdjustPanels.h"
#include "twain_source/adjust/tests/AdjustFakes.h"
#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/engine/tests/EngineFixture.h"

namespace k470::ds::test {
namespace {

using ds::testing::FakeMain;
using ds::testing::FakeTasks;
using ds::testing::RecordingHost;

// Agrees to large scans and asks for no confirmation, so the builder is not held up by a question.
struct Prompt final : IUserPrompt {
    void ShowMessage(int, const std::string&) override {}
    bool ConfirmationWanted() override { return false; }
    bool ConfirmLargeScan(double) override { return true; }
};
struct Disk final : IDiskSpace {
    bool HasDiskSpace(const std::filesystem::path&, uint64_t) override { return true; }
};

// Joins the engine fixture with a full set of panels, so that a value typed on a page can be
// followed into the scanned samples.
class AdjustScan : public EngineFixture {
protected:
    FakeMain main;
    FakeTasks tasks;
    TaskAdjustTable table;
    DsContext context;
    TaskSettings task;
    RecordingHost views[4];
    // Declared last because it is built on the members above; they have to exist before it and
    // outlive it.
    AdjustPanels panels{main, tasks, table, context, task, {&views[0], &views[1], &views[2], &views[3]}};

    // Builds the grey job of the page's state and hands its tables to the engine.
    void buildGreyJob() {
        Prompt prompt;
        Disk disk;
        ScanJobBuilder builder(prompt, disk);
        std::vector<CScanJob> jobs(8), curves(8);
        JobBuildInputs in;
        in.settingsFile = root.path() / "Settings.dat";
        in.outputFolder = root.path();
        // Each task starts from its defaults, so that the only adjustments in the job are those
        // the test made on the panels.
        for (auto& t : in.tasks) t.ResetTaskDefaults();
        in.task.colourIndex = 1;  // grey, 8 bits
        SetResolutionIndex(in.task, 4);
        // Passing the panels' tables is what brings the page's values into the job. The ASSERT
        // macros return from the function they stand in, which is why this helper is void.
        ASSERT_EQ(builder.BuildScanJobs(in, jobs.data(), 0, curves.data(), &panels.Tables()), 1);
        ASSERT_EQ(jobs[0].GetBitsPerPixel(), 8);
        // Each table goes over together with its used flag, for the scan tables and the curve
        // tables alike, all at index 0.
        state.scanTables->SetMasterTable(jobs[0].GetMasterTable(0), 0);
        state.scanTables->SetTaskAdjustUsed(0, jobs[0].IsTaskAdjustUsed(0));
        state.curveTables->SetMasterTable(curves[0].GetMasterTable(0), 0);
        state.curveTables->SetTaskCurveUsed(0, curves[0].IsCurveUsed());
        params.pixelTypeCode = 2;
        params.bitsPerPixel = 8;
        params.xResolution = params.yResolution = 300;
        params.width = 400;
        params.height = 40;
    }
};

TEST_F(AdjustScan, MasterBrightnessBrightensEveryGreySampleByItsStep) {
    panels.Basic().OnEditChange(BasicAdjustModel::kBrightness, "40");
    // Typing alone leaves the value pending behind a timer; playing the timer by hand commits it
    // before the job is built.
    panels.Basic().OnTimer(BasicAdjustModel::kBrightness);
    buildGreyJob();
    ASSERT_EQ(start(), 0);
    const auto image = readAllStrips(4);
    ASSERT_FALSE(image.empty());
    const size_t w = stripLineBytes();
    // w + i lies in the second line, matching row 1 of the scripted samples. A sample of 100
    // should come out as 140, and one of 230 would give 270 and is capped at 255.
    for (size_t i = 0; i < w; i += 7) EXPECT_EQ(image[w + i], std::min(ScriptedDriver::sample(1, i) + 40, 255)) << i;
}

TEST_F(AdjustScan, AnInputShadowOf50SendsEverythingAtOrBelowItToBlack) {
    auto& levels = panels.Levels();
    levels.OnEditChange(LevelsModel::kEditInShadow, "50");
    levels.OnTimer(LevelsModel::kInShadowTimer);
    buildGreyJob();
    ASSERT_EQ(start(), 0);
    const auto image = readAllStrips(4);
    const size_t w = stripLineBytes();
    int dark = 0;
    for (size_t i = 0; i < w; ++i) {
        const int raw = ScriptedDriver::sample(1, i);
        if (raw <= 50) {
            EXPECT_EQ(image[w + i], 0) << i;
            ++dark;
        } else {
            EXPECT_GT(image[w + i], 0) << i;
        }
    }
    // Guards against an empty proof: without enough samples at or below 50, the check for black
    // would hardly have been exercised.
    EXPECT_GT(dark, 10);
}

}  // namespace
}  // namespace k470::ds::test
