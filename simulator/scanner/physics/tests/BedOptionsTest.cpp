// The simulator's optional parts: the bed printed without a mark or with the mark too near home,
// and a transparency unit whose lamp lights its light box.

#include "simulator/scanner/physics/SimDocument.h"
#include "simulator/scanner/physics/SimLamp.h"
#include "simulator/scanner/physics/SimTransparencyUnit.h"

#include <gtest/gtest.h>

namespace k470::sim {

TEST(BedOptions, MarkCanBeLeftOutOrPrintedNearHome) {
    SimDocument bed = SimDocument::chart();
    EXPECT_EQ(bed.at(100, 200)[1], BedLayout::kMark);
    bed.setMarkNearHome(true);
    EXPECT_EQ(bed.at(100, BedLayout::kMarkNearHomeBottomEdge - 1)[1], BedLayout::kMark);
    EXPECT_EQ(bed.at(100, BedLayout::kMarkNearHomeBottomEdge)[1], BedLayout::kStrip[1]);
    bed.setMarkPrinted(false);
    EXPECT_EQ(bed.at(100, 10)[1], BedLayout::kStrip[1]);
    bed.setMarkPrinted(true);
    bed.setMarkNearHome(false);
    EXPECT_EQ(bed.at(100, 200)[1], BedLayout::kMark);
}

TEST(BedOptions, TransparencyLampLightsOnlyWithTheUnitFitted) {
    SimLamp lamp;
    lamp.register03Written(0x30, 0, 0);  // power on, transparency lamp selected
    EXPECT_FALSE(lamp.lit(0)) << "the K470 has no unit";
    lamp.setTransparencyLampFitted(true);
    EXPECT_TRUE(lamp.lit(0));
    EXPECT_GT(lamp.level(0), 0.0);
    lamp.register03Written(0x20, 0, 0);
    EXPECT_FALSE(lamp.lit(0));

    const SimTransparencyUnit unit;
    EXPECT_EQ(unit.at(unit.left, unit.top)[0], unit.opening);
    EXPECT_EQ(unit.at(unit.left - 1, unit.top)[0], unit.frame);
    EXPECT_EQ(unit.at(unit.left, unit.bottom)[0], unit.frame) << "the film holder begins";
}

}  // namespace k470::sim
