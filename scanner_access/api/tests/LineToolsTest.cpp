// The line tools and the session's line steps on their worked examples.

#include "scanner_access/session/LineTools.h"
#include "scanner_access/session/ScanSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace k470::velkaro {
namespace {

// Checks the line steps against small worked values and, where several processor-specific loops
// exist, against slow reference versions written out here. Those loops come as lists of a name and
// a function: the public call covers the first entry, and the tests call the others directly.
// Steps that belong to the session read its colour, depth, resolution and settings fields, so a
// test sets these before the call. Random input uses fixed seeds, so a failure repeats with the
// same data.
TEST(LineTools, PixelAndPlaneOrderRoundTrip) {
    LineTools t;
    uint8_t line[6] = {'R', 'G', 'B', 'r', 'g', 'b'};
    ASSERT_TRUE(t.PixelsToPlanes(8, 2, 1, line));
    EXPECT_EQ(std::memcmp(line, "RrGgBb", 6), 0);
    ASSERT_TRUE(t.PlanesToPixels(8, 2, 1, line));
    EXPECT_EQ(std::memcmp(line, "RGBrgb", 6), 0);

    uint16_t wide[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // two lines of two pixels
    // Each line is regrouped on its own: 1 to 6 becomes 1 4, 2 5, 3 6, and the second line starts
    // afresh at 7. Planes running across both lines would begin 1 4 7 10 instead.
    ASSERT_TRUE(t.PixelsToPlanes(16, 2, 2, reinterpret_cast<uint8_t*>(wide)));
    const uint16_t planes[12] = {1, 4, 2, 5, 3, 6, 7, 10, 8, 11, 9, 12};
    EXPECT_EQ(std::memcmp(wide, planes, sizeof wide), 0);
    // The buffer really holds the excessive width, so the test stays within its memory even if the
    // call were to accept it.
    std::vector<uint8_t> tooWide(3 * (kMaxLinePixels + 4));
    EXPECT_FALSE(t.PixelsToPlanes(8, kMaxLinePixels + 4, 1, tooWide.data()));
}

TEST(LineTools, SwapColourOrder) {
    LineTools t;
    uint8_t px[3] = {10, 20, 30};
    // With false the samples are in pixel order, so 10, 20, 30 becomes 30, 20, 10.
    t.SwapColourOrder(false, 8, 1, 1, px);
    EXPECT_EQ(px[0], 30);
    EXPECT_EQ(px[2], 10);
    // Plane order, 16-bit: the first and third plane of each line change places, lines stay apart.
    uint16_t lines[12] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    t.SwapColourOrder(true, 16, 2, 2, reinterpret_cast<uint8_t*>(lines));
    const uint16_t expected[12] = {3, 3, 2, 2, 1, 1, 6, 6, 5, 5, 4, 4};
    EXPECT_EQ(std::memcmp(lines, expected, sizeof lines), 0);
}

TEST(LineTools, ThresholdAndExpand) {
    const uint8_t grey[8] = {200, 125, 125, 110, 125, 130, 140, 125};
    uint8_t out = 0;
    LineTools::ThresholdLineArt(8, 1, grey, &out);
    // Read from the top bit down: 200 is light, both 125s stay light, 110 turns dark, 125 and 130
    // stay dark, 140 turns light and the last 125 stays so. That is 1110 0011.
    EXPECT_EQ(out, 0xE3);
    // The run edges: a dark run needs 136 to turn light, a light one ends only below 120.
    const uint8_t edges[8] = {120, 119, 135, 136, 120, 119, 128, 255};
    uint8_t edgeBits = 0;
    LineTools::ThresholdLineArt(8, 1, edges, &edgeBits);
    // The line starts dark, as 120 is below 128. 135 is not yet enough, 136 turns light, 120 holds
    // it, 119 ends it, 128 stays dark and 255 is light: 0001 1001.
    EXPECT_EQ(edgeBits, 0x19);
    uint8_t expanded[8];
    LineTools::ExpandLineArt(8, 1, &out, expanded);
    const uint8_t e[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(expanded, e, 8), 0);
    const uint16_t deep[3] = {0x1234, 0xABCD, 0x00FF};
    uint8_t shallow[3];
    // Keeps the high byte without rounding, which is why 0x00FF must become 0x00 and not 0x01.
    LineTools::Depth16To8(0, 1, 1, reinterpret_cast<const uint8_t*>(deep), shallow);
    EXPECT_EQ(shallow[0], 0x12);
    EXPECT_EQ(shallow[1], 0xAB);
    EXPECT_EQ(shallow[2], 0x00);
}

TEST(LineTools, GammaCurves) {
    std::vector<uint16_t> curve(65536);
    LineTools::GammaCurve(1.0, curve.data());
    for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(curve[i], i);
    LineTools::GammaCurve(2.2, curve.data());
    // The curve is 65535 * (i / 65535)^(1 / 2.2), rounded to nearest: entry 1 is about 423.8 and
    // entry 65534 about 65534.5, just enough to reach 65535.
    EXPECT_EQ(curve[1], 424);
    EXPECT_EQ(curve[256], 5270);
    EXPECT_EQ(curve[65534], 65535);
    // Rounding may give neighbours the same value, but the curve must never fall.
    for (uint32_t i = 1; i < 65536; ++i) ASSERT_GE(curve[i], curve[i - 1]);
}

// GoogleTest builds a new fixture for each test, so settings made in one do not reach the next.
class SessionLineSteps : public ::testing::Test {
protected:
    SessionLineSteps() : s(BuildSwitches{false, false, false}) {}
    ScanSession s;
};

TEST(LineTools, ThresholdOfLongLinesFollowsTheRunsPixelByPixel) {
    // Grey around the two edges, with long light and dark stretches, over lines of several 64-pixel
    // blocks and a tail; the oracle follows the hysteresis one pixel at a time. Every processor level's
    // build is checked (ThresholdLineArt uses the first).
    std::mt19937 rng(11);
    // 216 pixels are three blocks of 64 and a tail of 24. A multiple of 8 lets each line end on a
    // whole byte.
    const uint32_t p = 8 * 8 * 3 + 24, lines = 6;
    std::vector<uint8_t> grey(size_t{p} * lines);
    for (auto& v : grey) {
        const uint32_t r = rng() % 8;
        // Three in eight values lie in 115 to 140, around both edges; two are clearly light, two
        // clearly dark, and one is anything.
        v = static_cast<uint8_t>(r < 3   ? 115 + rng() % 26
                                 : r < 5 ? 200 + rng() % 56
                                 : r < 7 ? rng() % 60
                                         : rng() % 256);
    }
    // 130 lies between the two edges, so pixels 70 to 139 of the first line keep whatever state
    // pixel 69 left. The run crosses pixel 128, where a block must take over the state of the one
    // before.
    for (uint32_t x = 70; x < 140; ++x) grey[x] = 130;  // a run that must go on across a block's edge
    std::vector<uint8_t> expected(size_t{p / 8} * lines);
    for (uint32_t l = 0; l < lines; ++l) {
        const uint8_t* in = &grey[size_t{l} * p];
        // Each line starts anew, with 128 as the limit for its first pixel only; no state carries
        // over from the line above.
        bool light = in[0] >= 128;
        for (uint32_t x = 0; x < p; ++x) {
            light = light ? in[x] >= 120 : in[x] > 135;
            // The leftmost pixel goes into the top bit of its byte.
            if (light) expected[size_t{l} * (p / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    std::vector<uint8_t> got(expected.size());
    LineTools::ThresholdLineArt(p, lines, grey.data(), got.data());
    EXPECT_EQ(got, expected);
    for (const auto& [level, kernel] : thresholdLevelsThisMachineRuns()) {
        std::vector<uint8_t> atLevel(expected.size());
        kernel(p, lines, grey.data(), atLevel.data());
        EXPECT_EQ(atLevel, expected) << level;
    }
}

TEST_F(SessionLineSteps, EachChannelHasTheCurveOfItsOwnGamma) {
    std::vector<uint16_t> expected(65536);
    // Each set has two equal gammas and one different, at another position each time, so a curve
    // shared between the wrong channels shows up. All three gammas change in the second round on
    // the same session, which also catches curves left over from the first.
    for (const std::array<float, 3> gammas : {std::array{2.2f, 2.2f, 1.8f}, std::array{1.0f, 1.8f, 1.0f}}) {
        s.settings.Gamma_Curve_Index = gammas;
        s.BuildGammaCurves();
        for (int c = 0; c < 3; ++c) {
            LineTools::GammaCurve(gammas[size_t(c)], expected.data());
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), s.gammaCurve(c))) << gammas[size_t(c)] << " " << c;
        }
    }
}

TEST_F(SessionLineSteps, TrueGammaIsTheIdentityWhateverTheIndex) {
    s.settings.Gamma_Correct_True = 1;
    // All three indices differ from 1.0, so the identity can only come from Gamma_Correct_True.
    s.settings.Gamma_Curve_Index = {2.2f, 1.8f, 0.5f};
    s.BuildGammaCurves();
    for (int c = 0; c < 3; ++c)
        for (uint32_t e = 0; e < 65536; ++e) ASSERT_EQ(s.gammaCurve(c)[e], e) << c;
}

TEST_F(SessionLineSteps, SoftShadingExamples) {
    s.colour = false;
    s.settings.Mono_Scan_Channel = 1;
    // Grey lines are shaded with the plane of the chosen mono channel; channel 1 starts one plane
    // of kCalibrationPixels into the tables.
    const size_t green = kCalibrationPixels;
    s.depth = 16;
    uint16_t wide[2] = {1000, 60000};
    s.darkProfile[green + 0] = 1200;
    s.whiteCoefficients[green + 0] = 1.0f;
    s.darkProfile[green + 1] = 0;
    s.whiteCoefficients[green + 1] = 2.0f;
    // 1000 is below its dark value of 1200 and must stop at 0 instead of wrapping. 60000 * 2.0 is
    // 120000 and must stop at 65535.
    s.SoftShading(2, 1, reinterpret_cast<uint8_t*>(wide));
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], 65535);
    s.depth = 8;
    uint8_t narrow[2] = {100, 200};
    s.darkProfile[green + 0] = 0x1234;
    s.whiteCoefficients[green + 0] = 1.5f;
    // The profiles stay in 16-bit units, so at 8 bits 0x1234 counts as about 18 and 100 gives (100
    // - 18) * 1.5 = 123. The second pixel still has dark 0 and coefficient 2.0 from above: 400 is
    // capped at 255.
    s.SoftShading(2, 1, narrow);
    EXPECT_EQ(narrow[0], 123);
    EXPECT_EQ(narrow[1], 255);
}

TEST(LineTools, GapRecoveryOfASegmentedSensor) {
    // Segment length 4, first joint 2, line starting at sensor pixel 0: gaps at 2 and 7.
    uint8_t row[12], scratch[12];
    for (int i = 0; i < 12; ++i) row[i] = static_cast<uint8_t>(10 + 17 * i);
    const uint8_t* a = nullptr;
    uint8_t orig[12];
    // RecoverGaps rewrites the row in place, so the expected values need a copy taken beforehand.
    std::memcpy(orig, row, 12);
    a = orig;
    LineTools::RecoverGaps(4, 2, 0, 12, 1, 1, row, scratch);
    // A gap is filled from two pixels on either side, the nearer ones weighing 0.4 and the outer
    // ones 0.1, which add up to 1. Here 10, 27, 44 and 61 give 35.5 before rounding.
    const auto u = static_cast<uint8_t>(0.1 * (a[0] + a[3]) + 0.4 * (a[1] + a[2]) + 0.5);
    const auto w = static_cast<uint8_t>(0.1 * (a[4] + a[7]) + 0.4 * (a[5] + a[6]) + 0.5);
    // Each filled gap moves the rest one place right, so the row keeps its length of 12 and the
    // last two original pixels drop off the end.
    const uint8_t expected[12] = {a[0], a[1], u, a[2], a[3], a[4], a[5], w, a[6], a[7], a[8], a[9]};
    EXPECT_EQ(std::memcmp(row, expected, 12), 0);
}

TEST_F(SessionLineSteps, SmoothingKeepsAUniformFieldAndTheEdges) {
    s.colour = false;
    s.depth = 8;
    s.xResolution = 300;
    // One output line needs three input lines: the one above, the line itself and the one below.
    std::vector<uint8_t> in(3 * 8, 77), out(8, 0);
    in[8] = 5;  // first pixel of the middle line
    in[15] = 250;
    s.SmoothLines(8, 1, in.data(), out.data());
    // The first and last pixels have no neighbour on one side and are copied from the middle line
    // unsmoothed.
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[7], 250);
    EXPECT_EQ(out[3], 77);
}

