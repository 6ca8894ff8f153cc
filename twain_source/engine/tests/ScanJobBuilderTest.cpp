// The scan-job builder over plain window state, a recording prompt and a scripted free-space port.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/ScanJobBuilder.h"

namespace k470::ds {
namespace {

// Stands in for the user: it keeps the message ids in order and answers confirmations from a
// preset flag. Each message must also carry some text, whichever test triggers it.
struct Prompt final : IUserPrompt {
    std::vector<int> shown;
    int asked = 0;
    bool wanted = true, answer = true;
    void ShowMessage(int id, const std::string& text) override {
        shown.push_back(id);
        EXPECT_FALSE(text.empty());
    }
    bool ConfirmationWanted() override { return wanted; }
    // The comma expression counts the question first and then returns the preset answer, so asked
    // tells how often the user was bothered.
    bool ConfirmLargeScan(double) override { return ++asked, answer; }
};

// Free space starts at the largest 64-bit value, so each request fits until a test lowers it. The
// last folder and byte count are kept for checking.
struct Disk final : IDiskSpace {
    uint64_t free = ~0ull;
    std::filesystem::path asked;
    uint64_t needed = 0;
    bool HasDiskSpace(const std::filesystem::path& folder, uint64_t n) override {
        asked = folder, needed = n;
        return n <= free;
    }
};

// Each step logs its own number, so a comparison with {1, 2, 3} proves both that all three ran and
// that they ran in this order.
struct Tables final : IJobTables {
    std::vector<int> calls;
    void BuildScanTables(CScanJob*) override { calls.push_back(1); }
    void EmptyTableStep(CScanJob*, CScanJob*) override { calls.push_back(2); }
    void BuildCurveTables(CScanJob*, CScanJob*) override { calls.push_back(3); }
};

// Writes the low byte first whatever the host's byte order: 6 becomes 06 00 00 00.
void putI32(std::ofstream& f, int32_t v) {
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>(v >> (8 * i)));
}

class Builder : public ::testing::Test {
protected:
    test::TempRoot root;
    Prompt prompt;
    Disk disk;
    ScanJobBuilder builder{prompt, disk};
    std::vector<CScanJob> jobs = std::vector<CScanJob>(8), curves = std::vector<CScanJob>(8);
    JobBuildInputs in;
    // This only names the settings file; it comes into being when a test calls writeSettings.
    void SetUp() override {
        in.settingsFile = root.path() / "Settings.dat";
        in.outputFolder = root.path();
        for (auto& t : in.tasks) t.ResetTaskDefaults();
    }
    // Lays out a 4-byte default mode, four more 4-byte numbers, then 10 bytes per preset: two
    // single bytes and two 4-byte numbers. Five presets make 4 + 16 + 50 = 70 bytes.
    void writeSettings(int defaultMode, std::vector<std::array<int, 4>> presets) {
        std::ofstream f(in.settingsFile, std::ios::binary);
        putI32(f, defaultMode);
        for (int v : {0, 0, 6, 0}) putI32(f, v);
        for (const auto& p : presets) {
            f.put(static_cast<char>(p[0]));
            f.put(static_cast<char>(p[1]));
            putI32(f, p[2]);
            putI32(f, p[3]);
        }
    }
};

TEST_F(Builder, SimpleDefaultsScanTheWholeA4PageAndMakeTables) {
    in.simpleMode = true;
    Tables tables;
    ASSERT_EQ(builder.BuildScanJobs(in, jobs.data(), 1, curves.data(), &tables), 1);
    const CScanJob& j = jobs[0];
    EXPECT_EQ(j.GetXResolution(), 300);  // magazine preset
    EXPECT_EQ(j.GetMode(), 3);
    EXPECT_EQ(j.GetBitsPerPixel(), 24);
    EXPECT_EQ(j.GetDescreen(), 2);
    EXPECT_FLOAT_EQ(j.GetRight(), 8.5f);
    EXPECT_FLOAT_EQ(j.GetBottom(), 11.69f);
    EXPECT_EQ(tables.calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(disk.asked, root.path()) << "free space is checked where the scan is written";
    // 300 dpi over 8.5 inches is 2550 pixels, or 7650 bytes in colour; times about 3507 lines this
    // is some 26.8 million bytes, plus 50. The float operands are kept as they are so that
    // truncation matches the builder's result.
    EXPECT_EQ(disk.needed, static_cast<uint64_t>(300.0 * 8.5f * 3 * 300.0 * 11.69f) + 50);
}

TEST_F(Builder, PresetFileIsReadAndADamagedOneFallsBackToTheDefaults) {
    in.simpleMode = true;
    in.basicDepthHost = true;
    writeSettings(3, {{3, 0, 2, 7}, {3, 2, 0, 4}, {0, 0, 0, 4}, {3, 0, 0, 1}, {1, 0, 0, 4}});
    ASSERT_EQ(builder.BuildScanJobSimple(in, jobs[0], 0), 1);
    EXPECT_EQ(jobs[0].GetMode(), 2) << "colour reads as the basic hosts' colour";
    EXPECT_EQ(jobs[0].GetBitsPerPixel(), 24);
    EXPECT_EQ(jobs[0].GetXResolution(), 1200);
    EXPECT_FLOAT_EQ(jobs[0].GetBottom(), 11.0f) << "Letter";
    EXPECT_EQ(builder.Presets().defaultMode, 2);

    // The first preset now ends in 99 where the valid file had 7. The build still succeeds, with a
    // default resolution in place of the stored one.
    writeSettings(3, {{3, 0, 0, 99}, {3, 2, 0, 4}, {0, 0, 0, 4}, {3, 0, 0, 1}, {1, 0, 0, 4}});
    in.basicDepthHost = false;
    ASSERT_EQ(builder.BuildScanJobSimple(in, jobs[0], 0), 1);
    EXPECT_EQ(jobs[0].GetXResolution(), 600) << "an impossible index sets the file aside";
}

TEST_F(Builder, PixelChecksAndTheirMessagesWithAndWithoutATurn) {
    // At 100 dpi a hundredth of an inch is one pixel, so the rectangles read directly as pixel
    // sizes. Messages 85 and 86 are for the width in modes 0 and 1, and 87 is for the height. An
    // odd number of quarter turns swaps the sides: a selection 31 wide gives 85 unturned but 87
    // after one turn, and one 23 high gives 87 unturned but 86 after three.
    struct Case {
        int mode, dpi;
        PreviewRect sel;  // hundredths of an inch on A4
        int turns;
        int expect;  // 0 passes
    } cases[] = {
        {0, 100, {0, 0, 40, 100}, 0, 0},                                    // 40 px -> 32
        {0, 100, {0, 0, 31, 100}, 0, 85},                                   // 31 px -> 0
        {0, 100, {0, 0, 31, 100}, 1, 87}, {1, 100, {0, 0, 25, 100}, 0, 0},  // 25 -> 24
        {1, 100, {0, 0, 23, 100}, 0, 86}, {1, 100, {0, 0, 100, 23}, 0, 87}, {1, 100, {0, 0, 100, 23}, 3, 86},
    };
    for (const auto& c : cases) {
        // The prompt outlives each case, so its list is emptied to keep one case's message out of
        // the next comparison.
        prompt.shown.clear();
        in.hasPreview = true;
        in.task.colourIndex = c.mode;
        SetResolutionIndex(in.task, 1);
        in.selection = c.sel;
        in.previewQuarterTurns = c.turns;
        const int rc = builder.BuildScanJobAdvanced(in, jobs[0]);
        if (c.expect == 0) {
            EXPECT_EQ(rc, 1);
            EXPECT_TRUE(prompt.shown.empty());
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(prompt.shown, std::vector<int>{c.expect});
        }
    }
}

TEST_F(Builder, LargeScansAreConfirmedOnceAndTooLargeOnesRefused) {
    in.multiTask = true;
    in.frameCount = 2;
    for (int i = 0; i < 2; ++i) {
        in.frameRects[i] = {0, 0, 850, 1169};
        in.tasks[i].modeIndex = 3;
        in.tasks[i].xResIndex = 6;  // 600 dpi A4 colour: about 102 MB each
    }
    ASSERT_EQ(builder.BuildScanJobs(in, jobs.data(), 0, curves.data()), 1);
    // Two large frames lead to a single question, since the confirmation covers the build and not
    // each frame.
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(jobs[1].GetTaskXResolution(1), 600);

    prompt.answer = false;
    prompt.asked = 0;
    EXPECT_EQ(builder.BuildScanJobs(in, jobs.data(), 0, curves.data()), 0);
    EXPECT_TRUE(prompt.shown.empty()) << "a declined confirmation says nothing";
    EXPECT_TRUE(builder.DiscardFrames());

    in.tasks[0].xResIndex = 9;  // 4800 dpi: about 6.4 GB

    // The user would agree this time, yet the build must still fail: a scan past the limit is
    // refused with message 83, whatever the answer.
    prompt.answer = true;
    EXPECT_EQ(builder.BuildScanJobs(in, jobs.data(), 0, curves.data()), 0);
    EXPECT_EQ(prompt.shown.back(), 83);
    in.tasks[0].customDpi = 25600;  // past the capability maximum
    // Clearing first lets the exact comparison below show that this refusal gives one message, not
    // a leftover from the previous build.
    prompt.shown.clear();
    EXPECT_EQ(builder.BuildScanJobs(in, jobs.data(), 0, curves.data()), 0);
    EXPECT_EQ(prompt.shown, std::vector<int>{83});
}

TEST_F(Builder, LowDiskSpaceStopsTheBuild) {
    in.simpleMode = true;
    // The default A4 colour page needs about 26.8 million bytes, so 1000 free bytes make the disk
    // port refuse.
    disk.free = 1000;
    EXPECT_EQ(builder.BuildScanJobs(in, jobs.data(), 0, curves.data()), 0);
    EXPECT_EQ(prompt.shown, std::vector<int>{84});
}

// The task asks for descreen 2, but choosing the custom entry makes the job carry 0. With no
// preview there is no selection, so the width is the full 8.5 inches.
TEST_F(Builder, CustomResolutionClearsTheDescreen) {
    in.hasPreview = false;
    in.task.colourIndex = 1;
    in.task.descreen = 2;
    SetResolutionIndex(in.task, kCustomResolutionIndex);
    SetCustomDpi(in.task, 200);
    ASSERT_EQ(builder.BuildScanJobAdvanced(in, jobs[0]), 1);
    EXPECT_EQ(jobs[0].GetXResolution(), 200);
    EXPECT_EQ(jobs[0].GetDescreen(), 0);
    EXPECT_FLOAT_EQ(jobs[0].GetRight(), 8.5f);
}

}  // namespace
}  // namespace k470::ds
