// Numeric command-line values: the whole text is the number, in range, or a refusal naming the option.
#include <gtest/gtest.h>

#include <functional>

#include "platform/args/NumberArg.h"

namespace {

using namespace k470::platform::args;

// Runs parse and returns the text of the ArgError it throws, or an empty string when the value was
// accepted. An accepted value therefore fails the checks below, since no expected text is found in
// an empty string. Any other exception passes through and fails the test.
std::string refusal(const std::function<void()>& parse) {
    try {
        parse();
    } catch (const ArgError& e) {
        return e.what();
    }
    return {};
}

TEST(NumberArg, WholeNumbersTakeOnlyTheWholeTextInRange) {
    EXPECT_EQ(WholeNumber("300", "--dpi", 1, 9600), 300);
    EXPECT_EQ(WholeNumber("-1", "--count", -1, 10), -1);
    EXPECT_EQ(WholeNumber("9600", "--dpi", 1, 9600), 9600);
    // Each entry needs only a part of the refusal's text. 0 and 9601 lie just outside the two
    // bounds, and the last text is too long for a 64-bit integer yet must be refused for its
    // range, not as something other than a number.
    const struct {
        const char* text;
        const char* says;
    } refused[] = {
        {"3x", "--dpi must be a whole number, not \"3x\""},
        {"", "--dpi must be a whole number, not \"\""},
        {" 3", "must be a whole number"},
        {"3 ", "must be a whole number"},
        {"+3", "must be a whole number"},
        {"0x10", "must be a whole number"},
        {"3.0", "must be a whole number"},
        {"0", "--dpi must be between 1 and 9600, not 0"},
        {"9601", "must be between 1 and 9600, not 9601"},
        {"99999999999999999999999", "must be between 1 and 9600"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        EXPECT_NE(refusal([&] { WholeNumber(c.text, "--dpi", 1, 9600); }).find(c.says), std::string::npos)
            << refusal([&] { WholeNumber(c.text, "--dpi", 1, 9600); });
    }
    // The largest uint32_t does not fit a signed 32-bit integer, so this shows that the value
    // arrives whole.
    EXPECT_EQ(WholeNumberAs<uint32_t>("4294967295", "--membuf", 1, 4294967295u), 4294967295u);
}

TEST(NumberArg, NumbersAreFiniteDecimalsInRange) {
    EXPECT_DOUBLE_EQ(Number("2.5", "--timeout", 0.001, 86400), 2.5);
    EXPECT_DOUBLE_EQ(Number("1e2", "--timeout", 0.001, 86400), 100);
    // The C library's strtod would read "inf", "nan" and "0x1p3" as numbers; here they must be
    // refused.
    for (const char* text : {"", "2.5s", "inf", "nan", "-inf", " 1", "1,5", "0x1p3"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(refusal([&] { Number(text, "--timeout", 0.001, 86400); }).find("--timeout must be a number"),
                  std::string::npos);
    }
    EXPECT_EQ(refusal([&] { Number("0", "--timeout", 0.001, 86400); }),
              "--timeout must be between 0.001 and 86400, not 0");
    // Well formed but too large for a double, so the refusal is about the range.
    EXPECT_NE(refusal([&] { Number("1e999", "--timeout", 0.001, 86400); }).find("must be between"), std::string::npos);
}

TEST(NumberArg, ListsCheckEveryPartAndTheirCount) {
    // The last two arguments are the fewest and the most parts allowed; when they are equal the
    // refusal names one count, otherwise "1 to 2".
    EXPECT_EQ(Numbers("0,0,8.5,11.69", "--frame", 0, 100, 4, 4), (std::vector<double>{0, 0, 8.5, 11.69}));
    EXPECT_EQ(Numbers("300", "--dpi", 1, 9600, 1, 2), (std::vector<double>{300}));
    EXPECT_EQ(refusal([&] { Numbers("0,0,8.5", "--frame", 0, 100, 4, 4); }),
              "--frame must be 4 comma-separated numbers, not \"0,0,8.5\"");
    EXPECT_EQ(refusal([&] { Numbers("300,300,300", "--dpi", 1, 9600, 1, 2); }),
              "--dpi must be 1 to 2 comma-separated numbers, not \"300,300,300\"");
    // The trailing comma makes an empty second part: the count of two is allowed, so the part
    // itself is refused, and the text quotes that part rather than the whole list.
    EXPECT_EQ(refusal([&] { Numbers("300,", "--dpi", 1, 9600, 1, 2); }), "--dpi must be a number, not \"\"");
    EXPECT_EQ(refusal([&] { Numbers("300,3x", "--dpi", 1, 9600, 1, 2); }), "--dpi must be a number, not \"3x\"");
    EXPECT_EQ(WholeNumbers("10,-4", "--click", -100, 100, 2, 2), (std::vector<long long>{10, -4}));
    EXPECT_EQ(refusal([&] { WholeNumbers("10,4x", "--click", -100, 100, 2, 2); }),
              "--click must be a whole number, not \"4x\"");
}

}  // namespace