// The smoothing as plain double arithmetic, term by term: the oracle the session's integer sums must
// match byte for byte, in place (line art) and into a separate buffer, at both depths.
template <typename T>
void smoothByDoubles(bool stagger, uint32_t p, uint32_t n, uint32_t spp, const T* input, T* output) {
    // The weights are for the centre, the left and right neighbours, those above and below, and
    // the four diagonals. Both sets add up to 1, for example 0.616 + 2 * 0.056 + 2 * 0.056 + 4 *
    // 0.04, so a uniform area keeps its value.
    const float w[4] = {stagger ? 0.364f : 0.616f, stagger ? 0.182f : 0.056f, stagger ? 0.068f : 0.056f,
                        stagger ? 0.034f : 0.04f};
    const size_t ls = size_t{p} * spp;
    const double top = std::numeric_limits<T>::max();
    auto put = [&](T* at, double v) { *at = static_cast<T>(std::min(top, std::trunc(v + 0.5))); };
    for (uint32_t j = 0; j < n; ++j) {
        const T* a = input + j * ls;
        const T* m = a + ls;
        const T* b = m + ls;
        // In place, output line j lies on input line j, which is the upper line a. Each pixel's
        // upper-left neighbour has then already been replaced by its smoothed value, so results
        // chain from left to right. The loops under test must reproduce this, and the order of x
        // can't be changed.
        T* o = output + j * ls;
        for (uint32_t k = 0; k < spp; ++k) {
            o[k] = m[k];
            if (p < 2) continue;
            const T lastValue = m[(p - 1) * spp + k];
            for (uint32_t x = 1; x + 1 < p; ++x) {
                const size_t c = x * spp + k;
                put(o + c,
                    w[0] * double(m[c]) + w[1] * (double(m[c - spp]) + double(m[c + spp])) +
                        w[2] * (double(a[c]) + double(b[c])) +
                        w[3] * (double(a[c - spp]) + double(a[c + spp]) + double(b[c - spp]) + double(b[c + spp])));
            }
            o[(p - 1) * spp + k] = lastValue;
        }
    }
}

