// The 35 exports against the simulated K470: identity and open, the calibration cache in chip memory,
// the reopen spacing, buttons, the record checks, and the answers in a wrong state.

#include "scanner_access/api/tests/VelkaroFixture.h"

#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageSink.h"
#include "scanner_access/usb/UsbIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
using namespace k470::velkaro;
// These prototypes are written out by hand and must match the exports exactly. C linkage carries
// no parameter types in the symbol, so a changed signature would still link and then fail at run
// time.
VelStatus Vel_GetDeviceList(uint8_t*, uint8_t*, uint8_t*, const char**);
VelStatus Vel_SelectDevice(uint8_t);
VelStatus Vel_FindDevice();
VelStatus Vel_OpenDevice();
VelStatus Vel_CloseDevice();
VelStatus Vel_GetProperty(uint8_t, DevicePropertyRecord*);
VelStatus Vel_SetupScan(uint8_t, ScanSetupRecord*);
VelStatus Vel_StartScan();
VelStatus Vel_GetImage(uint16_t, uint8_t*);
VelStatus Vel_AbortScan();
VelStatus Vel_HomeCarriage();
VelStatus Vel_GetButtonState(uint16_t*);
VelStatus Vel_GetButtonPhase(uint16_t*);
VelStatus Vel_ReadButtons(uint16_t*);
VelStatus Vel_GetLightState(uint8_t, uint8_t*);
VelStatus Vel_SetLightState(uint8_t, uint8_t);
VelStatus Vel_SetBulbState(uint8_t, uint8_t);
VelStatus Vel_SetLightTimer(uint16_t);
VelStatus Vel_GetLampInstantWarmupState(uint8_t*);
VelStatus Vel_SetLampInstantWarmupState(uint8_t);
// Answers the channel that was kept, not a status.
uint8_t Vel_SetMonoScanChannel(uint8_t);
// The two NVRAM exports answer a count of bytes moved, so 0 here means that nothing was moved, not
// success.
uint32_t Vel_ReadNvram(uint8_t, uint8_t, uint8_t*);
uint32_t Vel_SaveNvram(uint8_t, uint8_t, const uint8_t*);
float Vel_GetAspGainValue(uint16_t);
uint8_t Vel_GetAspGainCode(float);
}

