// The whole-line paths of the simulated sensor and bed against the one-sample reference (sample() and
// at()), and the scan engine's integer steps against the arithmetic they stand for, over every value.

#include "simulator/scanner/physics/K470Physics.h"
#include "simulator/scanner/physics/SimDocument.h"
#include "simulator/scanner/physics/SimSensor.h"
#include "simulator/scanner/physics/SimTransparencyUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace k470::sim {
namespace {

// At 150 dpi an image column covers eight sensor pixels; at 71 dpi sixteen or seventeen.
SimDocument imageDocument(double dpi = 150.0) {
    std::vector<uint8_t> rgb(size_t(97) * 61 * 3);
    std::mt19937 rng(5);
    for (auto& v : rgb) v = uint8_t(rng());
    SimDocument doc;
    doc.setImage(97, 61, rgb, dpi);
    return doc;
}

// Rows that cross the mark, the strip, the lid above the document, every kind of chart row, an image
// row and the rows past the image, at whole and fractional steps.
std::vector<double> rowsToCheck() {
    std::vector<double> rows = {0.0,
                                100.5,
                                BedLayout::kMarkBottomEdge - 0.25,
                                400.0,
                                BedLayout::kOriginY - 0.5,
                                BedLayout::kOriginY,
                                BedLayout::kOriginY + 7.75};
    for (double inch : {0.25, 0.6, 2.99, 3.2, 3.55, 4.05, 5.3, 6.02, 6.7, 7.2, 7.45, 9.0, 11.69, 12.5})
        rows.push_back(BedLayout::kOriginY + inch * 1200.0);
    return rows;
}

TEST(LineSampling, BedLinesAreWhatAtGivesPixelByPixel) {
    SimDocument noMark = SimDocument::chart();
    noMark.setMarkPrinted(false);
    SimTransparencyUnit unit;
    const SimDocument chart = SimDocument::chart();
    const SimDocument image = imageDocument();
    const SimDocument coarse = imageDocument(71.0);
    const std::vector<std::pair<const char*, const BedView*>> views = {{"chart", &chart},
                                                                       {"image", &image},
                                                                       {"image at 71 dpi", &coarse},
                                                                       {"no mark", &noMark},
                                                                       {"transparency unit", &unit}};
    std::vector<float> out(SimSensor::kPixels);
    for (auto [name, view] : views) {
        const BedView& bed = *view;
        for (double y : rowsToCheck())
            for (auto [first, count] :
                 std::vector<std::pair<int, int>>{{0, SimSensor::kPixels}, {66, 10800}, {401, 37}})
                for (int c = 0; c < 3; ++c) {
                    SCOPED_TRACE(testing::Message() << name << " y " << y << " first " << first << " c " << c);
                    const float* line = bed.line(y, c, first, count, out.data());
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(line[i], bed.at(double(first + i) + 0.5, y)[size_t(c)]) << "pixel " << first + i;
                }
    }
}

TEST(LineSampling, SensorLinesAreWhatSampleGivesPixelByPixel) {
    const SimDocument chart = SimDocument::chart();
    const SimDocument image = imageDocument();
    struct Case {
        const BedView* bed;
        double y, exposureMs, lamp;
        uint8_t offset, gain;
        bool swapped;
        int first, count;
    };
    const double inBars = BedLayout::kOriginY + 1.0 * 1200, inPatches = BedLayout::kOriginY + 7.0 * 1200;
    const Case cases[] = {
        {&chart, inBars, 4.0, 1.0, 10, 75, false, 0, SimSensor::kPixels},  // dummy, shielded and active
        {&chart, inPatches, 4.0, 0.73, 40, 200, false, 61, 10810},         // an odd first pixel
        {&chart, inBars, 2.5, 1.0, 0, 255, false, 5000, 301},              // clipped at full scale
        {&chart, inBars, 4.0, 1.0, 255, 0, false, 70, 500},                // clipped at zero
        {&chart, 300.0, 4.0, 0.0, 10, 75, false, 0, 2000},                 // lamp dark: dark levels only
        {&image, BedLayout::kOriginY + 300, 4.0, 1.0, 20, 100, true, 300, 1300},
        {&image, BedLayout::kOriginY + 303.5, 4.0, 0.9, 20, 100, false, -12, 40},   // before the first pixel
        {&chart, inBars, 4.0, 1.0, 10, 75, false, 10880, 40},                       // past the last pixel
        {&image, BedLayout::kOriginY + 304.5, 4.0, 1.0, 20, 100, false, 401, 403},  // an odd first lit pixel
    };
    for (const Case& k : cases)
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "y " << k.y << " first " << k.first << " c " << c);
            SimSensor line, reference;
            line.setColourRowsSwapped(k.swapped);
            reference.setColourRowsSwapped(k.swapped);
            std::vector<uint16_t> out(size_t(k.count));
            line.sampleLine(k.first, k.count, c, k.y, k.exposureMs, k.lamp, *k.bed, k.offset, k.gain, out.data());
            for (int i = 0; i < k.count; ++i)
                ASSERT_EQ(out[size_t(i)],
                          reference.sample(k.first + i, c, k.y, k.exposureMs, k.lamp, *k.bed, k.offset, k.gain))
                    << "pixel " << k.first + i;
        }
}