// Every processor level's loops (the session uses the first), at a width of a few pixels and at one
// whose upper-left chains run over several checked stretches.
template <typename T>
void expectSmoothingMatchesDoubles(ScanSession& s, bool inPlace) {
    std::mt19937 rng(7);
    const uint32_t top = std::numeric_limits<T>::max();
    const auto levels = smoothingLevelsThisMachineRuns();
    for (const uint32_t dpi : {1200u, 600u, 300u, 150u})
        for (const bool colour : {false, true})
            for (const uint32_t p : {37u, 301u})
                for (size_t level = 0; level < levels.size(); ++level) {
                    s.colour = colour;
                    s.depth = sizeof(T) * 8;
                    s.xResolution = dpi;
                    // Repeats the condition for choosing the weights. With an optical resolution
                    // of 1200, say, the ratio is 1 at 1200 dpi and 8 at 150 dpi, so a limit
                    // between them gives the staggered weights only to the finer scans.
                    const bool stagger =
                        s.sensorKind == 0 && sensorProfile(s.sensorRow).subSamplingLimit >
                                                 modelProfile(s.modelRow).opticalResolution / double(dpi);
                    const uint32_t n = 5, spp = colour ? 3 : 1;
                    std::vector<T> in(size_t{p} * spp * (n + 2));
                    // Mostly extremes and near-extremes, where rounding and the cap are decided.
                    for (auto& v : in) {
                        const uint32_t r = rng() % 4;
                        v = static_cast<T>(r == 0 ? 0 : r == 1 ? top : r == 2 ? top - rng() % 3 : rng() % (top + 1));
                    }
                    // Oracle and session each get their own copy, as an in-place run destroys its
                    // input.
                    std::vector<T> expected = in, got = in;
                    std::vector<T> separateExpected(size_t{p} * spp * n), separateGot(separateExpected.size());
                    T* expectedOut = inPlace ? expected.data() : separateExpected.data();
                    T* gotOut = inPlace ? got.data() : separateGot.data();
                    smoothByDoubles<T>(stagger, p, n, spp, expected.data(), expectedOut);
                    const auto* input = reinterpret_cast<const uint8_t*>(got.data());
                    auto* output = reinterpret_cast<uint8_t*>(gotOut);
                    if (level == 0) {
                        s.SmoothLines(p, n, input, output);
                    } else {
                        const float weights[4] = {stagger ? 0.364f : 0.616f, stagger ? 0.182f : 0.056f,
                                                  stagger ? 0.068f : 0.056f, stagger ? 0.034f : 0.04f};
                        uint32_t steps[4];
                        // The loops take the weights as integers with 28 fractional bits
                        // (268435456 is 2 to the 28th), cut off rather than rounded: 0.616 becomes
                        // about 165 million.
                        for (int i = 0; i < 4; ++i) steps[i] = static_cast<uint32_t>(double(weights[i]) * 268435456.0);
                        std::vector<uint64_t> room;
                        levels[level].second(steps, p, n, colour, sizeof(T) == 2, input, output, room);
                    }
                    const std::string where = std::to_string(dpi) + " dpi, colour " + std::to_string(colour) + ", " +
                                              std::to_string(p) + " pixels, " + levels[level].first;
                    // In place the whole buffer of seven lines is compared, so the two lines after
                    // the last output must also be unchanged.
                    if (inPlace)
                        EXPECT_EQ(got, expected) << where;
                    else
                        EXPECT_EQ(separateGot, separateExpected) << where;
                }
}

