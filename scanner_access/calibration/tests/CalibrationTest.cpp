// Calibration steps against the simulated K470 on virtual time.

#include "scanner_access/calibration/tests/CalibrationFixture.h"

#include "scanner_access/chip/AsicDevice.h"

namespace k470::velkaro::test {

using Calibration = CalibrationOnSim;

TEST_F(Calibration, PresetOnANewCacheDecidesTheDarkOffsetsAndBringsBlackToTheTarget) {
    ASSERT_EQ(s().cacheBlock[cache::kAfeDarkOffset], 0xFF);
    ASSERT_FALSE(PresetAfe(s()));
    const AfeSettings& a = calibrationState(s()).afe;
    EXPECT_EQ(a.offsetSign, -1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(a.gain[c], 160);
        EXPECT_GE(a.offset[c], 60) << c;
        EXPECT_LE(a.offset[c], 80) << c;
        EXPECT_EQ(s().cacheBlock[cache::kAfeDarkOffset + c], a.offset[c]);
    }
    EXPECT_NE(s().lastStatus, 25u);
    float black[3];
    const float zero[3] = {0, 0, 0};
    ASSERT_FALSE(MeasureBlackLevels(s(), false, calibrationExposure(s()), zero, black));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(black[c], 768, 80) << c;
    EXPECT_NE(progress->text_.find("\n Deciding Dark Offset...==>> Offset Code:(R:"), std::string::npos) << progress->text_;
}

TEST_F(Calibration, ReferenceMarkGivesTheScanOriginAndCalibrationPosition) {
    ASSERT_FALSE(PresetAfe(s()));
    ASSERT_EQ(DetectReferenceMark(s(), true), 0u);
    EXPECT_TRUE(s().markFound);
    EXPECT_NEAR(s().referenceMarkX, 354, 4);
    EXPECT_NEAR(s().referenceMarkY, 590, 4);
    EXPECT_NEAR(s().reflectiveCalibrationPosition, 28, 4);
    EXPECT_FLOAT_EQ(calibrationState(s()).stripLengthInches, 0.24f);
    EXPECT_EQ(calibrationState(s()).afe.gain[1], 160);  // restored after the search
}

TEST_F(Calibration, ColdLampWarmsUpOnceAndAHotLampSkipsTheWarmUp) {
    ASSERT_FALSE(PresetAfe(s()));
    const uint64_t t0 = nowMs();
    ASSERT_FALSE(WarmUpLampForScan(s()));
    const uint64_t first = nowMs() - t0;
    EXPECT_GE(first, 20000u);
    EXPECT_LE(first, 90000u);
    EXPECT_NE(progress->take().find("\r Warming Up Lamp...("), std::string::npos);
    EXPECT_FALSE(calibrationState(s()).lampSteady);  // nothing cached to compare with yet
    EXPECT_FLOAT_EQ(s().warmupProgress, 100.0f);

    const uint64_t t1 = nowMs();
    ASSERT_FALSE(WarmUpLampForScan(s()));
    EXPECT_LT(nowMs() - t1, 2000u);
    const std::string second = progress->take();
    EXPECT_EQ(second.find("Warming Up Lamp"), std::string::npos) << second;
    EXPECT_NE(second.find("Steady Delta:("), std::string::npos);
    EXPECT_TRUE(calibrationState(s()).lampSteady);
}

TEST_F(Calibration, FullCalibrationSetsGainsBelowClippingAndUploadsShading) {
    ASSERT_FALSE(PresetAfe(s()));
    ASSERT_EQ(DetectReferenceMark(s(), true), 0u);
    ASSERT_EQ(s().MoveCarriage(s().reflectiveCalibrationPosition, 1.2f), 0u);
    ASSERT_FALSE(WarmUpLampForScan(s()));
    progress->take();
    ASSERT_FALSE(SmartCalibrate(s()));
    const CalibrationState& st = calibrationState(s());
    EXPECT_TRUE(st.frontEndCalibrated);
    EXPECT_TRUE(st.uploaded);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(st.afe.gain[c], 160) << c;
        EXPECT_LT(st.afe.gain[c], 255) << c;
    }
    EXPECT_NE(s().lastStatus, 26u);
    EXPECT_NE(s().lastStatus, 25u);
    const std::string text = progress->take();
    EXPECT_NE(text.find("\n Deciding Analog Gain...==>> Gain Code:(R:"), std::string::npos) << text;
    EXPECT_NE(text.find("\n Sampling PRNU Profile...Over!\n ==>> Samplers:( 48 line x  2716 pixel)"), std::string::npos) << text;
    EXPECT_NE(text.find("\n Sampling DSNU Profile...Over!\n ==>> Samplers:( 20 line x  2716 pixel)"), std::string::npos) << text;
    std::printf("%s\n%s\n", text.c_str(), s().reportText.c_str());
}

}  // namespace k470::velkaro::test
