/*
 * Drives the chip engine through the device's calls against a simulated scanner, then checks the
 * registers, memory, wire traffic and carriage position that result. Each test builds its own
 * ChipRig and has to configure and open the device before scans, moves or uploads. A scan goes
 * from SetupScan, which also starts it, to EndScan, while moves progress as the test advances the
 * bench clock.
 */
#include "ChipTestRig.h"

#include "scanner_access/chip/ShadingBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace k470::velkaro {
namespace {

using test::ChipRig;
using test::scanRequest;

// Wider values occupy consecutive registers from address a upwards: 0x30 and 0x32 are neighbouring
// 16-bit values, 0x35 is a 24-bit one followed by 0x38.
uint32_t reg16(sim::SimK470& s, uint8_t a) { return s.snapshot().regValue(a, 2); }
uint32_t reg24(sim::SimK470& s, uint8_t a) { return s.snapshot().regValue(a, 3); }

TEST(AsicEngine, OpenLoadsTheChipAndAllocatesTheRing) {
    ChipRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    sim::SimK470& s = rig.sim();
    EXPECT_EQ(s.snapshot().controllerClockMHz, 30);
    EXPECT_EQ(s.snapshot().reg(0x34), 18) << "pixel offset 0x0C + 2 x 3";
    EXPECT_EQ(s.snapshot().reg(0x09) & 0x30, 0x10) << "30 MHz controller clock";
    EXPECT_EQ(s.snapshot().reg(0x06) & 0x08, 0x08);
    EXPECT_EQ(s.snapshot().reg(0x18), 0x10) << "speed 1 registers";
    // The whole register file: the chip's defaults, the speed 1 pairs over them, the pixel offset,
    // the clock select and the shading range bit.
    RegisterPairs defaults, speed;
    ASSERT_EQ(builtInAsicConfig().GetDefaultRegisters("Default", defaults), 0u);
    ASSERT_EQ(builtInAsicConfig().GetSpeedControlSetting("Default", "Speed 1", speed), 0u);
    ASSERT_EQ(defaults.size(), 2 * 94u);
    std::map<uint8_t, uint8_t> expected;
    // The order matters: a speed pair overwrites the default for the same address, as it does on
    // the chip.
    for (const RegisterPairs* list : {&defaults, &speed})
        for (size_t i = 0; i + 1 < list->size(); i += 2) expected[uint8_t((*list)[i])] = uint8_t((*list)[i + 1]);
    expected[0x34] = 18;
    expected[0x09] = uint8_t((expected[0x09] & ~0x30) | 0x10);
    expected[0x06] |= 0x08;
    for (const auto& [address, value] : expected) {
        // Register 0x41 is left out, so this comparison says nothing about its value.
        if (address != 0x41) {
            EXPECT_EQ(s.snapshot().reg(address), value) << "register 0x" << std::hex << int(address);
        }
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s.snapshot().afe[0x28 + c], 75) << "gain 1.0";
        EXPECT_EQ(s.snapshot().afe[0x20 + c], 10);
    }
    EXPECT_TRUE(rig.engine().controller().ringAllocated());
    EXPECT_EQ(rig.engine().controller().ringSize(), 33'000'000u);
    uint32_t multiplier = 0;
    float ceiling = 0;
    rig.engine().GetShadingFormat(multiplier, ceiling);
    EXPECT_EQ(multiplier, 8192u) << "the open derives the range before it sets register 0x06 bit 3";

    AsicChipInfo info;
    uint8_t size = 0;
    ASSERT_TRUE(rig.device->GetChipInfo(size, info));
    EXPECT_EQ(size, 16);
    EXPECT_STREQ(info.chipName, "KX842U2");
    EXPECT_EQ(info.chipCode, 462);
    EXPECT_EQ(info.usbVariant, 2);
}

