/*
 * Checks that a lookup table starts as the identity at depth 8 (256 entries) or 16 (65,536
 * entries), and has depth 0 and no data at an unsupported depth. Changing depth discards written
 * values, while copies and assignments carry depth and entries over. The last test follows one
 * table from unwritten through its first write to a new depth.
 */
#include "common/image/CLookupTable.h"

#include <gtest/gtest.h>

using k470::image::CLookupTable;

TEST(LookupTable, DepthsAndIdentity) {
    CLookupTable def;
    ASSERT_EQ(def.GetDepth(), 16);
    EXPECT_EQ(def.Data16()[65535], 65535);
    CLookupTable t8(8);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t8.Data8()[i], i);
    CLookupTable odd(12);
    EXPECT_EQ(odd.GetDepth(), 0);
    EXPECT_EQ(odd.GetData(), nullptr);
    EXPECT_TRUE(odd.Data8().empty());
    EXPECT_TRUE(odd.Data16().empty());
}

TEST(LookupTable, SetDepthRestartsOnlyOnChange) {
    CLookupTable t(16);
    // 1234 differs from the identity value 7, so it shows whether setting the same depth again
    // wrongly resets the table.
    t.Data16()[7] = 1234;
    EXPECT_EQ(t.SetDepth(16), 1);
    EXPECT_EQ(t.Data16()[7], 1234);
    EXPECT_EQ(t.SetDepth(8), 1);
    EXPECT_EQ(t.GetDepth(), 8);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t.Data8()[i], i);
    t.SetDepth(3);
    EXPECT_EQ(t.GetDepth(), 0);
    EXPECT_EQ(t.GetData(), nullptr);
}

TEST(LookupTable, CopyAndAssign) {
    CLookupTable a(8);
    a.Data8()[3] = 99;
    CLookupTable b(a);
    EXPECT_EQ(b.GetDepth(), 8);
    EXPECT_EQ(b.Data8()[3], 99);
    // Distinct pointers mean a later write to one table can't reach the other.
    EXPECT_NE(b.GetData(), a.GetData());
    CLookupTable c(16);
    c = a;
    EXPECT_EQ(c.GetDepth(), 8);
    EXPECT_EQ(c.Data8()[3], 99);
    // Assigning through a reference to the same object must not release the entries before they
    // are copied.
    CLookupTable& self = c;
    c = self;
    EXPECT_EQ(c.Data8()[3], 99);
    CLookupTable empty(0);
    c = empty;
    EXPECT_EQ(c.GetDepth(), 0);
    EXPECT_EQ(c.GetData(), nullptr);
    CLookupTable moved(std::move(b));
    EXPECT_EQ(moved.Data8()[3], 99);
    // Moving takes the depth along with the entries, leaving the source at depth 0.
    EXPECT_EQ(b.GetDepth(), 0);
}

// A table holds no entries until it is written: it reads as the identity (every entry, both depths),
// its copies too, and the first write starts from the identity without changing a copy made before.
TEST(LookupTable, AnUnwrittenTableReadsAsTheIdentityAndOwnsEntriesOnlyOnceWritten) {
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const size_t n = depth == 8 ? 256 : 65536;
        const auto entry = [depth](const CLookupTable& t, size_t i) -> int {
            return depth == 8 ? t.Data8()[i] : t.Data16()[i];
        };
        CLookupTable t(depth);
        // Reads go through a const reference, because they must leave the table without entries of
        // its own.
        const CLookupTable& read = t;
        EXPECT_FALSE(t.OwnsEntries());
        ASSERT_EQ(depth == 8 ? read.Data8().size() : read.Data16().size(), n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(entry(read, i), int(i));
        EXPECT_FALSE(t.OwnsEntries());

        const CLookupTable before(t);
        EXPECT_FALSE(before.OwnsEntries());
        if (depth == 8)
            t.Data8()[200] = 7;
        else
            static_cast<uint16_t*>(t.GetData())[40000] = 7;
        EXPECT_TRUE(t.OwnsEntries());
        const size_t written = depth == 8 ? 200 : 40000;
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(entry(read, i), i == written ? 7 : int(i)) << i;
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(entry(before, i), int(i)) << i;
        EXPECT_EQ(read.GetData(), t.GetData());

        // A new depth is the identity again, without entries of its own.
        t.SetDepth(depth == 8 ? 16 : 8);
        EXPECT_FALSE(t.OwnsEntries());
        // Starting at depth 8, the table is now 16 bits deep, so its last entry is 65535; starting
        // at 16, it is 255.
        EXPECT_EQ(depth == 8 ? read.Data16()[65535] : read.Data8()[255], depth == 8 ? 65535 : 255);
    }
}
