// A task's resolution in dpi against the list that offers it and the files that store its entry.
#include <gtest/gtest.h>

#include "twain_source/engine/ScanChoices.h"
#include "twain_source/engine/TaskSettings.h"

using namespace k470::ds;

TEST(TaskSettings, EveryListEntryIsItsDpiAndBack) {
    for (int index = 0; index < kCustomResIndex; ++index) {
        TaskSettings t;
        t.customDpi = 700;
        SetResolutionIndex(t, index);
        EXPECT_EQ(t.dpi, kResolutionTable[index]) << index;
        EXPECT_FALSE(t.customResolution) << index;
        EXPECT_EQ(ResolutionIndexOf(t), index);
        EXPECT_EQ(t.customDpi, 700) << "the custom value is remembered";
    }
}

TEST(TaskSettings, TheCustomEntryScansAtItsRememberedValue) {
    TaskSettings t;
    SetCustomDpi(t, 600);
    SetResolutionIndex(t, 4);
    EXPECT_EQ(t.dpi, 300);  // a listed entry stays chosen while the custom value changes
    SetResolutionIndex(t, kCustomResIndex);
    EXPECT_EQ(t.dpi, 600);
    // 600 dpi from the list and the custom 600 dpi are two entries of the list.
    EXPECT_EQ(ResolutionIndexOf(t), kCustomResIndex);
    SetCustomDpi(t, 1000);
    EXPECT_EQ(t.dpi, 1000);
    SetResolutionIndex(t, 6);
    EXPECT_EQ(t.dpi, 600);
    EXPECT_EQ(ResolutionIndexOf(t), 6);
}

TEST(TaskSettings, AnIndexOutsideTheListNamesNoEntry) {
    for (int index : {-1, 11, 1 << 30}) {
        TaskSettings t;
        SetResolutionIndex(t, index);
        EXPECT_EQ(ResolutionIndexOf(t), -1) << index;
    }
    TaskSettings odd;
    odd.dpi = 333;
    EXPECT_EQ(ResolutionIndexOf(odd), -1);
}
