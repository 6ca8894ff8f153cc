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
    EXPECT_NE(b.GetData(), a.GetData());
    CLookupTable c(16);
    c = a;
    EXPECT_EQ(c.GetDepth(), 8);
    EXPECT_EQ(c.Data8()[3], 99);
    CLookupTable& self = c;
    c = self;
    EXPECT_EQ(c.Data8()[3], 99);
    CLookupTable empty(0);
    c = empty;
    EXPECT_EQ(c.GetDepth(), 0);
    EXPECT_EQ(c.GetData(), nullptr);
    CLookupTable moved(std::move(b));
    EXPECT_EQ(moved.Data8()[3], 99);
    EXPECT_EQ(b.GetDepth(), 0);
}
