// Calibration steps against the simulated K470 on virtual time.

#include "scanner_access/calibration/tests/CalibrationFixture.h"

#include "scanner_access/chip/AsicDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace k470::velkaro::test {

using Calibration = CalibrationOnSim;

TEST_F(Calibration, PresetOnANewCacheDecidesTheDarkOffsetsAndBringsBlackToTheTarget) {
    // A stored code of 0xFF is the starting condition here: no dark offset has been decided yet.
    // After the preset, each channel's cache entry must hold the code that was chosen.
    ASSERT_EQ(s().cacheBlock[cache::kAfeDarkOffset], 0xFF);
    // The bool steps return true on failure, so ASSERT_FALSE means success, while
    // DetectReferenceMark and MoveCarriage return 0 for success.
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    const AfeSettings& a = calibration().afe;
    EXPECT_EQ(a.offsetSign, -1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(a.gain[c], 160);
        EXPECT_GE(a.offset[c], 60) << c;
        EXPECT_LE(a.offset[c], 80) << c;
        EXPECT_EQ(s().cacheBlock[cache::kAfeDarkOffset + c], a.offset[c]);
    }
    // Status 25 is a warning that PresetAfe can leave while still returning false, so the return
    // value alone would not reveal it.
    EXPECT_NE(s().lastStatus, 25u);
    float black[3];
    const float zero[3] = {0, 0, 0};
    // Black is measured again with the offsets just stored in the calibration state, so this
    // checks their effect and not only their codes. Each channel must land between 688 and 848.
    ASSERT_FALSE(MeasureBlackLevels(s(), calibration(), false, calibrationExposure(s()), zero, black));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(black[c], 768, 80) << c;
    EXPECT_NE(progress->text_.find("\n Deciding Dark Offset...==>> Offset Code:(R:"), std::string::npos)
        << progress->text_;
}

TEST_F(Calibration, ReferenceMarkGivesTheScanOriginAndCalibrationPosition) {
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    ASSERT_EQ(DetectReferenceMark(s(), calibration(), true), 0u);
    EXPECT_TRUE(s().markFound);
    EXPECT_NEAR(s().referenceMarkX, 354, 4);
    // Down the bed within one reference line (4 steps): the document's top, and the strip 5 mm
    // above the mark's edge.
    EXPECT_NEAR(s().referenceMarkY, sim::BedLayout::kOriginY, 4);
    // The carriage moves 1200 steps an inch, so 5 mm is 5 / 25.4 * 1200, about 236 steps above the
    // edge.
    EXPECT_NEAR(s().reflectiveCalibrationPosition, sim::BedLayout::kMarkBottomEdge - 236, 4);
    // 0.24 inch is the full strip length; a mark edge too close to the start of the search gives a
    // shorter one.
    EXPECT_FLOAT_EQ(calibration().stripLengthInches, 0.24f);
    EXPECT_EQ(calibration().afe.gain[1], 160);  // restored after the search
}

TEST_F(Calibration, ColdLampWarmsUpOnceAndAHotLampSkipsTheWarmUp) {
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    const uint64_t t0 = nowMs();
    ASSERT_FALSE(WarmUpLampForScan(s(), calibration()));
    const uint64_t first = nowMs() - t0;
    EXPECT_GE(first, 20000u);
    EXPECT_LE(first, 90000u);
    // Taking the text also separates the two runs: the later check that no warm-up was reported
    // must see only the second run's output.
    EXPECT_NE(progress->take().find("\r Warming Up Lamp...("), std::string::npos);
    EXPECT_FALSE(calibration().lampSteady);  // nothing cached to compare with yet
    EXPECT_FLOAT_EQ(s().warmupProgress, 100.0f);

    const uint64_t t1 = nowMs();
    // Nothing switches the lamp off between the calls, so the second run finds it hot and now has
    // a cached reading to compare with.
    ASSERT_FALSE(WarmUpLampForScan(s(), calibration()));
    EXPECT_LT(nowMs() - t1, 2000u);
    const std::string second = progress->take();
    EXPECT_EQ(second.find("Warming Up Lamp"), std::string::npos) << second;
    EXPECT_NE(second.find("Steady Delta:("), std::string::npos);
    EXPECT_TRUE(calibration().lampSteady);
}

