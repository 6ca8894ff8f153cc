// The curve fit, the curve box's mappings and the colour wheel's against the reference values an
// independent script computes (gen_adjust_golden.py).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "twain_source/adjust/CurveModel.h"
#include "twain_source/adjust/HsbModel.h"

namespace k470::ds {
namespace {

// A record is a kind and two integers, then for a fit two more integers, one token that is read
// and ignored, and either none or 256 curve entries. The other kinds hold that token and the
// expected pair.
TEST(AdjustGeometry, AgreesWithTheReferenceScript) {
    std::ifstream in(K470_ADJUST_GOLDEN);
    ASSERT_TRUE(in) << K470_ADJUST_GOLDEN;
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind, eq;
        int a, b;
        s >> kind >> a >> b;
        if (kind == "fit") {
            int c, d;
            s >> c >> d >> eq;
            // Read as text first, because this field is either the word none or curve entry 0; the
            // other 255 entries follow only in the second case.
            std::string first;
            s >> first;
            Curve256 curve{};
            const bool ok = CurveModel::FitCurve({a, b}, {c, d}, curve);
            if (first == "none") {
                EXPECT_FALSE(ok) << line.substr(0, 40);
            } else {
                ASSERT_TRUE(ok) << line.substr(0, 40);
                EXPECT_EQ(curve[0], std::stoi(first)) << line.substr(0, 40);
                for (int v = 1; v < 256; ++v) {
                    int want;
                    s >> want;
                    ASSERT_EQ(curve[size_t(v)], want) << line.substr(0, 20) << " entry " << v;
                }
            }
        } else {
            int x, y;
            s >> eq >> x >> y;
            ui::IPoint got;
            if (kind == "v2c") got = CurveModel::ValueToClient({a, b});
            if (kind == "c2v") got = CurveModel::ClientToValue({a, b});
            if (kind == "hs2p") got = HsbModel::HueSatToPoint(a, b);
            // Hue goes into x and saturation into y, so the comparison below serves all four
            // mappings.
            if (kind == "p2hs") HsbModel::PointToHueSat({a, b}, &got.x, &got.y);
            EXPECT_EQ(got, (ui::IPoint{x, y})) << line;
        }
        ++checked;
    }
    // An empty or cut-off reference file would end the loop early without a failure; this count
    // catches that.
    EXPECT_GT(checked, 700);
}

}  // namespace
}  // namespace k470::ds
