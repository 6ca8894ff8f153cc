/*
 * Copies one task's parameters into slot 3 of two caller-owned tables, then resets that slot and
 * checks the defaults. The writer holds pointers to the tables, so the results are read straight
 * from them, while slot, mode, resolution and descreen also go out through a callback. Values
 * wider than a slot field are cut down on the way, and a slot number outside the tables must
 * change nothing.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "twain_source/ui/TaskSlotWriter.h"

namespace k470::ds {
namespace {

TEST(TaskSlots, ATaskIsCopiedAsItsSlotsHoldItAndResetToTheDefaults) {
    std::array<TaskScanSettings, kTaskScanSlots> scan{};
    TaskAdjustTable adjust;
    TaskSlotWriter w({scan.data(), &adjust});
    std::vector<std::array<int, 4>> general;
    w.generalSlot = [&](int s, int mode, int res, int d) { general.push_back({s, mode, res, d}); };
    ScanTaskParams t;
    t.ResetTaskDefaults();
    t.descreenIndex = 0x102;   // the slot keeps the low byte
    t.bitsPerPixel = 0x10030;  // and the low 16 bits
    t.sharpness = 2;
    // Also cut to the low byte: 0x104 reaches the callback as 4.
    t.modeIndex = 0x104;
    t.xResIndex = 7;
    t.adjust.hue[0] = 40;
    t.adjust.inputHighlight[2] = 200;
    t.adjust.threshold = 90;
    t.adjust.levelsGamma[0] = 1.7f;  // not a slot value
    w.CopyTaskToSlot(t, 3);
    EXPECT_EQ(scan[3].descreen, 2);
    EXPECT_EQ(scan[3].colourDepth, 0x30);
    EXPECT_EQ(scan[3].sharpen, 2);
    EXPECT_EQ(adjust.hue[3][0], 40);
    EXPECT_EQ(adjust.inputHighlight[3][2], 200);
    EXPECT_EQ(adjust.threshold[3], 90);
    EXPECT_EQ(adjust.gamma[3][0], t.adjust.gamma[0]);
    EXPECT_EQ(adjust.hue[2][0], 0);                // other slots untouched
    for (int s : {-1, 8}) w.CopyTaskToSlot(t, s);  // out of range: nothing, no write past the arrays
    // A single entry shows that the calls for slots -1 and 8 did not reach the callback either.
    EXPECT_EQ(general, (std::vector<std::array<int, 4>>{{3, 4, 7, 2}}));

    w.ResetSlot(3, false);
    EXPECT_EQ(scan[3].pixelType, 2);
    EXPECT_EQ(scan[3].greyDepth, 8);
    EXPECT_EQ(scan[3].colourDepth, 24);
    EXPECT_EQ(scan[3].descreen, 0);
    EXPECT_EQ(adjust.hue[3][0], 0);
    EXPECT_EQ(adjust.gamma[3][0], 2.2f);
    EXPECT_EQ(adjust.threshold[3], 128);
}

}  // namespace
}  // namespace k470::ds
