// The reference-mark search against a bed printed wrongly: no mark at all, or a mark whose lower edge
// lies so near home that the calibration strip above it is cut short.

#include "scanner_access/calibration/tests/CalibrationFixture.h"

namespace k470::velkaro::test {

class MarkOnBadBed : public CalibrationOnSim {
protected:
    void useBed(bool printed, bool nearHome) {
        sim::SimDocument bed = sim::SimDocument::chart();
        bed.setMarkPrinted(printed);
        bed.setMarkNearHome(nearHome);
        physics->setDocument(bed);
    }
};

TEST_F(MarkOnBadBed, NoMarkPrintedWarnsWith23AndKeepsTheDefaults) {
    useBed(false, false);
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    s().lastStatus = 0;
    EXPECT_EQ(DetectReferenceMark(s(), calibration(), true), 0u);
    EXPECT_EQ(s().lastStatus, 23u);
    EXPECT_FALSE(s().markFound);
    EXPECT_EQ(s().referenceMarkX, 354);
    EXPECT_EQ(s().referenceMarkY, 591);
    EXPECT_EQ(s().reflectiveCalibrationPosition, 94);
    EXPECT_NEAR(calibration().stripLengthInches, 0.24f, 1e-6f);
}

TEST_F(MarkOnBadBed, MarkTooNearHomeClipsTheCalibrationPositionAndWarnsWith22) {
    useBed(true, true);
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    s().lastStatus = 0;
    EXPECT_EQ(DetectReferenceMark(s(), calibration(), true), 0u);
    EXPECT_EQ(s().lastStatus, 22u);
    EXPECT_TRUE(s().markFound);
    EXPECT_EQ(s().reflectiveCalibrationPosition, 0);
    const float strip = calibration().stripLengthInches;
    EXPECT_LT(strip, 0.12f);
    EXPECT_GT(strip, 0.0f);
    // The mark is still placed from the edges found: its lower edge plus the 6.9 mm offset (326 steps).
    EXPECT_NEAR(s().referenceMarkY, sim::BedLayout::kMarkNearHomeBottomEdge + 326, 12);
    EXPECT_NEAR(s().referenceMarkX, sim::BedLayout::kMarkRightEdge + 76, 8);
}

TEST_F(MarkOnBadBed, MarkFoundAgainOnceTheBedIsRight) {
    useBed(false, false);
    ASSERT_FALSE(PresetAfe(s(), calibration()));
    EXPECT_EQ(DetectReferenceMark(s(), calibration(), true), 0u);
    EXPECT_FALSE(s().markFound);
    useBed(true, false);
    s().lastStatus = 0;
    EXPECT_EQ(DetectReferenceMark(s(), calibration(), true), 0u);
    EXPECT_EQ(s().lastStatus, 0u);
    EXPECT_TRUE(s().markFound);
    EXPECT_NEAR(s().referenceMarkY, sim::BedLayout::kMarkBottomEdge + 326, 12);
}

}  // namespace k470::velkaro::test