TEST_F(SessionLineSteps, SmoothingGivesTheDoubleArithmeticsBytes) {
    expectSmoothingMatchesDoubles<uint8_t>(s, false);
    expectSmoothingMatchesDoubles<uint8_t>(s, true);
    expectSmoothingMatchesDoubles<uint16_t>(s, false);
    expectSmoothingMatchesDoubles<uint16_t>(s, true);
}

TEST_F(SessionLineSteps, LineArtIsTheThresholdOfTheDoubleArithmeticsSmoothing) {
    // Grey mostly around the thresholds, where a smoothed value one off would flip a bit, with
    // extremes between that make the guesses of neighbours far off. Every processor level (the
    // session uses the first), both weight sets, widths of a few pixels to a few blocks.
    std::mt19937 rng(5);
    const auto levels = lineArtLevelsThisMachineRuns();
    for (const uint32_t dpi : {1200u, 150u})
        for (const uint32_t p : {2u, 37u, 301u, 1000u})
            for (size_t level = 0; level < levels.size(); ++level) {
                s.colour = false;
                s.depth = 8;
                s.xResolution = dpi;
                const bool stagger = s.sensorKind == 0 && sensorProfile(s.sensorRow).subSamplingLimit >
                                                              modelProfile(s.modelRow).opticalResolution / double(dpi);
                const uint32_t n = 6;
                std::vector<uint8_t> rows(size_t{p} * (n + 2));
                for (auto& v : rows) {
                    const uint32_t r = rng() % 8;
                    // Five in eight values lie in 110 to 145, on both sides of the limits 120 and
                    // 136.
                    v = static_cast<uint8_t>(r < 5 ? 110 + rng() % 36 : r < 6 ? 0 : r < 7 ? 255 : rng() % 256);
                }
                std::vector<uint8_t> smoothed = rows;
                // Smoothed in place, so the oracle includes the upper-left chaining; the threshold
                // then reads the first n lines.
                smoothByDoubles<uint8_t>(stagger, p, n, 1, smoothed.data(), smoothed.data());
                // Only whole bytes are kept: 37 pixels give 4 bytes per line, and the 5 left over
                // have no output.
                std::vector<uint8_t> expected(size_t{p / 8} * n), got(expected.size());
                LineTools::ThresholdLineArt(p, n, smoothed.data(), expected.data());
                // SmoothLineArt and the level functions take a writable buffer, so each run gets a
                // fresh copy of the rows.
                std::vector<uint8_t> work = rows;
                if (level == 0) {
                    s.SmoothLineArt(p, n, work.data(), got.data());
                } else {
                    std::vector<uint64_t> room;
                    // The weights come from the session here, so colour, depth and resolution must
                    // already be set for this round.
                    levels[level].second(s.smoothingWeights().data(), p, n, work.data(), got.data(), room);
                }
                EXPECT_EQ(got, expected) << dpi << " dpi, " << p << " pixels, " << levels[level].first;
            }
}

}  // namespace
}  // namespace k470::velkaro
