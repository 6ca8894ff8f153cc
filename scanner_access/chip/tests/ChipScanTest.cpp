// Whole scans through the chip device on the simulated K470: the image must show the chart where
// the programmed geometry puts it, with the colour rows and the stagger corrected.

#include "ChipTestRig.h"

#include "simulator/scanner/physics/SimDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace k470::velkaro {
namespace {

using sim::BedLayout;
using sim::TestChart;
using test::ChipRig;
using test::scanRequest;

struct Image {
    uint32_t width = 0, lines = 0, channels = 3, sampleBytes = 1;
    std::vector<uint8_t> bytes;
    double at(uint32_t x, uint32_t y, uint32_t c) const {
        const size_t i = (size_t(y) * width + x) * channels + c;
        if (sampleBytes == 1) return bytes[i];
        return (bytes[2 * i] | bytes[2 * i + 1] << 8) / 257.0;
    }
};

Image scanChart(ChipRig& rig, uint16_t dpi, float exposure, uint8_t depth, double topInch, double heightInch,
                double widthInch) {
    // Warm the lamp first so the image does not brighten down the page.
    EXPECT_TRUE(rig.device->SetLampState(0, 1));
    rig.bench.clock().advance(120'000);
    const uint16_t pixels = static_cast<uint16_t>(widthInch * dpi);
    const uint32_t lines = static_cast<uint32_t>(heightInch * dpi);
    // The session's top line counts to the green row of the first output line, which lies one colour
    // line distance (24 steps) past the first line the chip scans.
    const int32_t topLine = static_cast<int32_t>(BedLayout::kOriginY + topInch * 1200 - 24);
    AsicScanRequest r =
        scanRequest(dpi, true, depth, static_cast<uint16_t>(BedLayout::kOriginX), pixels, topLine, lines, exposure);
    uint8_t size = 0;
    Image img;
    EXPECT_TRUE(rig.device->SetupScan(size, r));
    img.width = pixels;
    img.lines = lines;
    img.sampleBytes = depth == 0x80 ? 2 : 1;
    const uint32_t bpl = rig.engine().BytesPerLine();
    EXPECT_EQ(bpl, pixels * 3 * img.sampleBytes);
    img.bytes.resize(size_t(bpl) * lines);
    for (uint32_t done = 0; done < lines;) {
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(64, lines - done));
        EXPECT_FALSE(rig.device->ReadLines(n, img.bytes.data() + size_t(done) * bpl, 0)) << "at line " << done;
        done += n;
    }
    EXPECT_TRUE(rig.device->EndScan());
    return img;
}

// Where the profile falls from light to dark after `from`: the centre of the fall (the centroid of
// the drops around the first crossing of the midpoint), so an edge blurred over a pixel or two by
// the merge still has one well-defined position.
double fallingEdge(const std::vector<double>& profile, size_t from) {
    const double light = profile[from];
    double dark = light;
    for (double v : profile) dark = std::min(dark, v);
    const double mid = (light + dark) / 2;
    for (size_t i = from + 1; i < profile.size(); ++i) {
        if (profile[i] >= mid) continue;
        double weight = 0, sum = 0;
        for (size_t k = std::max(from + 1, i > 6 ? i - 6 : 1); k < std::min(profile.size(), i + 7); ++k) {
            const double drop = std::max(0.0, profile[k - 1] - profile[k]);
            weight += drop;
            sum += drop * k;
        }
        return sum / weight - 0.5;
    }
    return -1;
}

void checkChartGeometry(ChipRig& rig, uint16_t dpi, float exposure, uint8_t depth) {
    // 2.8 in to 3.7 in down the chart: the vertical bars end at 3.0 in, a horizontal bar lies at
    // 3.5 in. The window starts at the document's left edge and is 1.2 in wide.
    const double top = 2.8;
    const Image img = scanChart(rig, dpi, exposure, depth, top, 0.9, 1.2);
    const double scale = dpi / 1200.0;
    // The window starts at the sensor pixel the merge rounds the left start down to.
    const uint32_t merge = dpi >= 1200 ? 1 : dpi >= 400 ? 2 : 4;
    const double startPixel = std::floor(BedLayout::kOriginX / merge) * merge;

    // Vertical bars, on a line above 3.0 in, each channel.
    const uint32_t row = static_cast<uint32_t>(0.1 * dpi);
    for (uint32_t c = 0; c < 3; ++c) {
        std::vector<double> profile(img.width);
        for (uint32_t x = 0; x < img.width; ++x) profile[x] = img.at(x, row, c);
        size_t from = 0;
        for (double barInch : {0.5, 1.0}) {
            const double expected = (BedLayout::kOriginX + barInch * 1200 - startPixel) * scale;
            const double edge = fallingEdge(profile, from);
            EXPECT_NEAR(edge, expected, 1.0) << "bar at " << barInch << " in, channel " << c;
            from = static_cast<size_t>(expected + 0.15 * dpi);
        }
    }
    // The horizontal bar at 3.5 in: its top edge in each channel, down a column right of the bars.
    double edges[3];
    const uint32_t column = static_cast<uint32_t>(1.1 * dpi);
    for (uint32_t c = 0; c < 3; ++c) {
        std::vector<double> profile(img.lines);
        for (uint32_t y = 0; y < img.lines; ++y) profile[y] = img.at(column, y, c);
        edges[c] = fallingEdge(profile, static_cast<size_t>(0.3 * dpi));
        EXPECT_NEAR(edges[c], (3.5 - top) * dpi, 1.0) << "channel " << c;
    }
    EXPECT_NEAR(edges[0], edges[1], 1.0);
    EXPECT_NEAR(edges[2], edges[1], 1.0);
    // Even and odd pixels agree: at 1200 dpi the stagger correction puts both on the same line.
    if (dpi == 1200) {
        for (uint32_t x : {column, column + 1}) {
            std::vector<double> profile(img.lines);
            for (uint32_t y = 0; y < img.lines; ++y) profile[y] = img.at(x, y, 1);
            EXPECT_NEAR(fallingEdge(profile, 360), edges[1], 1.0) << "pixel " << x;
        }
    }
}

TEST(ChipScan, ChartGeometryAt300DpiColour) {
    ChipRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    checkChartGeometry(rig, 300, 4.0f, 0x08);
}

TEST(ChipScan, ChartGeometryAt1200DpiColourSixteenBits) {
    ChipRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    checkChartGeometry(rig, 1200, 8.0f, 0x80);
}

TEST(ChipScan, ChartGeometryAt600DpiColour) {
    ChipRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    checkChartGeometry(rig, 600, 6.0f, 0x08);
}

// The chip's feed counts the ramps' steps into the distance to the first line, quarter steps
// included: the first line lies exactly at the request's top line, whatever the speed.
TEST(ChipScan, FirstLineLiesAtTheTopLine) {
    for (const uint16_t dpi : {300, 600, 1200}) {
        ChipRig rig;
        ASSERT_TRUE(rig.configureAndOpen());
        const int32_t topLine = 682;
        AsicScanRequest r =
            scanRequest(dpi, true, 0x08, static_cast<uint16_t>(BedLayout::kOriginX), 300, topLine, 64, 4.0f);
        uint8_t size = 0;
        ASSERT_TRUE(rig.device->SetupScan(size, r)) << dpi;
        EXPECT_DOUBLE_EQ(rig.physics().firstLinePosition(), topLine) << dpi << " dpi";
        EXPECT_TRUE(rig.device->EndScan());
    }
}

}  // namespace
}  // namespace k470::velkaro
