// The "FaxList" text: parsing into recipients, the entry and row forms, and rewrites by pair number
// that copy every other line unchanged.
#include "fax_sender/forms/FaxListText.h"

#include <gtest/gtest.h>

namespace k470::kelvane::faxlist {
namespace {

TEST(FaxListText, ParsesCompletePairsOnly) {
    const auto r = parse("A\nX\nB\n\nC");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(entryOf(r[0].phone, r[0].name), "A^X");
    EXPECT_EQ(entryOf(r[1].phone, r[1].name), "B");
    EXPECT_TRUE(parse("123\n").empty());
    EXPECT_TRUE(parse("").empty());
    // A long line is one line, whatever its length.
    const std::string longName(150, 'n');
    EXPECT_EQ(parse("1\n" + longName + "\n")[0].name, longName);
}

TEST(FaxListText, EntriesAndRows) {
    EXPECT_EQ(splitEntry("0123456^Smith^Jr").phone, "0123456");
    EXPECT_EQ(splitEntry("0123456^Smith^Jr").name, "Smith^Jr");
    EXPECT_EQ(splitEntry("0123456").name, "");
    EXPECT_EQ(splitEntry("1^" + std::string(300, 'x')).name.size(), 255u);
    EXPECT_EQ(rowOf("0123456", "Smith"), "0123456              Smith               ");
    EXPECT_EQ(rowOf("0123456", "Smith").size(), 41u);
    // Whole strings at load; the add and modify operations cut each part first.
    const std::string thirty(30, 'N');
    EXPECT_EQ(rowOf("1", thirty).size(), 21u + 30u);
    EXPECT_EQ(rowOf("1", TruncateText(thirty, 20)), "1                    " + std::string(20, 'N'));
}

TEST(FaxListText, RewritesByPairNumber) {
    const std::string three = "111\nA\n222\nB\n333\n\ntail";
    struct Case {
        const char* name;
        std::string got;
        std::string want;
    } cases[] = {
        {"append", appendPair("", "0123456", "Smith"), "0123456\nSmith\n"},
        {"append without name", appendPair("1\nX\n", "p", ""), "1\nX\np\n\n"},
        {"delete second", removePair(three, 1), "111\nA\n333\n\ntail"},
        {"delete last", removePair(three, 2), "111\nA\n222\nB\ntail"},
        {"delete beyond", removePair(three, 7), three},
        {"delete from empty", removePair("", 0), ""},
        {"modify second", replacePair(three, 1, "999", "Z"), "111\nA\n999\nZ\n333\n\ntail"},
        {"modify to no name", replacePair(three, 0, "888", ""), "888\n\n222\nB\n333\n\ntail"},
        {"modify in empty", replacePair("", 0, "1", "2"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
}  // namespace k470::kelvane::faxlist
