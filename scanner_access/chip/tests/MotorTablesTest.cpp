/*
 * Checks the arithmetic that turns motor speeds, exposures and clocks into table entries and small
 * codes, with no device involved. Ramps are lists of speeds in steps per second; the slope tables
 * hold the time of each step in pixel periods, limited to 16 bits, which is why slow steps and
 * long exposures need a multiplier.
 */
#include "scanner_access/chip/MotorTables.h"

#include <gtest/gtest.h>

namespace k470::velkaro {
namespace {

// This is 0.5 microseconds, so a full 16-bit count lasts about 32.8 ms.
constexpr float kPixelPeriod = 15.0f / 30e6f;  // 15 clocks at 30 MHz

TEST(MotorTables, RampStopsBelowTheSpeedAndEndsOnIt) {
    const std::vector<float> speeds = {100, 200, 300, 400};
    EXPECT_EQ(rampUpTo(speeds, 250), (std::vector<float>{100, 200, 250}));
    // A listed speed equal to the target is not repeated.
    EXPECT_EQ(rampUpTo(speeds, 300), (std::vector<float>{100, 200, 300}));
    EXPECT_EQ(rampUpTo(speeds, 1000), (std::vector<float>{100, 200, 300, 400, 1000}));
    // The first speed is kept even when the target is below it.
    EXPECT_EQ(rampUpTo(speeds, 50), (std::vector<float>{100, 50}));
    EXPECT_EQ(rampUpTo({}, 50), (std::vector<float>{50}));
    const std::vector<float> many(2048, 1.0f);
    // The cap counts the target speed as well.
    EXPECT_EQ(rampUpTo(many, 5).size(), kMaxRampSpeeds);
}

TEST(MotorTables, SlopeEntriesArePixelPeriodsScaledByModeAndMultiplier) {
    // 1000 steps/s is 2000 pixel periods; quarter steps divide by 4.
    SlopeTable t = slopeTable({1000}, 4, 1, 2, 1, kPixelPeriod);
    ASSERT_EQ(t.length(), 2u);
    EXPECT_EQ(t.entries[0], 500);
    EXPECT_EQ(t.entries[1], 500) << "padded with the last entry";
    // The sum includes the padding entry: 500 + 500.
    EXPECT_EQ(t.sum, 1000u);
    t = slopeTable({125, 125, 125, 125}, 2, 2, 2, 1, kPixelPeriod);
    // 125 steps/s is 16000 periods, divided by 2 for the step mode and by 2 for the multiplier.
    EXPECT_EQ(t.entries[0], 4000);
    // Minimum length and granularity.
    t = slopeTable({1000, 2000, 3000}, 1, 1, 2, 1, kPixelPeriod);
    // Three speeds are padded to an even length.
    EXPECT_EQ(t.length(), 4u);
    t = slopeTable({1000}, 4, 1, 2, 4, kPixelPeriod);
    EXPECT_EQ(t.length(), 4u);
    // A step too slow for 16 bits is held at the top.
    t = slopeTable({10}, 1, 1, 1, 1, kPixelPeriod);
    // 10 steps/s would need 200000 periods.
    EXPECT_EQ(t.entries[0], 65535);
}

TEST(MotorTables, ResampledTableThinsLongRampsTo252) {
    std::vector<float> ramp;
    for (int i = 1; i <= 289; ++i) ramp.push_back(static_cast<float>(i * 3));
    SlopeTable t = resampledSlopeTable(ramp, 4, 1, kPixelPeriod);
    EXPECT_EQ(t.length(), 252u);
    EXPECT_EQ(t.entries.front(), slopeTable({3}, 4, 1, 1, 1, kPixelPeriod).entries[0]) << "the first is kept";
    ramp.resize(100);
    // A ramp already within the limit keeps its length, without padding.
    EXPECT_EQ(resampledSlopeTable(ramp, 4, 1, kPixelPeriod).length(), 100u);
    std::vector<float> longest(510, 1000.0f);
    EXPECT_EQ(resampledSlopeTable(longest, 4, 1, kPixelPeriod).length(), 252u);
}

TEST(MotorTables, MultiplierKeepsExposureAndSlowStepsInRange) {
    const float longest = kPixelPeriod * 65535;
    // The slowest speed whose full step still fits in 16 bits, about 30.5 steps/s.
    const float slowest = 1.0f / longest;
    const struct {
        float exposure, speed;
        // The multiplier doubles until both values fit: 0.1 s needs 4, as 50 ms is still too long
        // and 25 ms fits. Speed 20 alone needs 2, and the larger need wins. Doubling also has an
        // end: 2 s stops at 32 and speed 1 at 16, though neither fits yet.
        uint32_t z;
    } cases[] = {
        {0.004f, 1000, 1}, {0.0327f, 1000, 1}, {0.04f, 1000, 2}, {0.1f, 1000, 4}, {0.2f, 1000, 8}, {0.5f, 1000, 16},
        {2.0f, 1000, 32},  {0.004f, 20, 2},    {0.004f, 5, 8},   {0.004f, 1, 16}, {0.1f, 20, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exposureMultiplier(c.exposure, c.speed, longest, slowest), c.z) << c.exposure << " " << c.speed;
    EXPECT_EQ(multiplierCode(8), 3);
    // 16 has no code, although exposureMultiplier can return it.
    EXPECT_EQ(multiplierCode(16), -1);
}

TEST(MotorTables, SmallCodes) {
    // The second clock sets the high digit and the first the low one; 33 and 99 below each
    // contribute 0.
    EXPECT_EQ(clockCode(30, 30), 0x24);
    EXPECT_EQ(clockCode(40, 48), 0x56);
    EXPECT_EQ(clockCode(33, 30), 0x20);
    EXPECT_EQ(clockCode(12, 99), 0x02);
    EXPECT_EQ(controllerClockSelect(30), 1);
    EXPECT_EQ(controllerClockSelect(48), 3);
    EXPECT_EQ(clocksPerPixel(0xB0), 15u);
    EXPECT_EQ(stepModeCode(1), 0);
    EXPECT_EQ(stepModeCode(2), 1);
    EXPECT_EQ(stepModeCode(3), 2);
    EXPECT_EQ(stepModeCode(4), 2);
    EXPECT_EQ(afeGainCode(1.0f), 75);
    EXPECT_EQ(afeGainCode(0.5f), 0) << "gains below 0.735 are held there";
    EXPECT_EQ(afeGainCode(2.0f), 179);
}

TEST(MotorTables, ScanTimerUnits) {
    const struct {
        uint16_t seconds, units;
    } cases[] = {{0, 0}, {1, 1}, {30, 1}, {31, 2}, {60, 2}, {570, 19}, {600, 21}, {630, 22}, {870, 30}, {5000, 30}};
    for (const auto& c : cases) EXPECT_EQ(scanTimerUnits(c.seconds), c.units) << c.seconds;
}

}  // namespace
}  // namespace k470::velkaro
