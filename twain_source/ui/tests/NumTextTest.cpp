/*
 * Checks the text rules of a number box on NumText alone, with no widget. The range, the step and
 * the number of decimals seen so far live in the object, and checking, formatting, undoing a
 * keystroke and stepping draw on them. Formatting can raise the decimals, so the order of calls
 * inside a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "twain_source/ui/NumText.h"

using k470::ds::NumText;

TEST(NumText, CheckCodes) {
    NumText n;
    n.setRange(0.1f, 9.9f);
    struct Case {
        const char* text;
        NumText::Code code;
    } cases[] = {
        {"5", NumText::Valid},        {" 2.5 ", NumText::Valid},      {"+1", NumText::Valid},
        {"9.9", NumText::Valid},      {"10", NumText::OutOfRange},    {"0", NumText::OutOfRange},
        {"nan", NumText::OutOfRange}, {"1e999", NumText::OutOfRange}, {"1.5x", NumText::NotANumber},
        {"", NumText::NotANumber},    {".", NumText::NotANumber},     {"1 2", NumText::NotANumber},
        {"+-1", NumText::NotANumber}, {"0x1A", NumText::NotANumber},  {"-", NumText::LoneSign},
        {"+", NumText::LoneSign},     {"5.", NumText::Valid},         {".5", NumText::Valid},
    };
    // Text that parses but lies outside 0.1 to 9.9 is OutOfRange, the overflowing 1e999 included.
    for (const auto& c : cases) EXPECT_EQ(n.check(c.text), c.code) << '"' << c.text << '"';
}

TEST(NumText, FormatLearnsDecimalsAndNeverForgetsThem) {
    NumText n;
    EXPECT_EQ(n.format(2.0f), "2");
    EXPECT_EQ(n.textFor(2.25f), "2.25");
    EXPECT_EQ(n.decimals(), 2);
    EXPECT_EQ(n.textFor(3.0f), "3.00");
    EXPECT_EQ(n.textFor(1.5f), "1.50");
    // Every character after the point counts ("1.5E-05"), capped at six.
    n.format(1.5e-5f);
    // The part after the point is "5E-05", five characters, so the exponent counts too.
    EXPECT_EQ(n.decimals(), 5);
    n.format(1.234567e-7f);
    EXPECT_EQ(n.decimals(), NumText::kMaxDecimals);
    EXPECT_EQ(n.format(0.5f), "0.500000");
}

TEST(NumText, SetValueRefusesOutOfRangeAndNaN) {
    NumText n;
    n.setRange(0.1f, 9.9f);
    EXPECT_EQ(n.textFor(10.0f), std::nullopt);
    // NaN compares false with both limits, so a plain "below or above" test would let it through.
    EXPECT_EQ(n.textFor(std::nanf("")), std::nullopt);
    EXPECT_EQ(n.textFor(0.05f), std::nullopt);
    EXPECT_EQ(n.textFor(9.9f), "9.9");
}

TEST(NumText, KeystrokesThatBreakTheNumberAreUndone) {
    NumText n;
    n.setRange(0.1f, 9.9f);
    n.format(0.1f);  // one decimal seen
    struct Case {
        const char* before;
        const char* after;
        const char* text;
        bool selectAll;
    } cases[] = {
        {"", ".", "0.1", true},    // an empty box reads as the minimum
        {"", "-", "-", false},     // a sign alone waits for the rest
        {"5", "59", "5.0", true},  // out of range: the old value back, in the current format
        {"5", "", "5.0", true},    // backspace to empty
        {"5", "5.", "5.", false}, {"5.", "5.2", "5.2", false},
        {"-", "-x", "0.1", true},  // the old text was no number: the minimum
    };
    for (const auto& c : cases) {
        const auto t = n.afterKeystroke(c.before, c.after);
        EXPECT_EQ(t.text, c.text) << c.before << " -> " << c.after;
        // The text is selected exactly in the rows where it was replaced, not where the keystroke
        // stands.
        EXPECT_EQ(t.selectAll, c.selectAll) << c.before << " -> " << c.after;
    }
}

TEST(NumText, ChangeAmountClampsToTheRange) {
    NumText n;
    n.setRange(0.0f, 5.0f);
    // 1 - 3 = -2 stops at 0, and 4 + 3 = 7 stops at 5. The "1.0" passed in teaches no decimals,
    // hence "0" and not "0.0".
    EXPECT_EQ(n.changeAmount("1.0", -3), "0");
    EXPECT_EQ(n.changeAmount("4", 3), "5");
    n.setDelta(0.25f);
    EXPECT_EQ(n.changeAmount("1", 1), "1.25");
    EXPECT_EQ(n.valueOf("abc"), 0.0f);
}