// Register programming of a scan, checked against the chip's rules for several resolutions and modes.
TEST(AsicEngine, ScanRegistersFollowTheRequest) {
    struct Case {
        uint16_t dpi;
        bool colour;
        uint8_t depth;
        float exposure;
        uint32_t merge, z, lineRegister, p, s, bytesPerPixel;
        uint8_t format;  // register 0x04 bits 2-3 and 6-7
    };
    const Case cases[] = {
        {300, true, 0x08, 4.0f, 4, 1, 8000, 6, 0, 3, 0x00},    {1200, true, 0x80, 8.0f, 1, 1, 16000, 24, 4, 6, 0x40},
        {600, false, 0x08, 6.0f, 2, 1, 12000, 0, 0, 1, 0x08},  {150, true, 0x80, 40.0f, 4, 2, 80000, 3, 0, 6, 0x40},
        {1200, false, 0x80, 8.0f, 1, 1, 16000, 0, 4, 2, 0x48},
    };
    // A fresh rig for every case keeps registers and line buffers of one resolution from carrying
    // over into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        ChipRig rig;
        ASSERT_TRUE(rig.configureAndOpen());
        const uint16_t pixels = static_cast<uint16_t>(c.dpi / 2);  // half an inch
        AsicScanRequest r = scanRequest(c.dpi, c.colour, c.depth, 400, pixels, 3000, 20, c.exposure);
        uint8_t size = 0;
        ASSERT_TRUE(rig.device->SetupScan(size, r));
        EXPECT_EQ(size, 104);
        sim::SimK470& s = rig.sim();
        // The start is given in 1200 dpi pixels but programmed in merged ones: 400 becomes 100 at
        // a merge of 4, and the pixel offset 18 makes it 118.
        const uint32_t start = 400 / c.merge;
        EXPECT_EQ(reg16(s, 0x30), start + 18);
        // Merging stops at 4, so at 150 dpi the window spans 1200 / 4 / 150 = 2 merged pixels per
        // output pixel: 75 pixels end at 150 + 118 = 268, the same place as 150 pixels at 300 dpi.
        EXPECT_EQ(reg16(s, 0x32), 1200 / c.merge / c.dpi * 1u * pixels + start + 18);
        EXPECT_EQ(reg16(s, 0x2C), std::min(1200u, c.dpi * c.merge));
        EXPECT_EQ(s.snapshot().reg(0x1C) & 3, c.z == 1 ? 0 : c.z == 2 ? 1 : 2);
        // The line time counts pixel periods of 0.5 us, so 4 ms is 8000. 40 ms would be 80000, too
        // much for 16 bits, hence the multiplier of 2 and a register value of 40000.
        EXPECT_EQ(reg16(s, 0x38), c.lineRegister / c.z);
        // Colour at 300 dpi needs 2 x 6 + 1 = 13 line buffers, and grey at 1200 dpi still needs 2
        // x 4 + 1 = 9 for the stagger. With neither distance there are none.
        const uint32_t k = (c.p + c.s) ? 2 * c.p + 2 * c.s + 1 : 0;
        EXPECT_EQ(rig.engine().controller().lineBufferCount, k);
        // The chip scans the buffered lines on top of the 20 requested, 33 in the first case.
        EXPECT_EQ(reg24(s, 0x25), 20 + k);
        EXPECT_EQ(rig.engine().BytesPerLine(), pixels * c.bytesPerPixel);
        EXPECT_EQ(reg24(s, 0x35), pixels * c.bytesPerPixel + 800);
        EXPECT_EQ(s.snapshot().reg(0x04) & 0xCC, c.format);
        EXPECT_EQ(s.snapshot().reg(0x01) & 0x01, 1) << "scan running";
        EXPECT_EQ(s.snapshot().reg(0x02) & 0x10, 0x10) << "motor on";
        // The feed, decoded as the chip reads it, brings the first line to the requested top line.
        const auto& program = rig.physics().scan();
        ASSERT_TRUE(program.has_value());
        EXPECT_NEAR(program->feedDistance, 3000.0, 1.0);
        EXPECT_NEAR(program->linePitch, 1200.0 / c.dpi, 0.01);
        EXPECT_EQ(program->pixels, pixels);
        EXPECT_TRUE(rig.device->EndScan());
        EXPECT_EQ(s.snapshot().reg(0x01) & 0x41, 0);
    }
}