namespace k470::velkaro::test {
namespace {

// Reads four bytes, lowest first, so 01 02 00 00 gives 513. The top byte is widened to unsigned
// before its shift, because a value of 0x80 or more would otherwise land in the sign bit of an
// int. There is no bounds check: at + 3 must lie inside the block.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The window stays just inside the 8.58 by 11.73 inch bed, so a test that needs a refusal has to
// change a field itself. Fields not set here keep the record's defaults: red first, no full start,
// no gamma tables.
ScanSetupRecord fullPage(uint16_t xres, uint16_t yres, uint8_t mode = kModeColour, uint8_t depth = kDepth8) {
    ScanSetupRecord r;
    r.top = 0.0f;
    r.bottom = 11.7f;
    r.left = 0.0f;
    r.right = 8.5f;
    r.xResolution = xres;
    r.yResolution = yres;
    r.mode = mode;
    r.depth = depth;
    return r;
}

using VelkaroExports = VelkaroOnSim;

TEST_F(VelkaroExports, OpenOfAFreshDeviceIdentifiesTheK470AndMakesANewCache) {
    DevicePropertyRecord before;
    // Properties may be asked for before any open. The 84 is the record's size tag, checked by
    // value; sizeof would be wrong here, since native pointers make the record larger on a 64-bit
    // host.
    ASSERT_EQ(Vel_GetProperty(84, &before), 0);
    EXPECT_EQ(before.vendorId, 0);  // nothing probed yet
    EXPECT_EQ(before.availableSource, 0);

    ASSERT_EQ(Vel_OpenDevice(), 0);
    DevicePropertyRecord p;
    ASSERT_EQ(Vel_GetProperty(84, &p), 0);
    EXPECT_EQ(p.availableSource, kSourceFlatbed);
    EXPECT_EQ(p.vendorId, velkaro::vendorId());
    EXPECT_EQ(p.productId, 0x0100);
    EXPECT_FLOAT_EQ(p.width, 8.58f);
    EXPECT_FLOAT_EQ(p.length, 11.73f);
    EXPECT_EQ(p.opticalResolution, 1200);
    EXPECT_EQ(p.motorResolutionX4, 4800);
    // Bit i stands for entry i of the resolution list. 0x4B6A has bits 1, 3, 5, 6, 8, 9, 11 and 14
    // set; the vertical set on the next line has the same bits plus 17 and 20.
    EXPECT_EQ(p.xResolutionSet, 0x4B6Au);
    EXPECT_EQ(p.yResolutionSet, 0x124B6Au);
    EXPECT_EQ(p.lowestXResolution, 50);
    EXPECT_EQ(p.lowestYResolution, 50);
    EXPECT_EQ(p.propertyByte, 137);
    EXPECT_STREQ(p.versionText, "VK-3.12.20X");
    EXPECT_STREQ(p.dateText, "2004/12/02");
    EXPECT_STREQ(p.makerText, "Marzen/Quelmar");
    EXPECT_STREQ(p.modelName, "K470");
    EXPECT_STREQ(p.chipName, "KX842U2");
    EXPECT_STREQ(p.afeName, "WM8199");
    EXPECT_STREQ(p.sensorName, "uPD8872");
    EXPECT_STREQ(p.unitName, "N/A");
    EXPECT_STREQ(p.interfaceName, "USB-2.X");
    ASSERT_NE(p.objectTable, nullptr);
    // The last of the four table entries must be the very session the fixture reads, not a copy of
    // it.
    EXPECT_EQ(p.objectTable[3], &s());

    // Film area: a fixed size whatever the model.
    DevicePropertyRecord film;
    film.requestedSource = kSourceFilmArea;
    ASSERT_EQ(Vel_GetProperty(84, &film), 0);
    EXPECT_FLOAT_EQ(film.width, 4.33f);
    EXPECT_FLOAT_EQ(film.length, 6.38f);

    // A new cache in chip memory: valid checksum, version tag, stamp, count 0, no calibrations.
    const std::vector<uint8_t> block = bench.device().cacheBlock();
    // Stops the test before the fixed offsets below are read; the highest of them is 0x1D4, or
    // 468.
    ASSERT_GE(block.size(), 512u);
    uint32_t sum = 0;
    // The sum covers bytes 4 to 467 and leaves out bytes 0 to 3, where it is stored itself. Byte
    // 0x1D4, checked further down, is the first one after the summed range.
    for (size_t i = 4; i < 4 + 464; ++i) sum += block[i];
    EXPECT_EQ(le32(block, 0), sum);
    EXPECT_STREQ(reinterpret_cast<const char*>(&block[0x19]), "VK-3.12.20X");
    // A stamp such as [01/02/03-04:05:06] takes 19 characters and a terminator, so from offset 5
    // it ends at 24, right before the version text at 0x19.
    EXPECT_EQ(block[0x05], '[');
    EXPECT_EQ(le32(block, 0x30), 0u);
    EXPECT_EQ(block[0xA2] | block[0xA3] | block[0xA4] | block[0xA5] | block[0xA6] | block[0xA7], 0);
    EXPECT_EQ(block[0x1D4], 0xFF);
    // False means that this open had to make the cache; an open that finds a good one leaves it
    // true.
    EXPECT_FALSE(s().cacheValid);
    // The session must carry the same stamp as the chip, because stored shading profiles are
    // matched by it.
    EXPECT_STREQ(s().cacheStamp, reinterpret_cast<const char*>(&block[0x05]));

    // Placement defaults of the K470.
    EXPECT_EQ(s().referenceMarkX, 354);
    EXPECT_EQ(s().referenceMarkY, 591);
    EXPECT_EQ(s().reflectiveCalibrationPosition, 94);
    EXPECT_FLOAT_EQ(s().reportWidthInches, 0.24f);
    EXPECT_TRUE(s().deviceOpen);
    EXPECT_EQ(s().lastStatus, 0u);
}

TEST_F(VelkaroExports, TheCacheSurvivesCloseAndReopenAndACorruptByteMakesANewOne) {
    ASSERT_EQ(Vel_OpenDevice(), 0);
    // Copied into a string, since the next open writes the session's stamp again.
    const std::string stamp = s().cacheStamp;
    ASSERT_EQ(Vel_CloseDevice(), 0);
    EXPECT_FALSE(s().deviceOpen);

    bench.clock().advance(5000);  // a new cache now would carry another time
    ASSERT_EQ(Vel_OpenDevice(), 0);
    EXPECT_TRUE(s().cacheValid);
    // With the clock moved on, an equal stamp shows that the old cache was read and not quietly
    // made anew.
    EXPECT_EQ(std::string(s().cacheStamp), stamp);
    ASSERT_EQ(Vel_CloseDevice(), 0);

    // One corrupted byte: a new cache, not a failure.
    bench.device().corruptNextMemoryRead(4064);
    ASSERT_EQ(Vel_OpenDevice(), 0);
    EXPECT_FALSE(s().cacheValid);
    const std::vector<uint8_t> block = bench.device().cacheBlock();
    uint32_t sum = 0;
    for (size_t i = 4; i < 4 + 464; ++i) sum += block[i];
    // The replacement must be complete in chip memory, with a checksum that matches its own bytes,
    // and not just marked in the session.
    EXPECT_EQ(le32(block, 0), sum);
}

TEST_F(VelkaroExports, ACacheThatWillNotReadBackFailsTheOpenWith14AndReleasesTheDevice) {
    // With writes at this address dropped, the new cache cannot be read back as written. The open
    // must then undo its earlier steps, so the handle, the chip flag and the open flag are all
    // checked.
    bench.device().ignoreMemoryWritesAt(4064);
    EXPECT_EQ(Vel_OpenDevice(), 14);
    EXPECT_EQ(s().lastStatus, 14u);
    EXPECT_FALSE(s().deviceOpen);
    EXPECT_EQ(s().deviceHandle, nullptr);
    EXPECT_FALSE(s().chipOpen);
}

TEST_F(VelkaroExports, OpenKeepsThreeSecondsAfterTheLastFinish) {
    auto& clock = bench.clock();
    // Marks a finish at this very moment, so the whole three seconds are still to be waited.
    s().lastFinishTime = platform::tickCount();
    const uint64_t start = clock.peekMs();
    ASSERT_EQ(Vel_OpenDevice(), 0);
    // Only a lower bound, because the open's own work may also move the virtual clock.
    EXPECT_GE(clock.peekMs() - start, 3000u);
    ASSERT_EQ(Vel_CloseDevice(), 0);

    clock.advance(10000);  // long after: no wait beyond the open's own work
    // Set by hand so that the gap is 5000 ms whatever the close left behind. That is more than the
    // 3000 ms spacing, so no wait is due.
    s().lastFinishTime = platform::tickCount() - 5000;
    const uint64_t later = clock.peekMs();
    ASSERT_EQ(Vel_OpenDevice(), 0);
    EXPECT_LT(clock.peekMs() - later, 3000u);
}

TEST_F(VelkaroExports, NoScannerGivesStatus1AndHoldsNothing) {
    bench.device().unplug();
    EXPECT_EQ(Vel_OpenDevice(), 1);
    EXPECT_EQ(Vel_FindDevice(), 1);
    EXPECT_EQ(s().deviceHandle, nullptr);
    bench.device().plugBack();
    // Finding is only a probe: it succeeds once the scanner is back, yet the checks below want no
    // handle kept and no device marked open.
    EXPECT_EQ(Vel_FindDevice(), 0);
    EXPECT_FALSE(s().deviceOpen);
    EXPECT_EQ(s().deviceHandle, nullptr);
}

TEST_F(VelkaroExports, ButtonsPressedInTheScannerAreReported) {
    ASSERT_EQ(Vel_OpenDevice(), 0);
    // Starts with all bits set, so the 0 expected below can only come from the call.
    uint16_t word = 0xFFFF;
    ASSERT_EQ(Vel_GetButtonState(&word), 0);
    EXPECT_EQ(word, 0);
    // The K470's row maps the codes 0x04, 0x10, 0x08, 0x02 to buttons 0 to 3.
    bench.device().pressButton(0);
    // The button is already up when the state is read, so the press has to be remembered until
    // then.
    bench.device().releaseButton(0);
    ASSERT_EQ(Vel_GetButtonState(&word), 0);
    EXPECT_NE(word, 0);
    // Clearing the lowest set bit must leave nothing: 4 & 3 is 0, while two buttons such as 6 & 5
    // leave 4. Zero would pass as well, which is why the line before rules it out.
    EXPECT_EQ(word & (word - 1), 0) << "one button at a time";
    // The monitor's read: an open device is read and stays open; a closed one is found, read and given
    // back without being opened.
    bench.device().pressButton(3);
    bench.device().releaseButton(3);
    ASSERT_EQ(Vel_ReadButtons(&word), 0);
    EXPECT_EQ(word, 1 << 3);
    EXPECT_TRUE(s().deviceOpen);
    ASSERT_EQ(Vel_CloseDevice(), 0);
    bench.device().pressButton(1);
    bench.device().releaseButton(1);
    ASSERT_EQ(Vel_ReadButtons(&word), 0);
    EXPECT_EQ(word, 1 << 1);
    EXPECT_FALSE(s().deviceOpen);
    EXPECT_EQ(s().deviceHandle, nullptr);
    bench.device().unplug();
    // Refilled so that a failed read which still wrote the word would show.
    word = 0xFFFF;
    EXPECT_EQ(Vel_ReadButtons(&word), 1);
    EXPECT_EQ(word, 0xFFFF) << "untouched";
    EXPECT_EQ(s().deviceHandle, nullptr);
}

TEST_F(VelkaroExports, ExportsThatNeedAnOpenDeviceAnswer5) {
    uint16_t w = 0;
    // A marker shared by the byte outputs below; it is checked once at the end, so no refused call
    // may have written it.
    uint8_t b = 0x5A;
    ScanSetupRecord r = fullPage(300, 300);
    EXPECT_EQ(Vel_SetupScan(36, &r), 5);
    // The output sizes are written only by a successful set-up, so they keep their zero.
    EXPECT_EQ(r.outputPixels, 0);
    EXPECT_EQ(Vel_GetButtonState(&w), 5);
    EXPECT_EQ(Vel_GetButtonPhase(&w), 5);
    EXPECT_EQ(Vel_GetLightState(0, &b), 5);
    EXPECT_EQ(Vel_SetLightState(0, 1), 5);
    EXPECT_EQ(Vel_SetBulbState(0, 1), 5);
    EXPECT_EQ(Vel_SetLightTimer(10), 5);
    EXPECT_EQ(Vel_GetLampInstantWarmupState(&b), 5);
    EXPECT_EQ(Vel_SetLampInstantWarmupState(1), 5);
    EXPECT_EQ(Vel_HomeCarriage(), 5);
    EXPECT_EQ(Vel_GetImage(1, &b), 5);
    EXPECT_EQ(Vel_AbortScan(), 5);
    EXPECT_EQ(Vel_StartScan(), 5);
    EXPECT_EQ(s().lastStatus, 5u);
    EXPECT_EQ(b, 0x5A);
    auto* boxes = dynamic_cast<platform::RecordingMessageSink*>(&platform::messageSink());
    // The cast gives null if another kind of sink is installed; the assert stops the test before
    // it is used.
    ASSERT_NE(boxes, nullptr);
    EXPECT_TRUE(boxes->boxes().empty());  // no boxes without diagnostics
    // And after a close, the same.
    ASSERT_EQ(Vel_OpenDevice(), 0);
    // A closed device must answer like one never opened, with no state left over from the open.
    ASSERT_EQ(Vel_CloseDevice(), 0);
    EXPECT_EQ(Vel_GetButtonState(&w), 5);
}

TEST_F(VelkaroExports, ArgumentChecksOfTheLampAndSettingExports) {
    ASSERT_EQ(Vel_OpenDevice(), 0);
    uint8_t b = 0x5A;
    EXPECT_EQ(Vel_GetLightState(2, &b), 6);
    EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(Vel_SetLightState(2, 1), 6);
    EXPECT_EQ(Vel_SetBulbState(3, 1), 6);
    // Times up to 50 are kept as given and 200 is cut to 50. The call answers 0 in both cases, so
    // a caller does not learn of the cut from the status.
    const struct { uint16_t in, kept; } timers[] = {{0, 0}, {1, 1}, {2, 2}, {50, 50}, {200, 50}};
    for (const auto& t : timers) {
        EXPECT_EQ(Vel_SetLightTimer(t.in), 0);
        EXPECT_EQ(s().settings.Lamp_AutoOff_Time, t.kept) << t.in;
    }
    EXPECT_EQ(Vel_SetMonoScanChannel(2), 2);
    // A channel that cannot be used is not refused but replaced by 1, and the answer tells the
    // caller so.
    EXPECT_EQ(Vel_SetMonoScanChannel(4), 1);
    EXPECT_EQ(Vel_SetMonoScanChannel(3), 1);  // no plane 3 to shade or correct
    // The model table has 12 rows, 0 to 11, so 12 is the first index past its end.
    EXPECT_EQ(Vel_SelectDevice(12), 3);
    EXPECT_FLOAT_EQ(Vel_GetAspGainValue(75), 1.0f);
    // The inverse of the line above: code 75 and gain 1.0 must convert into each other.
    EXPECT_EQ(Vel_GetAspGainCode(1.0f), 75);
}

TEST_F(VelkaroExports, NvramMovesWholeWordsAndReadsZeroFromTheBuiltInDevice) {
    ASSERT_EQ(Vel_OpenDevice(), 0);
    uint8_t buf[4] = {9, 9, 9, 9};
    // A read that moves nothing must also leave the buffer alone, hence the 9 checked next.
    EXPECT_EQ(Vel_ReadNvram(127, 2, buf), 0u);
    EXPECT_EQ(buf[0], 9);
    // Two bytes from the odd address 3 lie in two words, 2 to 3 and 4 to 5, so 4 bytes are counted
    // although 2 were asked for.
    EXPECT_EQ(Vel_ReadNvram(3, 2, buf), 4u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(Vel_ReadNvram(0, 0, buf), 0u);
    EXPECT_EQ(Vel_ReadNvram(5, 0, buf), 0u);
    const uint8_t one = 1;
    // One byte is counted as 2 for the same reason: the word is the smallest unit moved.
    EXPECT_EQ(Vel_SaveNvram(112, 1, &one), 2u);
    uint8_t state = 7;
    EXPECT_EQ(Vel_GetLampInstantWarmupState(&state), 0);
    EXPECT_EQ(state, 0);
}

TEST_F(VelkaroExports, SetupScanExamples) {
    ASSERT_EQ(Vel_OpenDevice(), 0);
    ScanSetupRecord r = fullPage(300, 300);
    ASSERT_EQ(Vel_SetupScan(36, &r), 0);
    EXPECT_EQ(s().leftStart, 0);
    // Positions are kept in 1200 dpi units whatever the scan resolution: 8.5 x 1200 = 10200 across
    // and 11.7 x 1200 = 14040 down.
    EXPECT_EQ(s().rightEnd, 10200);
    EXPECT_EQ(s().topLine, 0);
    EXPECT_EQ(s().bottomLine, 14040);
    // 10200 units at 300 dpi are 2550 pixels, cut to 2548, a multiple of 4. Lines are not cut:
    // 14040 / 4 = 3510.
    EXPECT_EQ(r.outputPixels, 2548);
    EXPECT_EQ(r.outputLines, 3510);
    EXPECT_DOUBLE_EQ(s().bytesPerLine, 2548.0 * 3);

    r = fullPage(1200, 600, kModeGrey, kDepth16);
    ASSERT_EQ(Vel_SetupScan(36, &r), 0);
    // Already a multiple of 4, so nothing is cut. At two bytes a pixel this makes 20400 bytes a
    // line, and 600 dpi down halves 14040 to 7020 lines.
    EXPECT_EQ(r.outputPixels, 10200);
    EXPECT_EQ(r.outputLines, 7020);
    EXPECT_DOUBLE_EQ(s().bytesPerLine, 20400.0);

    r = fullPage(300, 300, kModeLineArt, kDepth1);
    ASSERT_EQ(Vel_SetupScan(36, &r), 0);
    // Eight pixels share a byte, so the width must divide by 8; the 2548 of the colour scan would
    // not.
    EXPECT_EQ(r.outputPixels % 8, 0);
    EXPECT_EQ(s().outputBytesPerLine, r.outputPixels / 8u);
    // Line art is scanned as 8-bit grey and turned into bits afterwards, so the session's mode and
    // depth differ from those requested.
    EXPECT_EQ(s().scanMode, kModeGrey);
    EXPECT_EQ(s().depth, 8);
    EXPECT_EQ(s().linesToScan, s().outputLines + 2);  // the context lines of the threshold

    r = fullPage(50, 50);
    // 0.005 inch at 50 dpi is a quarter of a pixel; the width is raised to 16 instead of being
    // refused.
    r.right = 0.005f;
    ASSERT_EQ(Vel_SetupScan(36, &r), 0);
    EXPECT_EQ(r.outputPixels, 16);
}

TEST_F(VelkaroExports, SetupScanRefusals) {
    ASSERT_EQ(Vel_OpenDevice(), 0);
    // Each case carries the size tag next to the record, since a wrong tag is refused with 7 and a
    // wrong content with 8.
    struct Case {
        const char* what;
        ScanSetupRecord r;
        uint8_t size;
        VelStatus status;
    };
    // Takes the record by value, so each edit starts from an unchanged base and a case differs
    // from a valid set-up only in what it names.
    auto edit = [](ScanSetupRecord r, auto f) {
        f(r);
        return r;
    };
    const ScanSetupRecord base = fullPage(300, 300);
    // Some values are chosen to slip past simple checks. A right edge of 60 inches is 72000 units,
    // which in 16 bits would wrap to 6464 and seem to lie on the bed. NaN compares false with
    // everything, so a plain range test would let it through. A bottom of 0.0001 inch is 0.12 of a
    // unit and yields no line.
    const Case cases[] = {
        {"size byte", base, 37, 7},
        {"line art with depth 8", edit(base, [](auto& r) { r.mode = 2; }), 36, 8},
        {"grey with depth 1", edit(base, [](auto& r) { r.mode = 1, r.depth = 1; }), 36, 8},
        {"depth 16 code", edit(base, [](auto& r) { r.depth = 16; }), 36, 8},
        {"mode 3", edit(base, [](auto& r) { r.mode = 3; }), 36, 8},
        {"full start grey", edit(base, [](auto& r) { r.fullStart = 1, r.mode = 1; }), 36, 8},
        {"right beyond the bed", edit(base, [](auto& r) { r.right = 9.0f; }), 36, 8},
        {"left equal right", edit(base, [](auto& r) { r.left = r.right = 2.0f; }), 36, 8},
        {"negative left", edit(base, [](auto& r) { r.left = -1.0f; }), 36, 8},
        {"NaN top", edit(base, [](auto& r) { r.top = std::nanf(""); }), 36, 8},
        {"wrapping right", edit(base, [](auto& r) { r.right = 60.0f; }), 36, 8},
        {"75 dpi", edit(base, [](auto& r) { r.xResolution = 75; }), 36, 8},
        {"2400 dpi x", edit(base, [](auto& r) { r.xResolution = 2400; }), 36, 8},
        {"no lines", edit(base, [](auto& r) { r.bottom = 0.0001f; }), 36, 8},
    };
    for (const Case& c : cases) {
        ScanSetupRecord r = c.r;
        EXPECT_EQ(Vel_SetupScan(c.size, &r), c.status) << c.what;
        // The answer and the session's last status must agree, because both are ways to learn of
        // the refusal.
        EXPECT_EQ(s().lastStatus, c.status) << c.what;
    }
    DevicePropertyRecord p;
    p.vendorId = 0xABCD;
    // The size tag is checked before anything is written, so the marker in vendorId survives.
    EXPECT_EQ(Vel_GetProperty(92, &p), 7);
    EXPECT_EQ(p.vendorId, 0xABCD);
}

TEST_F(VelkaroExports, SoftGammaStaysOnAfterOneDeepScan) {
    ASSERT_EQ(Vel_OpenDevice(), 0);
    ScanSetupRecord r = fullPage(300, 300);
    ASSERT_EQ(Vel_SetupScan(36, &r), 0);
    EXPECT_EQ(s().settings.Gamma_Correct_Soft, 0);
    r = fullPage(300, 300, kModeColour, kDepth16);
    ASSERT_EQ(Vel_SetupScan(36, &r), 0);
    r = fullPage(300, 300);
    ASSERT_EQ(Vel_SetupScan(36, &r), 0);
    // This set-up equals the first one, yet the flag now reads 1: the 16-bit set-up in between
    // turned it on and later ones leave it. The outcome of a set-up thus depends on those before
    // it in the session.
    EXPECT_EQ(s().settings.Gamma_Correct_Soft, 1);
}

TEST_F(VelkaroExports, CustomGammaTablesAreCopied) {
    ASSERT_EQ(Vel_OpenDevice(), 0);
    std::vector<uint16_t> tables(3 * 65536);
    // Each plane falls from its start and is raised by its own number, so swapped planes would
    // show. The cast wraps where needed: entry 0 of plane 1 is 65536 and becomes 0.
    for (size_t i = 0; i < tables.size(); ++i) tables[i] = static_cast<uint16_t>(65535 - i % 65536 + i / 65536);
    ScanSetupRecord r = fullPage(300, 300);
    r.gammaTables = tables.data();
    ASSERT_EQ(Vel_SetupScan(36, &r), 0);
    EXPECT_TRUE(s().customGamma);
    EXPECT_EQ(s().gammaCurve(0)[0], 65535);
    // Plane 2 starts at entry 131072, so this is entry 131082 of the input, with the value 65527.
    EXPECT_EQ(s().gammaCurve(2)[10], 65535 - 10 + 2);
}

TEST_F(VelkaroExports, HomeCarriageRunsTheHomeSearch) {
    ASSERT_EQ(Vel_OpenDevice(), 0);
    EXPECT_EQ(Vel_HomeCarriage(), 0);
    EXPECT_EQ(s().carriagePosition, 0);
}

TEST_F(VelkaroExports, SelectDeviceWritesTheProjectThatGetDeviceListReads) {
    uint8_t count = 0, rowSize = 0, current = 0;
    const char* table = nullptr;
    // Without a stored project the answer is 29, but the table and counts are still filled in, so
    // a host can list the models before it selects one.
    EXPECT_EQ(Vel_GetDeviceList(&count, &rowSize, &current, &table), 29);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(rowSize, 16);
    // 12 equals the row count and means no model; it must not be used to index the table.
    EXPECT_EQ(current, 12);
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table, "Auto");
    // The table is one flat block, so row 8 starts 128 bytes in.
    EXPECT_STREQ(table + 8 * 16, "K470");

    ASSERT_EQ(Vel_SelectDevice(8), 0);
    auto& reg = platform::registry();
    const auto hive = platform::Hive::LocalMachine;
    const auto version = reg.getValue(hive, "SOFTWARE\\Velkaro", "Velkaro_Version");
    ASSERT_TRUE(version);
    // 11 characters and the terminator.
    EXPECT_EQ(version->data.size(), 12u);
    const auto timer = reg.getValue(hive, "SOFTWARE\\Velkaro\\Parameter", "Lamp_AutoOff_Time");
    ASSERT_TRUE(timer);
    // The value is a fixed 32 bytes, longer than its text, so the comparison below reads it only
    // up to the terminator.
    EXPECT_EQ(timer->data.size(), 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(timer->data.data())), "30 (minute)");
    const auto exposure = reg.getValue(hive, "SOFTWARE\\Velkaro\\OpticElect", "ExposureTime_0300_dpi");
    ASSERT_TRUE(exposure);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(exposure->data.data())), " 4.00 (milli-second)");

    EXPECT_EQ(Vel_GetDeviceList(&count, &rowSize, &current, &table), 0);
    EXPECT_EQ(current, 8);
    EXPECT_STREQ(s().modelName, "K470");
    EXPECT_EQ(s().lastStatus, 0u);

    // A version text of another release still reads, with the warning kept.
    reg.setString(hive, "SOFTWARE\\Velkaro", "Velkaro_Version", "VK-3.12.20A");
    EXPECT_EQ(Vel_GetDeviceList(&count, &rowSize, &current, &table), 0);
    // A warning shows only in the last status; the export itself still answers 0.
    EXPECT_EQ(s().lastStatus, 30u);
    // A model that names nothing gives index 12.
    reg.setString(hive, "SOFTWARE\\Velkaro", "Target_Model_ID", "Nothing");
    EXPECT_EQ(Vel_GetDeviceList(&count, &rowSize, &current, &table), 0);
    EXPECT_EQ(current, 12);
}