// Every build of the lit pixels' lanes this machine runs gives the counts of the pixel-by-pixel
// steps, which a build takes for its last pixels (so one pixel at a time is the reference): the
// builds below the widest never run in the sensor here. Rows below zero and above full scale, a
// NaN, both first-pixel parities and a length that leaves a tail.
TEST(LineSampling, EveryLaneBuildGivesThePixelByPixelCounts) {
    const int n = 1021;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> row(-0.2f, 1.6f), response(0.5f, 1.1f), dark(-600.0f, 4000.0f);
    std::vector<float> even(n), odd(n), responses(n), darks(n);
    for (int i = 0; i < n; ++i)
        even[i] = row(rng), odd[i] = row(rng), responses[i] = response(rng), darks[i] = dark(rng);
    even[6] = std::numeric_limits<float>::quiet_NaN();
    const auto levels = litLanesThisMachineRuns();
    ASSERT_FALSE(levels.empty());
    for (const auto& [level, lanes] : levels)
        for (const bool oddFirst : {false, true})
            for (const float light : {0.0f, 900.0f, 41000.0f, 90000.0f}) {
                SCOPED_TRACE(testing::Message() << level << " odd first " << oddFirst << " light " << light);
                std::vector<uint16_t> line(n), one(n);
                lanes(n, oddFirst, even.data(), odd.data(), responses.data(), darks.data(), light, line.data());
                for (int i = 0; i < n; ++i)
                    lanes(1, ((i & 1) != 0) != oddFirst, even.data() + i, odd.data() + i, responses.data() + i,
                          darks.data() + i, light, &one[size_t(i)]);
                ASSERT_EQ(line, one);
            }
}

TEST(LineSampling, NoiseKeepsItsSpreadOnWholeLines) {
    SensorModel noisy;
    noisy.temporalNoiseSigma = 20.0;
    SimSensor quiet, loud(noisy);
    const SimDocument chart = SimDocument::chart();
    std::vector<uint16_t> a(4000), b(4000);
    quiet.sampleLine(3000, 4000, 1, BedLayout::kOriginY + 4800, 4.0, 1.0, chart, 10, 75, a.data());
    loud.sampleLine(3000, 4000, 1, BedLayout::kOriginY + 4800, 4.0, 1.0, chart, 10, 75, b.data());
    double sum = 0, squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(b[i]) - double(a[i]);
        sum += d, squares += d * d;
    }
    const double mean = sum / double(a.size());
    const double sd = std::sqrt(squares / double(a.size()) - mean * mean);
    const double expected = 20.0 * SimSensor::gainOfCode(75);
    EXPECT_NEAR(mean, 0.0, 0.1 * expected);
    EXPECT_NEAR(sd, expected, 0.1 * expected);
}

TEST(ScanEngineSteps, MergedMeanIsTheRoundedMeanOfEverySum) {
    for (uint32_t merge = 1; merge <= 4; ++merge)
        for (uint32_t sum = 0; sum <= 65535 * merge; ++sum)
            ASSERT_EQ(mergedMean(sum, merge), uint16_t(std::round(double(sum) / merge))) << sum << " / " << merge;
}

TEST(ScanEngineSteps, ShadingFloorsAndClipsLikeItsArithmetic) {
    std::mt19937 rng(9);
    for (uint16_t unity : {uint16_t(8192), uint16_t(16384)})
        for (int k = 0; k < 400000; ++k) {
            const auto v = uint16_t(rng()), dark = uint16_t(rng() % 9000), gain = uint16_t(rng());
            const double want = std::clamp(std::floor((double(v) - dark) * gain / unity), 0.0, 65535.0);
            ASSERT_EQ(shadedSample(v, dark, gain, unity), uint16_t(want)) << v << " " << dark << " " << gain;
        }
}

TEST(ScanEngineSteps, GammaLevelsAreTheHighestLevelStartedAtOrBelowEveryInput) {
    std::mt19937 rng(3);
    std::array<uint16_t, 256> rising{}, scrambled{};
    for (int l = 0; l < 256; ++l) rising[size_t(l)] = uint16_t(std::lround(65535.0 * std::pow(l / 255.0, 2.2)));
    for (auto& t : scrambled) t = (rng() % 7 == 0) ? 0xFFFF : uint16_t(rng());  // unused entries, any order
    for (const auto& table : {rising, scrambled}) {
        const std::vector<uint8_t> levels = gammaLevels(table);
        ASSERT_EQ(levels.size(), 65536u);
        for (uint32_t v = 0; v < 65536; ++v) {
            int want = 0;
            for (int l = 255; l > 0; --l)
                if (table[size_t(l)] != 0xFFFF && table[size_t(l)] <= v) {
                    want = l;
                    break;
                }
            ASSERT_EQ(levels[v], want) << "input " << v;
        }
    }
}

}  // namespace
}  // namespace k470::sim