TEST(AsicEngine, ReferenceVoltageAndShadingFormatAfterASetUp) {
    ChipRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    uint8_t size = 0;
    // A 300 dpi line is 1200 / 300 = 4 motor steps, and at 4 ms a line that makes the 1000 steps/s
    // used below.
    ASSERT_TRUE(rig.device->SetupScan(size, scanRequest(300, true, 0x08, 400, 300, 3000, 10, 4.0f)));
    // Quick move 2500 steps/s gives index 1, the scan's 1000 steps/s index 2.
    EXPECT_EQ(rig.sim().snapshot().reg(0x80), 0x5A);
    EXPECT_EQ(rig.sim().snapshot().reg(0x22), 248);
    uint32_t multiplier = 0;
    float ceiling = 0;
    rig.engine().GetShadingFormat(multiplier, ceiling);
    // Twice the 8192 seen right after the open. At the ceiling 16384 x 4 = 65536 no longer fits in
    // a word, which is why gains from there on become 65535.
    EXPECT_EQ(multiplier, 16384u);
    EXPECT_FLOAT_EQ(ceiling, 4.0f);
    EXPECT_TRUE(rig.device->EndScan());
}

TEST(AsicDevice, AFailedOpenAndACloseReleaseRingAndDevice) {
    ChipRig rig;
    AsicModelInfo info;
    info.deviceHandle = rig.bench.open();
    uint8_t size = 0;
    ASSERT_EQ(rig.device->Configure(size, info), 0);
    // Drops the test's own hold on the handle, so the count of zero below shows that the device
    // let go of its own.
    info.deviceHandle.reset();
    rig.sim().failControlReads(1000);
    EXPECT_FALSE(rig.device->Open());
    EXPECT_EQ(rig.device->GetLastError(), kAsicErrorOpen);
    EXPECT_FALSE(rig.engine().controller().ringAllocated());
    EXPECT_EQ(rig.bench.backend().openHandles(), 0);
    // Ends the injected failures; any left of the 1000 would also hit the next open.
    rig.sim().failControlReads(0);

    ASSERT_TRUE(rig.configureAndOpen());
    EXPECT_EQ(rig.bench.backend().openHandles(), 1);
    EXPECT_TRUE(rig.device->Close());
    EXPECT_EQ(rig.bench.backend().openHandles(), 0);
}

TEST(AsicEngine, RefusedSetUps) {
    ChipRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    uint8_t size = 0;
    AsicScanRequest r = scanRequest(300, true, 0x08, 400, 300, 3000, 10, 4.0f);
    r.timingCode = 3;  // no "Speed 3"
    EXPECT_FALSE(rig.device->SetupScan(size, r));
    // 400 ms is 800000 pixel periods; even divided by 8 that leaves 100000, above the 16-bit
    // limit. Building the request anew also drops the bad timing code.
    r = scanRequest(300, true, 0x08, 400, 300, 3000, 10, 400.0f);  // needs a multiplier of 16
    EXPECT_FALSE(rig.device->SetupScan(size, r));
    EXPECT_EQ(rig.sim().snapshot().reg(0x01) & 0x01, 0) << "nothing started";
}

TEST(AsicEngine, MovesDriveTheCarriage) {
    ChipRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    EXPECT_TRUE(rig.device->IsAtHome(1));
    ASSERT_TRUE(rig.device->MoveSteps(1.2f, 1000));
    // The call returns while the carriage is still moving. The loop has to advance the bench clock
    // itself, since the move runs on simulated time.
    EXPECT_TRUE(rig.device->IsBusy(1));
    while (rig.device->IsBusy(1)) rig.bench.clock().advance(10);
    EXPECT_NEAR(rig.physics().carriage().position(rig.sim().nowUs()), 1000.0, 1.0);
    EXPECT_FALSE(rig.device->IsAtHome(1));
    // A 2-step move runs on its ramp alone instead of wrapping the feed registers.
    ASSERT_TRUE(rig.device->MoveSteps(1.2f, 2));
    while (rig.device->IsBusy(1)) rig.bench.clock().advance(10);
    EXPECT_NEAR(rig.physics().carriage().position(rig.sim().nowUs()), 1002.0, 1.0);
    // Towards home at the quick ramp: stops at the sensor.
    ASSERT_TRUE(rig.device->MoveAtSpeed(0.0f));
    while (rig.device->IsBusy(1)) rig.bench.clock().advance(10);
    EXPECT_TRUE(rig.device->IsAtHome(1));
}

