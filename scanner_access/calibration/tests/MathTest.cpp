// The numeric operations of the calibration against worked examples.

#include "scanner_access/calibration/CalibrationMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace k470::velkaro::calmath {

// One histogram bin serves each 16-bit value, and all three calls share the buffer, so counts left
// by one call must not leak into the next.
TEST(CalibrationMath, HistogramMeansTakeTheExtremesAndDivideByK) {
    std::vector<uint32_t> histogram(65536);
    const uint16_t ten[] = {5, 1, 9, 7, 3, 10, 2, 8, 6, 4};
    EXPECT_DOUBLE_EQ(double(MeanOfBrightest(ten, 10, 4, histogram.data())), (10 + 9 + 8 + 7) / 4.0);
    EXPECT_DOUBLE_EQ(double(MeanOfDarkest(ten, 10, 4, histogram.data())), (1 + 2 + 3 + 4) / 4.0);
    const uint16_t three[] = {100, 200, 300};
    // With three samples and k = 4 the divisor stays 4, giving 600 / 4 = 150 rather than the true
    // mean of 200.
    EXPECT_DOUBLE_EQ(double(MeanOfBrightest(three, 3, 4, histogram.data())), 600 / 4.0);
    // Repeated values are taken from their bin only as often as still wanted.
    const uint16_t repeated[] = {50, 50, 50, 50, 10};
    EXPECT_DOUBLE_EQ(double(MeanOfBrightest(repeated, 5, 2, histogram.data())), 50.0);
}

TEST(CalibrationMath, PartialMeansKeepOnlyTheKExtremes) {
    std::vector<uint16_t> w = {5, 1, 9, 7, 3, 10, 2, 8, 6, 4};
    EXPECT_DOUBLE_EQ(double(MeanOfLargestWords(w.data(), 10, 3)), 9.0);
    // The k extremes end up at the front in sorted order, so the call changes its input and the
    // vector must be refilled before the next one.
    EXPECT_EQ(w[0], 10);
    EXPECT_EQ(w[1], 9);
    EXPECT_EQ(w[2], 8);
    w = {5, 1, 9, 7, 3, 10, 2, 8, 6, 4};
    EXPECT_DOUBLE_EQ(double(MeanOfSmallestWords(w.data(), 10, 3)), 2.0);
    std::vector<float> f = {0.5f, 0.25f, 1.5f, 1.0f};
    EXPECT_DOUBLE_EQ(double(MeanOfSmallestFloats(f.data(), 4, 2)), 0.375);
    f = {0.5f, 0.25f, 1.5f, 1.0f};
    // Unlike the histogram means, this one divides by the limited count: 3.25 / 4, not 3.25 / 9.
    EXPECT_DOUBLE_EQ(double(MeanOfLargestFloats(f.data(), 4, 9)), 3.25 / 4);  // k limited to the count
}

TEST(CalibrationMath, GathersMoveTheMatchingWordsToTheFront) {
    uint16_t w[] = {50, 150, 250, 120};
    // The upper bound comes before the lower one. 150 and 120 match and keep their relative order.
    EXPECT_EQ(GatherInRange(w, 4, 200.0f, 100.0f), 2u);
    EXPECT_EQ(w[0], 150);
    EXPECT_EQ(w[1], 120);
    uint16_t a[] = {10, 30, 20, 40};
    EXPECT_EQ(GatherAtLeast(a, 4, 25.0f), 2u);
    EXPECT_EQ(a[0], 30);
    EXPECT_EQ(a[1], 40);
}

TEST(CalibrationMath, SortsAreStableAndTheMedianSortsDescending) {
    // Distinguish equal keys by their payload: -0.0 and 0.0 compare equal.
    float f[] = {0.0f, 1.0f, -0.0f, 2.0f};
    SortFloatsAscending(f, 4);
    EXPECT_FALSE(std::signbit(f[0]));
    EXPECT_TRUE(std::signbit(f[1]));
    EXPECT_EQ(f[3], 2.0f);
    uint16_t w[] = {3, 9, 1, 7, 5};
    // In descending order the words are 9, 7, 5, 3, 1, with 5 in the middle.
    EXPECT_EQ(MedianWord(w, 5), 5);
    EXPECT_EQ(w[0], 9);
    EXPECT_EQ(w[4], 1);
    // A count of zero answers 0.
    EXPECT_EQ(MedianWord(w, 0), 0);
}

}  // namespace k470::velkaro::calmath
