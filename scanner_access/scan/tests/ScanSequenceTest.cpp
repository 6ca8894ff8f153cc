// The start sequence on the simulated K470: resolutions and timing, window placement, the request
// handed to the chip, carriage checks and the failures of the start.

#include "scanner_access/scan/tests/ScanFixture.h"

#include "scanner_access/chip/AsicDevice.h"

namespace k470::velkaro::test {
namespace {

using ScanStart = ScanOnSim;

TEST_F(ScanStart, FirstScanDeliversEveryLineAndEndsTheScan) {
    const Scan img = scan(window(1, 1, 2, 2, 300));
    ASSERT_EQ(img.start, 0);
    EXPECT_EQ(img.width, 300u);
    EXPECT_EQ(img.lines, 300u);
    EXPECT_EQ(img.lineBytes, 900u);
    EXPECT_FALSE(s().scanning);
    EXPECT_EQ(s().scanCount, 1u);
}

}  // namespace
}  // namespace k470::velkaro::test