TEST(AsicDevice, LampAndQueries) {
    ChipRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    // 0 is also the answer for a lamp that is off, so only the last error tells a refused query
    // apart.
    EXPECT_EQ(rig.device->GetLampState(1), 0u);
    EXPECT_EQ(rig.device->GetLastError(), kAsicErrorLamp);
    // Emptied first, so that an empty log afterwards proves the refused call sent nothing to the
    // scanner.
    rig.sim().clearWireLog();
    EXPECT_FALSE(rig.device->SetLampState(1, 0)) << "the other lamp is not switched off";
    EXPECT_TRUE(rig.sim().wireLog().empty());
    ASSERT_TRUE(rig.device->SetLampState(0, 1));
    EXPECT_EQ(rig.device->GetLampState(0), 0xFFFFFFFFu);
    EXPECT_EQ(rig.device->GetLastError(), 0u);
    ASSERT_TRUE(rig.device->SetLampState(0, 0));
    EXPECT_EQ(rig.device->GetLampState(0), 0u);
    EXPECT_EQ(rig.device->GetButtonCode(), 0);
    EXPECT_EQ(rig.device->GetLastError(), kAsicErrorButton);
    EXPECT_EQ(rig.device->GetButtonPhase(), 0x7E);
    EXPECT_EQ(rig.device->GetRunOnLines(), 252);
    uint16_t nvram[4] = {1, 2, 3, 4};
    // The call reports success without filling the buffer, so its result does not mean that words
    // were read.
    EXPECT_TRUE(rig.device->ReadNvramWords(0, 4, nvram));
    EXPECT_EQ(nvram[0], 1) << "untouched";
    EXPECT_TRUE(rig.device->SetScanTimer(600));
    EXPECT_EQ(rig.device->scanTimerUnits(), 21);
}

TEST(AsicDevice, CacheBlockRoundTripsAndShadingReachesChipMemory) {
    ChipRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    uint8_t block[512], back[512] = {};
    for (int i = 0; i < 512; ++i) block[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(rig.device->WriteCacheBlock(block));
    ASSERT_TRUE(rig.device->ReadCacheBlock(back));
    EXPECT_EQ(std::memcmp(block, back, 512), 0);

    std::vector<uint16_t> dark(3 * kMaxShadingPixels, 700);
    std::vector<float> white(3 * kMaxShadingPixels, 1.5f);
    EXPECT_FALSE(rig.device->UploadShading(kMaxShadingPixels + 1, dark.data(), white.data()));
    ASSERT_TRUE(rig.device->UploadShading(1000, dark.data(), white.data()));
    const auto slots = rig.sim().shadingSlots();
    // 1000 pixels upload 6000 words. Less two words for each of the 11 full stretches, 5978
    // remain, or 996 whole slots including the two dummies. The check also guards the index 900
    // below.
    ASSERT_GT(slots.size(), 900u);
    // Slots 0 and 1 are the dummy pixels with full gain; slot 2 is the first with real data. No
    // scan has been set up yet, so its gain uses the open's multiplier of 8192, giving 12288.
    EXPECT_EQ(slots[0].gain[0], 65535);
    EXPECT_EQ(slots[2].dark[1], 700);
    EXPECT_EQ(slots[2].gain[2], 8192 * 1.5);
    // Slot 900 begins at stream word 5400, which lies at block word 5420 after ten gaps of two
    // words, so it reads correctly only if writer and chip skip the same words.
    EXPECT_EQ(slots[900].dark[0], 700);
}

TEST(AsicDevice, GammaUploadSetsTheChipTablesAndFlags) {
    ChipRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    // Red and green rise from 0 to 65535 and blue from 32768 to 65535, so blue alone has a raised
    // low end.
    std::vector<uint16_t> tables(3 * 65536);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 65536; ++i) tables[c * 65536 + i] = static_cast<uint16_t>(c == 2 ? 0x8000 + i / 2 : i);
    ASSERT_TRUE(rig.device->UploadGamma(tables.data()));
    const auto red = rig.sim().gammaTable(0);
    // The chip's entry n matches the input value n x 256: entry 1 is 256 and entry 255 is 65280.
    EXPECT_EQ(red[1], 256);
    EXPECT_EQ(red[255], 255 * 256);
    // Blue starts at level 128: its low-clip flag is bit 0 (3 - 3).
    EXPECT_EQ(rig.sim().snapshot().reg(0x08), 0x01);
}

}  // namespace
}  // namespace k470::velkaro
