// The print-size table: fit and actual size, the integer resolution ratio, the one printer that takes
// pixels as they are, and the sizes that cannot be printed.
#include <gtest/gtest.h>

#include "panel/print/PrintSize.h"

namespace k470::panel::print {
namespace {

TEST(PrintSize, Table) {
    const DeviceMetrics a4at300{2480, 3508, 600, 600};
    struct Case {
        float w, h;
        int xr, yr;
        bool fit;
        bool distiller;
        std::optional<PrintSize> expected;
    };
    const Case cases[] = {
        // Fit, limited by the width: scaled, not truncated.
        {2548, 3504, 300, 300, true, false, PrintSize{2480.0f, 3410.486572265625f}},
        {3000, 1000, 300, 300, true, false, PrintSize{2480.0f, 826.6666259765625f}},
        // Fit, limited by the height: truncated.
        {1000, 2000, 300, 300, true, false, PrintSize{1754, 3508}},
        // Unequal resolutions: the ratio in whole steps (600/300 = 2, 300/200 = 1, 600/200 = 3).
        {1000, 500, 600, 300, true, false, PrintSize{2480, 1240}},
        {1000, 1000, 300, 200, true, false, PrintSize{2480, 2480}},
        {500, 1500, 200, 600, true, false, PrintSize{826.6666259765625f, 2480}},
        // Actual size: the scanned inches at the printer's resolution, truncated.
        {2548, 3504, 300, 150, false, false, PrintSize{5096, 14016}},
        {1001, 1001, 400, 600, false, false, PrintSize{1501, 1001}},
        // Pixel for pixel, both modes.
        {1000.5f, 800, 300, 300, true, true, PrintSize{1000.5f, 800}},
        {1000.5f, 800, 300, 300, false, true, PrintSize{1000, 800}},
        // Nothing to print.
        {0, 800, 300, 300, true, false, std::nullopt},
        {800, 0.5f, 300, 300, false, false, std::nullopt},
        {800, 800, 0, 300, true, false, std::nullopt},
        {800, 800, 300, 0, false, false, std::nullopt},
        {800, 800, 0, 300, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ComputePrintSize({c.w, c.h, c.xr, c.yr, c.fit, c.distiller, a4at300});
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.xr) + "/" +
                                 std::to_string(c.yr) + (c.fit ? " fit" : " actual");
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << what;
        if (!got) continue;
        EXPECT_EQ(got->width, c.expected->width) << what;
        EXPECT_EQ(got->height, c.expected->height) << what;
    }
    // A printable area or printer resolution of zero has no size either.
    EXPECT_FALSE(ComputePrintSize({800, 800, 300, 300, true, false, {0, 3508, 600, 600}}));
    EXPECT_FALSE(ComputePrintSize({800, 800, 300, 300, false, false, {2480, 3508, 600, 0}}));
}

TEST(PrintSize, DistillerCaseNeedsVersionFourThatPrinterAndGrey) {
    EXPECT_TRUE(IsDistillerCase(4, "Acrobat Distiller", 1));
    EXPECT_FALSE(IsDistillerCase(5, "Acrobat Distiller", 1));
    EXPECT_FALSE(IsDistillerCase(4, "acrobat distiller", 1));
    EXPECT_FALSE(IsDistillerCase(4, "Acrobat Distiller", 0));
}

}  // namespace
}  // namespace k470::panel::print