TEST_F(Calibration, FullCalibrationSetsGainsBelowClippingAndUploadsShading) {
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    ASSERT_EQ(DetectReferenceMark(s(), calibration(), true), 0u);
    // The order matters: the mark search yields the strip position, and the carriage must stand
    // there before the lamp and the sensor are judged.
    ASSERT_EQ(s().MoveCarriage(s().reflectiveCalibrationPosition, 1.2f), 0u);
    ASSERT_FALSE(WarmUpLampForScan(s(), calibration()));
    progress->take();
    ASSERT_FALSE(SmartCalibrate(s(), calibration()));
    const CalibrationState& st = calibration();
    EXPECT_TRUE(st.frontEndCalibrated);
    EXPECT_TRUE(st.uploaded);
    for (int c = 0; c < 3; ++c) {
        // 160 is the preset gain and 255 the top code, so a gain strictly between them shows that
        // the decision raised it without running out of range.
        EXPECT_GT(st.afe.gain[c], 160) << c;
        EXPECT_LT(st.afe.gain[c], 255) << c;
    }
    EXPECT_NE(s().lastStatus, 26u);
    EXPECT_NE(s().lastStatus, 25u);
    const std::string text = progress->take();
    EXPECT_NE(text.find("\n Deciding Analog Gain...==>> Gain Code:(R:"), std::string::npos) << text;
    EXPECT_NE(text.find("\n Sampling PRNU Profile...Over!\n ==>> Samplers:( 48 line x  2716 pixel)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n Sampling DSNU Profile...Over!\n ==>> Samplers:( 20 line x  2716 pixel)"), std::string::npos)
        << text;
    // With position 0, rfind can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(s().reportText.rfind("*****{ Velkaro Calibration & Qualification Report }*****", 0), 0u);
    EXPECT_NE(s().reportText.find(" AFE PGA Gain  (0,255):       "), std::string::npos);
}

}  // namespace k470::velkaro::test

namespace k470::velkaro::test {

namespace {

// The column profile of a chip scan of the document: per column the mean green level over the lines.
struct ColumnStats {
    // All three are taken over the column means: spread is the highest minus the lowest, sigma the
    // standard deviation.
    double mean = 0, spread = 0, sigma = 0;
};

// Needs a calibrated session, since the exposure comes from the calibration state. The shading
// flag changes only two option bits, so a pair of calls compares the same columns with and without
// correction.
ColumnStats scanColumns(ScanSession& ss, bool shading, uint16_t pixels, uint32_t lines) {
    AsicScanRequest r;
    r.leftStart = static_cast<uint16_t>(ss.referenceMarkX + 300);
    r.pixelsPerLine = pixels;
    r.topLine = 1191;
    r.lines = lines;
    r.xResolution = r.yResolution = 300;
    r.scanMode = 0;
    r.monoChannel = 1;
    r.sampleDepth = 0x80;
    r.exposureTime = library().calibration().scanExposure;
    r.timingCode = 4;
    r.options = kOptLineCorrection | kOptRamp | kOptReaderThread | kOptBackTrack;
    if (shading) r.options |= kOptShadingA | kOptShadingB;
    // Each scan starts from home, so repeated calls cover the same lines.
    EXPECT_EQ(ss.ReturnCarriageHome(), 0u);
    uint8_t size = 0;
    // SetupScan returns true on success, ReadLines false.
    EXPECT_TRUE(ss.asic->SetupScan(size, r));
    // Three 16-bit samples per pixel: 2000 pixels over 8 lines take 48,000 samples, or 96,000
    // bytes.
    std::vector<uint16_t> data(size_t(pixels) * 3 * lines);
    EXPECT_FALSE(ss.asic->ReadLines(static_cast<uint16_t>(lines), reinterpret_cast<uint8_t*>(data.data()), 0));
    ss.asic->EndScan();
    std::vector<double> column(pixels, 0.0);
    // Index 1 of each interleaved triple is green. Averaging over the lines damps random noise and
    // leaves the fixed column pattern.
    for (uint32_t l = 0; l < lines; ++l)
        for (uint32_t p = 0; p < pixels; ++p) column[p] += data[(size_t(l) * pixels + p) * 3 + 1] / double(lines);
    ColumnStats st;
    // The start values lie outside the 16-bit range, so the first column replaces both.
    double lo = 1e9, hi = -1e9, sum = 0, sq = 0;
    for (double v : column) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        sq += v * v;
    }
    st.mean = sum / pixels;
    st.spread = hi - lo;
    // Column means of 100 and 104 give a mean of 102 and sigma sqrt(10408 - 10404) = 2. The clamp
    // keeps a tiny negative rounding result from turning into NaN on a flat field.
    st.sigma = std::sqrt(std::max(0.0, sq / pixels - st.mean * st.mean));
    return st;
}

// Replaces the whole document with one neutral grey, 425 by 200 pixels at 50 an inch, or 8.5 by 4
// inches. The tests call it after calibrating, so calibration still runs on the chart.
void uniformDocument(sim::K470Physics& physics, uint8_t srgb) {
    sim::SimDocument doc;
    const int w = 425, h = 200;
    doc.setImage(w, h, std::vector<uint8_t>(size_t(w) * h * 3, srgb), 50.0);
    physics.setDocument(doc);
}

// Runs the steps in the order they depend on each other. A failed ASSERT returns from this helper
// only, not from the calling test.
void calibrate(ScanSession& ss) {
    ASSERT_FALSE(PresetAfe(ss, library().calibration()));
    ASSERT_EQ(DetectReferenceMark(ss, library().calibration(), true), 0u);
    ASSERT_EQ(ss.MoveCarriage(ss.reflectiveCalibrationPosition, 1.2f), 0u);
    ASSERT_FALSE(WarmUpLampForScan(ss, library().calibration()));
    ASSERT_FALSE(SmartCalibrate(ss, library().calibration()));
}

}  // namespace