TEST_F(VelkaroExports, CalibrationMemoryIsKeyedByTheCacheStamp) {
    ScanSession& session = s();
    // A fresh session's profiles, coefficients, gamma curves and gap scratch read as zeros (they are
    // held without pages until written).
    const auto zeros = [](const auto& v, size_t n) {
        // The size is compared first because all_of is true for an empty range, which would pass
        // as zeros.
        return v.size() == n && std::all_of(v.begin(), v.end(), [](auto x) { return x == 0; });
    };
    EXPECT_TRUE(zeros(session.darkProfile, 3 * kCalibrationPixels));
    EXPECT_TRUE(zeros(session.brightProfile, 3 * kCalibrationPixels));
    EXPECT_TRUE(zeros(session.whiteCoefficients, 3 * kCalibrationPixels));
    EXPECT_TRUE(zeros(session.gammaCurves, 3 * 65536));
    EXPECT_TRUE(zeros(session.gapScratch, 258048));
    std::strcpy(session.cacheStamp, "[01/02/03-04:05:06]");
    session.resolutionIndex = 5;
    session.darkProfile[7] = 1234;
    session.StoreShadingProfiles();
    // Wiped after storing, so that 1234 can only return through the restore.
    session.darkProfile[7] = 0;
    EXPECT_EQ(session.RestoreShadingProfiles(), 0u);
    EXPECT_EQ(session.darkProfile[7], 1234);
    session.resolutionIndex = 4;
    // The same stamp at another resolution index finds nothing: profiles are kept per resolution.
    EXPECT_EQ(session.RestoreShadingProfiles(), 1u);
    std::strcpy(session.cacheStamp, "[01/02/03-04:05:07]");
    for (uint32_t r = 0; r < 14; ++r) {
        session.resolutionIndex = r;
        // A stamp one second later must miss at each of the 14 indices, including 5, where
        // profiles were stored. This keeps shading from an older cache out of a scan.
        EXPECT_EQ(session.RestoreShadingProfiles(), 1u) << r;
    }
    // A slot never stored matches a session with no stamp yet and answers profiles of zeros.
    session.cacheStamp[0] = '\0';
    session.lightPathMode = 0;
    session.fullStart = false;
    session.resolutionIndex = 9;
    // Filled with 7 so that the zeros expected below must have been written by the restore.
    session.darkProfile.assign(session.darkProfile.size(), 7);
    EXPECT_EQ(session.RestoreShadingProfiles(), 0u);
    EXPECT_EQ(std::vector<uint16_t>(session.darkProfile.begin(), session.darkProfile.end()),
              std::vector<uint16_t>(3 * kCalibrationPixels, 0));
}

}  // namespace
}  // namespace k470::velkaro::test
