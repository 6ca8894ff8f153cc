// Faults of the simulated K470 and the statuses the calibration gives them, within their time bounds
// on the virtual clock; and the next calibration once the fault is gone.

#include "scanner_access/calibration/tests/CalibrationFixture.h"

namespace k470::velkaro::test {

using LampFaults = CalibrationOnSim;

TEST_F(LampFaults, LampThatNeverLightsStopsTheMarkSearchAndTheWarmUp) {
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    physics->lamp().setFault(sim::SimLamp::Fault::NeverLights);
    const uint64_t t0 = nowMs();
    EXPECT_EQ(DetectReferenceMark(s(), calibration(), true), 15u);
    EXPECT_EQ(s().lastStatus, 15u);
    EXPECT_LE(nowMs() - t0, 25000u);  // the luminance check gives up after 20 s

    const uint64_t t1 = nowMs();
    EXPECT_TRUE(WarmUpLampForScan(s(), calibration()));  // the scan start turns this into 16
    EXPECT_LE(nowMs() - t1, 160000u);

    physics->lamp().setFault(sim::SimLamp::Fault::None);
    ASSERT_TRUE(SelectLamp(s(), calibration()) == false);
    EXPECT_EQ(DetectReferenceMark(s(), calibration(), true), 0u);
    EXPECT_TRUE(s().markFound);
    EXPECT_FALSE(WarmUpLampForScan(s(), calibration()));
}

TEST_F(LampFaults, WeakLampEndsTheWarmUpByItsTimeOut) {
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    physics->lamp().setFault(sim::SimLamp::Fault::Weak);
    const uint64_t t0 = nowMs();
    EXPECT_TRUE(WarmUpLampForScan(s(), calibration()));
    const uint64_t spent = nowMs() - t0;
    EXPECT_GE(spent, 150000u);
    EXPECT_LE(spent, 160000u);
    EXPECT_NE(progress->text_.find("...Over!"), std::string::npos);
}

class DarkBelowTarget : public CalibrationOnSim {
protected:
    static sim::SensorModel model() {
        sim::SensorModel m;
        m.afeZeroLevel = {0.0, 0.0, 0.0};
        m.dsnuMax = 0.0;
        m.darkCurrentPerMs = 0.0;
        return m;
    }
    DarkBelowTarget() : CalibrationOnSim(model()) {}
};

TEST_F(DarkBelowTarget, DarkOffsetDecisionWarnsWith25AndKeepsTheStartCode) {
    ASSERT_FALSE(PresetAfe(s(), calibration()));  // a warning, not a failure
    EXPECT_EQ(s().lastStatus, 25u);
    EXPECT_EQ(calibration().afe.offset[0], 0);
}

class DimWhite : public CalibrationOnSim {
protected:
    static sim::SensorModel model() {
        sim::SensorModel m;
        m.countsPerMs *= 0.05;
        return m;
    }
    DimWhite() : CalibrationOnSim(model()) {}
};

TEST_F(DimWhite, GainDecisionRunsIntoTheTopCodeAndWarnsWith26) {
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    s().lastStatus = 0;
    ASSERT_FALSE(DecideAnalogGain(s(), calibration()));
    EXPECT_EQ(s().lastStatus, 26u);
    const AfeSettings& a = calibration().afe;
    EXPECT_TRUE(a.gain[0] == 255 || a.gain[1] == 255 || a.gain[2] == 255);
}

}  // namespace k470::velkaro::test

namespace k470::velkaro::test {

using MarkSearch = CalibrationOnSim;

// The search runs from where the carriage stands when it is not sent home first: from just above the
// mark's lower edge the edge lies too near the start, and from below the strip there is no mark.
TEST_F(MarkSearch, MarkEdgeTooNearTheStartClipsTheCalibrationPositionWith22) {
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    ASSERT_EQ(s().MoveCarriage(200, 1.2f), 0u);
    EXPECT_EQ(DetectReferenceMark(s(), calibration(), false), 0u);
    EXPECT_EQ(s().lastStatus, 22u);
    EXPECT_TRUE(s().markFound);
    EXPECT_EQ(s().reflectiveCalibrationPosition, 0);
    EXPECT_LT(calibration().stripLengthInches, 0.12f);
}

TEST_F(MarkSearch, NoMarkInViewKeepsTheDefaultsWith23) {
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    const uint16_t x = s().referenceMarkX, y = s().referenceMarkY;
    ASSERT_EQ(s().MoveCarriage(2000, 1.2f), 0u);
    EXPECT_EQ(DetectReferenceMark(s(), calibration(), false), 0u);
    EXPECT_EQ(s().lastStatus, 23u);
    EXPECT_FALSE(s().markFound);
    EXPECT_EQ(s().referenceMarkX, x);
    EXPECT_EQ(s().referenceMarkY, y);
    // Found again from home.
    EXPECT_EQ(DetectReferenceMark(s(), calibration(), true), 0u);
    EXPECT_TRUE(s().markFound);
}

}  // namespace k470::velkaro::test
