/*
 * Pins the answers of the built-in chip configuration, so that a change to its data or its
 * matching rules shows up here. The lookups take a sensor, motor or speed name, often with a speed
 * or resolution, and many fill an output and return a status. Several outputs start from a marker
 * such as 99 or 7, which shows whether a miss wrote to them. The acceleration lists are checked
 * mainly for shape, and the identification test follows one model row into the tables it indexes.
 */
#include "scanner_access/chip/AsicConfig.h"
#include "scanner_access/chip/ChipIdentification.h"

#include <gtest/gtest.h>

#include <cstring>

namespace k470::velkaro {
namespace {

const AsicConfig& cfg() { return builtInAsicConfig(); }

TEST(AsicConfig, LineGeometryOfTheDefaultSensor) {
    uint32_t distance = 0, order = 9, stagger = 0, staggerOrder = 9;
    EXPECT_EQ(cfg().GetLineGeometry("Default", distance, order, stagger, staggerOrder), kConfigFound);
    EXPECT_EQ(distance, 24u);
    EXPECT_EQ(order, 0u);
    EXPECT_EQ(stagger, 4u);
    EXPECT_EQ(staggerOrder, 0u);
    uint32_t untouched = 77;
    EXPECT_EQ(cfg().GetLineGeometry("default", untouched, untouched, untouched, untouched), kConfigMissing);
    EXPECT_EQ(untouched, 77u) << "names compare exactly and a miss leaves the outputs";
}

TEST(AsicConfig, ReferenceVoltageIndexIsReversedByDecreasedVoltage) {
    const struct {
        float speed;
        // Each limit belongs to the slower band: 250 still gives 3 and 251 gives 2. The cases sit
        // on both sides of every change.
        uint32_t index;
    } cases[] = {{1, 3}, {250, 3}, {251, 2}, {1700, 2}, {1701, 1}, {2500, 1}, {2501, 0}, {10000, 0}, {20000, 0}};
    for (const auto& c : cases) {
        uint32_t index = 99;
        EXPECT_EQ(cfg().GetReferenceVoltageIndex("Flatbed", "default", c.speed, index), kConfigFound);
        EXPECT_EQ(index, c.index) << c.speed;
    }
    uint32_t index = 99;
    EXPECT_EQ(cfg().GetReferenceVoltageIndex("Flatbed", "other", 10, index), kConfigMissing);
    EXPECT_EQ(index, 99u);
}

TEST(AsicConfig, AccelerationEntryIsTheFirstFastEnough) {
    const AccelerationEntry* e = nullptr;
    EXPECT_EQ(cfg().GetAccelerationEntry("Flatbed", 1000, e), kConfigFound);
    EXPECT_EQ(e->table, "TB945");
    // 1005 is the top speed of TB945, so 1006 is the first whole speed that needs TB1751. In the
    // same way 2500 lies above 1751 and within TB2702, which ends at 2514.
    EXPECT_EQ(cfg().GetAccelerationEntry("Flatbed", 1006, e), kConfigFound);
    EXPECT_EQ(e->table, "TB1751");
    EXPECT_EQ(cfg().GetAccelerationEntry("Flatbed", 2500, e), kConfigFound);
    EXPECT_EQ(e->table, "TB2702");
    // Above every top speed the last entry is handed out, with the answer "not found".
    EXPECT_EQ(cfg().GetAccelerationEntry("Flatbed", 5000, e), kConfigMissing);
    // The pointer is set even on a miss, so only the status tells a caller that the ramp is too
    // slow for the request.
    EXPECT_EQ(e->table, "TB4168");
}

TEST(AsicConfig, BackTrackStepsAndMerges) {
    uint32_t steps = 0;
    EXPECT_EQ(cfg().GetBackTrackSteps("Flatbed", "default", 150, steps), kConfigFound);
    EXPECT_EQ(steps, 80u);
    EXPECT_EQ(cfg().GetBackTrackSteps("Flatbed", "default", 151, steps), kConfigFound);
    EXPECT_EQ(steps, 192u);
    EXPECT_EQ(cfg().GetBackTrackSteps("Flatbed", "default", 99999, steps), kConfigFound);
    EXPECT_EQ(steps, 255u);

    // The merge index is the return value itself, with no status beside it.
    EXPECT_EQ(cfg().GetMergeIndex("Default", 1200), 2u);
    EXPECT_EQ(cfg().GetMergeIndex("Default", 5000), 1u);
    EXPECT_EQ(cfg().GetMergeIndex("Default", 300), 4u);

    // The second name decides the outcome here: the same sensor and resolution are found for one
    // name and missed for the other.
    uint32_t merged = 7;
    EXPECT_EQ(cfg().GetMergeResolution("Default", "KQ-M24", 800, merged), kConfigFound);
    EXPECT_EQ(merged, 800u);
    merged = 7;
    EXPECT_EQ(cfg().GetMergeResolution("Default", "K470", 800, merged), kConfigMissing);
    EXPECT_EQ(merged, 7u);
}

TEST(AsicConfig, SpeedEntries) {
    RegisterPairs pairs;
    for (const char* name : {"Speed 0", "Speed 1", "Speed 2", "Speed 4"}) {
        EXPECT_EQ(cfg().GetSpeedControlSetting("Default", name, pairs), kConfigOk) << name;
        // The list is flat, address then value, so 54 entries are 27 registers. The same vector
        // goes into every call, and the exact sizes show that its old content is replaced, not
        // appended to.
        EXPECT_EQ(pairs.size(), 54u) << name;
        EXPECT_EQ(cfg().GetSpeedAfeSetting("Default", name, pairs), kConfigOk);
        EXPECT_EQ(pairs.size(), 6u);
    }
    // The register lists and timings answer with kConfigOk or kConfigNotFound, while the lookups
    // above use kConfigFound or kConfigMissing; compare each call with its own pair.
    EXPECT_EQ(cfg().GetSpeedControlSetting("Default", "Speed 3", pairs), kConfigNotFound);
    uint32_t speed = 0, merge = 0;
    EXPECT_EQ(cfg().GetSpeedTiming("Default", "Speed 4", speed, merge), kConfigOk);
    EXPECT_EQ(speed, 40u);
    EXPECT_EQ(merge, 4u);
    cfg().GetSpeedControlSetting("Default", "Speed 2", pairs);
    // Even indexes hold addresses and odd ones values: the second pair writes 0x11 to register
    // 0x18, and index 53 is the value of the last pair.
    EXPECT_EQ(pairs[2], 0x18);
    EXPECT_EQ(pairs[3], 0x11);
    EXPECT_EQ(pairs[53], 0xC0);
    cfg().GetSpeedAfeSetting("Default", "Speed 4", pairs);
    EXPECT_EQ(pairs, (RegisterPairs{0x01, 0x23, 0x02, 0x24, 0x03, 0x2F}));
}

TEST(AsicConfig, ChipAndMotorValues) {
    RegisterPairs pairs;
    EXPECT_EQ(cfg().GetDefaultRegisters("Default", pairs), kConfigOk);
    // 94 address and value pairs. The test stops here on another size, because index 186, the
    // address of the last pair, must exist.
    ASSERT_EQ(pairs.size(), 188u);
    EXPECT_EQ(pairs[0], 0x01);
    EXPECT_EQ(pairs[1], 0x22);
    EXPECT_EQ(pairs[186], 0x87);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(cfg().GetControllerClock("Default", a), kConfigOk);
    EXPECT_EQ(cfg().GetSystemClock("Default", b), kConfigOk);
    EXPECT_EQ(a, 30u);
    EXPECT_EQ(b, 30u);
    float hz = 0;
    EXPECT_EQ(cfg().GetLampFrequency("Default", hz), kConfigOk);
    EXPECT_FLOAT_EQ(hz, 125000.0f);
    EXPECT_EQ(cfg().GetQuickMoveSpeed("Flatbed"), 2500u);
    EXPECT_EQ(cfg().GetSelfStartSpeed("Flatbed"), 200u);
    EXPECT_EQ(cfg().GetMechanicalResolution("Flatbed"), 1200u);
    // An unknown motor gives 0 in place of a status, so a caller has to test for it before
    // dividing.
    EXPECT_EQ(cfg().GetMechanicalResolution("Sheetfed"), 0u);
    uint32_t resolution = 0;
    EXPECT_EQ(cfg().GetSensorResolution("Default", resolution), kConfigFound);
    EXPECT_EQ(resolution, 1200u);
}

// The built-in speed lists are this project's own data; these are the rules they must keep.
TEST(AsicConfig, AccelerationListsKeepTheirShape) {
    const struct {
        const char* table;
        size_t count;
        float first[8];
        float last[4];
    } expected[] = {
        {"TB945", 289, {43, 48, 53, 58, 63, 68, 73, 78}, {1002, 1003, 1004, 1005}},
        {"TB1751", 333, {18, 28, 37, 46, 55, 64, 73, 82}, {1747, 1748, 1750, 1751}},
        {"TB2702", 494, {16, 24, 32, 39, 47, 55, 63, 71}, {2507, 2509, 2512, 2514}},
        {"TB3581", 494, {23, 35, 46, 57, 69, 80, 92, 103}, {3141, 3142, 3143, 3144}},
        {"TB4168", 495, {25, 38, 56, 81, 117, 171, 275, 354}, {4163, 4164, 4166, 4168}},
    };
    const auto& entries = cfg().motors().at(0).acceleration;
    ASSERT_EQ(entries.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const auto& e = entries[i];
        const auto& x = expected[i];
        SCOPED_TRACE(x.table);
        EXPECT_EQ(e.table, x.table);
        ASSERT_EQ(e.speeds.size(), x.count);
        EXPECT_EQ(e.phaseStyle, 4u);
        EXPECT_EQ(e.speeds.back(), e.topSpeed);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(e.speeds[k], x.first[k]);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(e.speeds[x.count - 4 + k], x.last[k]);
        // Starts huge and is first replaced at k = 8, so the gap at k = 8 passes whatever its
        // size. The gaps before it may grow: TB4168 goes from 117 to 171 to 275, gaps of 54 and
        // 104.
        float previousGap = 1e9f;
        for (size_t k = 1; k < e.speeds.size(); ++k) {
            const float gap = e.speeds[k] - e.speeds[k - 1];
            EXPECT_EQ(e.speeds[k], static_cast<float>(static_cast<int>(e.speeds[k])));
            ASSERT_GE(gap, 1.0f) << k;
            if (k >= 8 && k < x.count - 4) {
                // The gaps shrink (integer rounding may make one gap a step larger than the last).
                EXPECT_LE(gap, previousGap + 1.0f) << k;
            }
            if (k >= 8) previousGap = gap;
        }
        // The loop leaves out this gap, the join between the shaped part and the four listed last
        // speeds. For TB945 the speed before 1002 must therefore be at least 999.
        const float topGap = e.speeds[x.count - 4] - e.speeds[x.count - 5];
        EXPECT_LE(topGap, 3.0f);
        // Taking the first entry that is fast enough yields the slowest sufficient ramp only while
        // the entries are in rising order.
        if (i > 0) {
            EXPECT_GT(e.topSpeed, entries[i - 1].topSpeed);
        }
    }
}

TEST(AsicConfig, RegistryConfigurationIsNeverFound) {
    RegistryAsicConfig registry;
    EXPECT_NE(registry.Load("Software\\ChipMaker\\ScanDriver\\K470"), 0u);
}

TEST(ChipIdentification, TheK470Row) {
    // The row holds indexes into the name and timing tables, so inserting a row in one of those
    // tables shifts what this model resolves to.
    const ModelAssignment& m = kModelAssignments[kK470ModelRow];
    EXPECT_STREQ(kChipNames[m.chipRow], "KX842U2");
    EXPECT_STREQ(kAfeNames[m.afeRow], "WM8199");
    EXPECT_STREQ(kSensorNames[m.sensorRow], "uPD8872");
    EXPECT_EQ(m.lampKind, 0);
    EXPECT_EQ(sensorKindOfRow(m.sensorRow), 0u);
    const SensorTiming& t = kSensorTimings[0][m.sensorRow];
    // The shielded pixels run from 14 to 61 and so end before the active ones begin at 66.
    EXPECT_EQ(t.shieldedStart, 14);
    EXPECT_EQ(t.shieldedCount, 48);
    EXPECT_EQ(t.activeStartA, 66);
    EXPECT_EQ(t.activeCount, 10800);
    for (const char* names : kChipNames) EXPECT_LE(std::strlen(names), 9u);
    for (const char* names : kModelNames) EXPECT_LE(std::strlen(names), 15u);
}

}  // namespace
}  // namespace k470::velkaro