TEST_F(Calibration, ShadingFlattensAGreyFieldAndRemovesTheDarkNonUniformity) {
    calibrate(s());
    // 0.45 reflectance in linear light is sRGB code 179.
    uniformDocument(*physics, 179);
    const ColumnStats off = scanColumns(s(), false, 2000, 8);
    const ColumnStats on = scanColumns(s(), true, 2000, 8);
    std::printf("grey field: column spread %.1f without shading, %.1f with (mean %.0f / %.0f)\n", off.spread, on.spread,
                off.mean, on.mean);
    // Shading must cut the spread to under a fifth: 1000 counts without it would require fewer
    // than 200 with it.
    EXPECT_LT(on.spread * 5, off.spread);

    // There is no new calibration here, so the black field is corrected with the shading data
    // already uploaded.
    uniformDocument(*physics, 0);
    const ColumnStats darkOff = scanColumns(s(), false, 2000, 8);
    const ColumnStats darkOn = scanColumns(s(), true, 2000, 8);
    std::printf("black field: column sigma %.2f without shading, %.2f with (mean %.0f / %.0f)\n", darkOff.sigma,
                darkOn.sigma, darkOff.mean, darkOn.mean);
    EXPECT_LT(darkOn.sigma, darkOff.sigma);
}

TEST_F(Calibration, SecondScanAtTheSameResolutionSkipsTheFrontEndAndWarmUp) {
    const uint64_t t0 = nowMs();
    calibrate(s());
    const uint64_t first = nowMs() - t0;
    // What the scan start stores after a calibration: the resolution is calibrated now.
    s().cacheBlock[cache::kCalibratedMask] |= uint8_t(1u << s().resolutionIndex);
    // Sending the carriage home gives the second run the same starting point as the first.
    ASSERT_EQ(s().ReturnCarriageHome(), 0u);
    progress->take();

    const uint64_t t1 = nowMs();
    calibrate(s());
    const uint64_t second = nowMs() - t1;
    const std::string text = progress->take();
    // Resolution index 5 sets bit 5 (0x20) in the mask, so the gain decision is skipped. The white
    // profile is still sampled and shading uploaded again, but the dark profile is not resampled.
    EXPECT_FALSE(calibration().frontEndCalibrated);
    EXPECT_TRUE(calibration().uploaded);
    EXPECT_EQ(text.find("Warming Up Lamp"), std::string::npos);
    EXPECT_EQ(text.find("Deciding Analog Gain"), std::string::npos);
    EXPECT_NE(text.find("Sampling PRNU Profile"), std::string::npos);
    EXPECT_EQ(text.find("Sampling DSNU Profile"), std::string::npos);
    std::printf("first calibration %.1f s, second %.1f s (virtual)\n", first / 1000.0, second / 1000.0);
    // The second run must take less than half the virtual time of the first, which included the
    // lamp warm-up.
    EXPECT_LT(second * 2, first);
}

}  // namespace k470::velkaro::test
