// The driver adapter against a fake access library: binding, record conversion, line reading,
// gamma tables, buttons, and the answers without a scanner.

#include "driver_adapter/tb01lld/CDriverApp.h"
#include "driver_adapter/tests/FakeVelkaro.h"
#include "platform/module/Module.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace k470::tb01lld;
using k470::tb01lld::test::FakeVelkaroState;

namespace {

// Builds a little-endian value from single bytes, so the offset needs no alignment: 0xF4 0x09
// reads as 0x09F4 = 2548.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is cast before its shift, since a byte of 0x80 or more moved up 24 bits would not
// fit a signed int.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A 21/22-byte ScanParameterRecord as the data source fills it.
std::array<uint8_t, 22> paramRecord(uint16_t xres, uint16_t yres, uint16_t left, uint16_t top, uint16_t width,
                                    uint16_t height, uint8_t pixelType, uint8_t bits, uint8_t option = 0) {
    // Bytes 14 to 17 stay zero: they are where SetScanParameter reports the pixel and line counts,
    // so a test that expects zeros back must put something else there first.
    std::array<uint8_t, 22> r{};
    r[0] = option;
    writeU16(&r[2], xres);
    writeU16(&r[4], yres);
    writeU16(&r[6], left);
    writeU16(&r[8], top);
    writeU16(&r[10], width);
    writeU16(&r[12], height);
    r[18] = pixelType;
    r[20] = bits;
    return r;
}

// Gives each test a fresh temporary root and an adapter with no library bound. A test that needs
// the scanner calls install(), then FindScannerEx(), and from then on steers and inspects the
// library through fake().
class Tb01lld : public ::testing::Test {
protected:
    // Must run before FindScannerEx(), which looks for the library in the model folder. Leaving
    // this call out is how a test gets the missing-library case.
    void install(const char* fake = FAKE_VELKARO_PATH) {
        fs::copy_file(fake, root.modelDir() / "libVelkaro.so", fs::copy_options::overwrite_existing);
    }
    // Finds the fake the adapter loaded (same file, so the same loaded object).
    FakeVelkaroState& fake() {
        // Loaded on first use and then held, so the state a test reads stays valid until TearDown.
        if (!fakeModule) {
            std::string error;
            fakeModule = k470::platform::Module::load(root.modelDir() / "libVelkaro.so", error);
            EXPECT_TRUE(fakeModule) << error;
        }
        return *fakeModule->bind<FakeVelkaro_State_t>("FakeVelkaro_State")();
    }
    // The adapter goes first, while the fake is still held here. Default member destruction would
    // run the other way round and drop fakeModule before app.
    void TearDown() override {
        app.reset();
        fakeModule.reset();
    }

    // Declared first, so the temporary folders exist before the adapter is made and are removed
    // after it is gone.
    k470::test::TempRoot root;
    std::unique_ptr<CDriverApp> app = std::make_unique<CDriverApp>();
    std::unique_ptr<k470::platform::Module> fakeModule;
};

// FindScannerEx is not called here, so the adapter has no scanner object at all. Each call that
// needs the scanner must answer 224 without touching its arguments' meaning or showing a box.
TEST_F(Tb01lld, WithoutScannerForwardingExportsAnswer224AndNothingCrashes) {
    uint8_t rec[256] = {};
    uint8_t status = 9;
    uint16_t table[4] = {};
    EXPECT_EQ(app->InitializeScanner(), 224);
    EXPECT_EQ(app->initialized, 0u);
    EXPECT_EQ(app->GetScannerAbilityEx(rec), 224);
    EXPECT_EQ(app->SetTPUMode(rec), 224);
    EXPECT_EQ(app->SetScanParameter(rec), 224);
    EXPECT_EQ(app->GetScanParameter(rec), 224);
    EXPECT_EQ(app->DoCalibration(0, 1, 0), 224);
    EXPECT_EQ(app->StartScan(), 224);
    EXPECT_EQ(app->ReadScan(&status, rec, 100), 224);
    EXPECT_EQ(app->StopScan(), 224);
    EXPECT_EQ(app->ReadPushButton(rec), 224);
    EXPECT_EQ(app->SetSecondGamma(table, 0, 8), 224);
    EXPECT_EQ(app->HomeCarriage(), 224);
    // Terminating is no error without a scanner: it answers 1, not 224.
    EXPECT_EQ(app->TerminateDriver(), 1);
    // Byte count 0 answers before anything else.
    EXPECT_EQ(app->ReadScan(&status, rec, 0), 1);
    // The status byte started at 9, so the zero was written by the call with a count of 0, not by
    // the earlier one that answered 224.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(root.messages().boxes().empty());
}

// FindScannerEx answers 1 even when the library is absent. A caller learns of the failure from the
// box and from the 224 of later calls, not from the return value.
TEST_F(Tb01lld, MissingLibraryShowsOneBoxAndLeavesExportsAt224) {
    EXPECT_EQ(app->FindScannerEx(""), 1);
    const auto boxes = root.messages().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't find \"Velkaro.dll\"");
    EXPECT_EQ(app->InitializeScanner(), 224);
    EXPECT_EQ(app->HomeCarriage(), 224);
}

// The box names the function that could not be bound. Binding is all or nothing: InitializeScanner
// answers 224 too, although the missing name is a different one.
TEST_F(Tb01lld, LibraryWithoutOneNameShowsItsFailureAndBindsNothing) {
    install(FAKE_VELKARO_NOHOME_PATH);
    EXPECT_EQ(app->FindScannerEx(""), 1);
    const auto boxes = root.messages().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Vel_HomeCarriage fail");
    // Nothing is called through a half-bound table.
    EXPECT_EQ(app->InitializeScanner(), 224);
    EXPECT_EQ(app->HomeCarriage(), 224);
    // The fake counts its opens itself, so zero proves that the library was not entered, whatever
    // the adapter answered.
    EXPECT_EQ(fake().opens, 0);
}

// An empty path has a text of its own, with the exclamation mark inside the quotes, so it can be
// told from a file that was not found.
TEST_F(Tb01lld, EmptyPathShowsItsOwnText) {
    CAccessLibrary lib;
    EXPECT_EQ(lib.Bind(""), 0);
    ASSERT_EQ(root.messages().boxes().size(), 1u);
    EXPECT_EQ(root.messages().boxes()[0].text, "Can't find \"Velkaro.dll!\"");
}

TEST_F(Tb01lld, LibraryIsLoadedFromTheModelFolder) {
    EXPECT_EQ(CAccessLibrary::libraryPath(), root.modelDir() / "libVelkaro.so");
}

// The first four bytes from InitialButton read 2 before a successful open and 3 after it. A
// refused open hands the library's status back unchanged and leaves initialized at 0, so the next
// InitializeScanner tries again.
TEST_F(Tb01lld, InitializeOpensAndSetsTheButtonState) {
    install();
    app->FindScannerEx("");
    uint8_t info[6];
    app->InitialButton(info);
    EXPECT_EQ(u32(info), 2u);
    EXPECT_EQ(u16(info + 4), 4);

    fake().openStatus = 13;
    EXPECT_EQ(app->InitializeScanner(), 13);
    EXPECT_EQ(app->initialized, 0u);
    fake().openStatus = 0;
    EXPECT_EQ(app->InitializeScanner(), 0);
    EXPECT_EQ(app->initialized, 1u);
    app->InitialButton(info);
    EXPECT_EQ(u32(info), 3u);
    // TerminateDriver leaves the device open; only StopScan closes it.
    app->TerminateDriver();
    EXPECT_EQ(fake().closes, 0);
    app->StopScan();
    // The two O entries are the refused open and the successful one; the fake logs attempts, not
    // successes.
    EXPECT_EQ(fake().log, "OOAC");
}

// Opens are counted as attempts: one by InitializeScanner, one by the first SetTPUMode after
// StopScan, then the refused one and its retry, which makes four.
TEST_F(Tb01lld, SetTpuModeReopensOnlyOnceAfterStop) {
    install();
    app->FindScannerEx("");
    ASSERT_EQ(app->InitializeScanner(), 0);
    uint8_t tpu[13];
    // A non-zero fill, so that the thirteen zeros below must have been written by GetTPUMode.
    std::memset(tpu, 0x5A, sizeof tpu);
    EXPECT_EQ(app->GetTPUMode(tpu), 1);
    EXPECT_EQ(std::count(tpu, tpu + 13, 0), 13);
    EXPECT_EQ(app->SetTPUMode(tpu), 1);  // already open: no second open
    EXPECT_EQ(fake().opens, 1);
    app->StopScan();
    app->SetTPUMode(tpu);
    app->SetTPUMode(tpu);
    EXPECT_EQ(fake().opens, 2);
    // A refused reopen is retried by the next call.
    app->StopScan();
    fake().openStatus = 1;
    app->SetTPUMode(tpu);
    fake().openStatus = 0;
    app->SetTPUMode(tpu);
    EXPECT_EQ(fake().opens, 4);
}

// Walks each pixel type through SetScanParameter and checks what reaches the library. Types 4 and
// 5 become mode 0, types 2 and 3 mode 1, type 0 mode 2. Depth is per sample: 24 bits in colour and
// 8 bits in grey both give 8, while 48 and 16 both give 0x80.
TEST_F(Tb01lld, ScanParametersBecomeTheSetupRecord) {
    install();
    app->FindScannerEx("");
    struct Case {
        uint8_t pixelType, bits, mode, depth;
    } cases[] = {{4, 24, 0, 8}, {5, 48, 0, 0x80}, {2, 16, 1, 0x80}, {3, 8, 1, 8}, {0, 1, 2, 1}};
    for (const Case& c : cases) {
        // Positions and sizes are in 1/1200 inch whatever the resolution: 10200 / 1200 = 8.5 in
        // and 14040 / 1200 = 11.7 in. The option byte is 7 to show below that it comes back as a
        // plain 1.
        auto r = paramRecord(300, 300, 0, 0, 10200, 14040, c.pixelType, c.bits, 7);
        EXPECT_EQ(app->SetScanParameter(r.data()), 1);
        const auto& s = fake().lastSetup;
        EXPECT_EQ(s.mode, c.mode) << int(c.pixelType);
        EXPECT_EQ(s.depth, c.depth) << int(c.pixelType);
        EXPECT_FLOAT_EQ(s.top, 0.0f);
        EXPECT_FLOAT_EQ(s.bottom, 11.7f);
        EXPECT_FLOAT_EQ(s.left, 0.0f);
        EXPECT_FLOAT_EQ(s.right, 8.5f);
        EXPECT_EQ(s.xResolution, 300);
        EXPECT_EQ(s.colourOrder + s.planeOrder + s.quality + s.fullStart + s.source + s.negative, 0);
        EXPECT_EQ(s.gammaTables, nullptr);
        // 2,550 pixels and 3,510 lines from the library; the adapter reports multiples of 4 (32 for
        // line art, whose library width is 2,544).
        EXPECT_EQ(u16(&r[14]), c.bits == 1 ? 2528 : 2548);
        EXPECT_EQ(u16(&r[16]), 3508);
    }
    // The nines are there to be overwritten. The answers describe the last case of the loop, line
    // art, whose pixel-type code was 0 but whose mode is 2.
    auto out = paramRecord(0, 0, 0, 0, 0, 0, 9, 9);
    EXPECT_EQ(app->GetScanParameter(out.data()), 1);
    EXPECT_EQ(out[0], 1);   // the option flag of the last SetScanParameter
    EXPECT_EQ(out[18], 2);  // colour mode, not the pixel-type code
    EXPECT_EQ(out[20], 1);
    EXPECT_EQ(out[21], 1);
    EXPECT_EQ(u16(&out[10]), 10200);
    EXPECT_EQ(u16(&out[14]), 2528);
}

// A refused setup is not visible in the return value, which stays 1. The caller sees it as an
// image of 0 by 0, and ReadScan then answers with the setup's own status, 8, without fetching a
// line.
TEST_F(Tb01lld, RefusedSetupReportsAnEmptyImageAndReadingFails) {
    install();
    app->FindScannerEx("");
    // A good setup comes first, so the zeros later show that the earlier size of 300 is not kept.
    auto r = paramRecord(300, 300, 0, 0, 1200, 1200, 4, 24);
    app->SetScanParameter(r.data());
    EXPECT_EQ(u16(&r[14]), 300);
    fake().setupStatus = 8;
    r = paramRecord(300, 300, 0, 0, 1200, 1200, 4, 24);
    // The fresh record already holds zero here, so a marker is needed to prove that the width is
    // written on failure too.
    writeU16(&r[14], 0xBEEF);
    EXPECT_EQ(app->SetScanParameter(r.data()), 1);
    EXPECT_EQ(u16(&r[14]), 0);
    EXPECT_EQ(u16(&r[16]), 0);
    std::vector<uint8_t> buf(10000, 0xCC);
    uint8_t status = 0;
    EXPECT_EQ(app->ReadScan(&status, buf.data(), static_cast<uint32_t>(buf.size())), 8);
    EXPECT_EQ(fake().linesDelivered, 0u);
}

TEST_F(Tb01lld, ReadScanReadsWholeLinesAndStopsAtTheFirstFailure) {
    install();
    app->FindScannerEx("");
    auto r = paramRecord(300, 300, 0, 0, 1200, 1200, 4, 24);  // 300 pixels: 900 bytes a line
    app->SetScanParameter(r.data());
    std::vector<uint8_t> buf(2250 + 16, 0xCC);
    uint8_t status = 0x77;
    // 2250 / 900 = 2.5, so two lines are read and the remaining 450 bytes are left alone; the 0xCC
    // at offset 1800 shows that no part of a third line was delivered.
    EXPECT_EQ(app->ReadScan(&status, buf.data(), 2250), 0);  // two and a half lines: two
    EXPECT_EQ(status, 0x77);                                 // written only for a count of 0
    EXPECT_EQ(fake().linesDelivered, 2u);
    EXPECT_EQ(buf[900], 7);  // line 1 starts at its own offset
    EXPECT_EQ(buf[1800], 0xCC);

    // The limit counts lines since the start of the image. Two were delivered above, so this read
    // gets one more and then fails, and the library's status 18 comes back.
    fake().imageFailAfterLines = 3;
    EXPECT_EQ(app->ReadScan(&status, buf.data(), 2700), 18);
    EXPECT_EQ(fake().linesDelivered, 3u);
}

// The library's line is two bytes longer than the reported one. Each line must be cut to 316
// bytes; copying the 318-byte lines back to back would push line n along by 2 * n bytes and slant
// the picture.
TEST_F(Tb01lld, LineArtLinesKeepTheirAlignmentAtTheReportedWidth) {
    install();
    app->FindScannerEx("");
    // 8.5 in at 300 dpi: the library makes 2,544 pixels (318 bytes), the adapter reports 2,528 (316).
    auto r = paramRecord(300, 300, 0, 0, 10200, 48, 0, 1);
    app->SetScanParameter(r.data());
    ASSERT_EQ(u16(&r[14]), 2528);
    ASSERT_EQ(fake().libraryLineBytes, 318u);
    const uint32_t lines = 12;
    // The 64 extra bytes keep the 0xCC fill, so a last line written at the library's full length
    // would show. The height of 48 / 1200 in at 300 dpi gives the 12 lines.
    std::vector<uint8_t> buf(316 * lines + 64, 0xCC);
    // A null status pointer is accepted when the count is not 0.
    ASSERT_EQ(app->ReadScan(nullptr, buf.data(), 316 * lines), 0);
    for (uint32_t n = 0; n < lines; ++n)
        for (uint32_t i = 0; i < 316; ++i)
            ASSERT_EQ(buf[n * 316 + i], static_cast<uint8_t>(n * 7 + i)) << n << "," << i;
    EXPECT_EQ(buf[316 * lines], 0xCC);  // nothing past the caller's block
}

// 2560 units at 1200 dpi are 2560 pixels, already a multiple of 32, so no rounding hides the sum:
// 2560 / 8 = 320 bytes for line art and 2560 * 3 * 2 = 15360 for 48-bit colour.
TEST_F(Tb01lld, LineLengthFollowsTheDepth) {
    install();
    app->FindScannerEx("");
    auto oneBit = paramRecord(1200, 1200, 0, 0, 2560, 400, 0, 1);
    app->SetScanParameter(oneBit.data());
    EXPECT_EQ(app->params.lineBytes(), 320u);
    auto deep = paramRecord(1200, 1200, 0, 0, 2560, 400, 4, 48);
    app->SetScanParameter(deep.data());
    EXPECT_EQ(app->params.lineBytes(), 15360u);
}

// Exact arithmetic would give 1000 / 1200 * 300 * 3 = 750, yet 749 is what callers must get.
// Reworking the sum in another precision or order can change it. The last field is the product of
// the first two, 224700.
TEST_F(Tb01lld, DataStatusUsesSinglePrecisionWidths) {
    install();
    app->FindScannerEx("");
    auto r = paramRecord(300, 300, 0, 0, 1000, 1200, 2, 8);
    app->SetScanParameter(r.data());
    uint8_t ds[12];
    EXPECT_EQ(app->GetDataStatus(ds), 1);
    EXPECT_EQ(u32(ds), 749u);
    EXPECT_EQ(u32(ds + 4), 300u);
    EXPECT_EQ(u32(ds + 8), 749u * 300u);
}

// A table is 65536 entries of two bytes, hence the count of 131072. Table c holds i + c, so the
// samples 1000 and 1002 show that each channel landed in its own slot.
TEST_F(Tb01lld, GammaTablesTravelOnlyUntilStop) {
    install();
    app->FindScannerEx("");
    std::vector<uint16_t> table(65536);
    for (int c = 0; c < 3; ++c) {
        for (uint32_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i + c);
        EXPECT_EQ(app->SetSecondGamma(table.data(), static_cast<uint8_t>(c), 131072), 1);
    }
    auto r = paramRecord(300, 300, 0, 0, 1200, 1200, 4, 24);
    app->SetScanParameter(r.data());
    // The library gets a pointer into the scanner object's own storage, so that object must stay
    // in place while the library may read the tables.
    EXPECT_EQ(fake().lastGamma, &app->scanner->gammaTables.tables[0][0]);
    EXPECT_EQ(fake().lastGammaSample[0], 1000);
    EXPECT_EQ(fake().lastGammaSample[2], 1002);
    // Stopping also forgets the stored tables: the same record set up again passes a null pointer.
    app->StopScan();
    app->SetScanParameter(r.data());
    EXPECT_EQ(fake().lastGamma, nullptr);
    // Out-of-range requests are refused and do not count as a stored table.
    EXPECT_NE(app->SetSecondGamma(table.data(), 3, 131072), 1);
    // Two bytes more than a whole table, the smallest overrun by a full entry.
    EXPECT_NE(app->SetSecondGamma(table.data(), 0, 131074), 1);
    app->SetScanParameter(r.data());
    EXPECT_EQ(fake().lastGamma, nullptr);
}

// Buttons 0x01 and 0x04 combine to 0x05 in the second byte, and 0x80 in the first says that
// something was pressed. The whole record is compared, so the remaining four bytes must be cleared
// too.
TEST_F(Tb01lld, PushButtonsAndHome) {
    install();
    app->FindScannerEx("");
    fake().buttons = 0x01 | 0x04 | 0x20;  // 0x20 is not reported
    uint8_t rec[6];
    std::memset(rec, 0xEE, sizeof rec);
    EXPECT_EQ(app->ReadPushButton(rec), 0);
    const uint8_t expected[6] = {0x80, 0x05, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(rec, expected, 6), 0);
    fake().buttons = 0;
    // The library's failure status is passed on, and the pressed flag is still cleared rather than
    // left from the previous call.
    fake().buttonStatus = 5;
    EXPECT_EQ(app->ReadPushButton(rec), 5);
    EXPECT_EQ(rec[0], 0);
    fake().homeStatus = 20;
    EXPECT_EQ(app->HomeCarriage(), 20);
}

// Checks the record at fixed byte offsets, as its reader would. The buffer is eight bytes longer
// than the record and filled with 0xEE, so a text or field that runs over the end is caught.
TEST_F(Tb01lld, AbilityRecordHasTheFixedFieldsAndBoundedTexts) {
    install();
    app->FindScannerEx("");
    uint8_t rec[137 + 8];
    std::memset(rec, 0xEE, sizeof rec);
    EXPECT_EQ(app->GetScannerAbilityEx(rec), 1);
    // Eleven characters and the terminator fill the field exactly; without the cut, the name would
    // run into the maker text at offset 12.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec)), "K470-with-a");  // cut inside its 12 bytes
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 12)), "Marzen/Quelmar");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 32)), "KX842U2");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 40)), "USB");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 52)), "UNKNOWN");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 60)), "KX646USB");
    // The record states its own length.
    EXPECT_EQ(u32(rec + 72), 137u);
    EXPECT_EQ(u16(rec + 84), 8 * 1200);
    EXPECT_EQ(u16(rec + 86), 11 * 1200);
    EXPECT_EQ(u16(rec + 102), 160);
    EXPECT_EQ(u16(rec + 104), 128);
    EXPECT_EQ(rec[108], 7);
    EXPECT_EQ(rec[109], 198);
    // The largest area in 1/1200 inch, 8.5 by 11.7 in, the same figures a full-page setup uses.
    EXPECT_EQ(u16(rec + 128), 10200);
    EXPECT_EQ(u16(rec + 130), 14040);
    EXPECT_EQ(u16(rec + 132), 1200);
    EXPECT_EQ(u16(rec + 134), 1200);
    EXPECT_EQ(rec[136], 0);
    EXPECT_EQ(rec[137], 0xEE);  // nothing past the record
}

// Finding does not open the device, so after two finds the single open is the one made by
// InitializeScanner on the second scanner object.
TEST_F(Tb01lld, SecondFindReplacesTheScannerAndKeepsTheBinding) {
    install();
    app->FindScannerEx("");
    app->FindScannerEx("");
    ASSERT_NE(app->scanner.get(), nullptr);
    EXPECT_EQ(app->InitializeScanner(), 0);
    EXPECT_EQ(fake().opens, 1);
}

// The built library exports the 31 documented names and nothing else.
TEST(Tb01lldLibrary, ExportsExactlyTheDocumentedFunctions) {
    const fs::path so = TB01LLD_PATH;
    ASSERT_TRUE(fs::exists(so)) << so;
    // Lists the dynamic symbols the library defines, leaving out those it merely imports.
    const std::string cmd = "nm -D --defined-only " + so.string() + " 2>/dev/null";
    std::set<std::string> names;
    // If nm cannot be run, the set stays empty and the comparison at the end fails, so a missing
    // tool does not pass as a good result.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, p)) {
            std::istringstream in(line);
            std::string addr, type, name;
            // T and W are global code and weak symbols. Weak ones count as well, since C++ inline
            // and template functions would leak out that way.
            if (in >> addr >> type >> name && (type == "T" || type == "W")) names.insert(name);
        }
        pclose(p);
    }
    const std::set<std::string> expected = {"FindScannerEx",     "InitializeDriver", "TerminateDriver",
                                            "InitializeScanner", "GetADFMode",       "GetScannerAbilityEx",
                                            "GetTPUMode",        "SetTPUMode",       "ResetScannerParameter",
                                            "SetScanParameter",  "GetScanParameter", "DoCalibration",
                                            "StartScan",         "ReadScan",         "StopScan",
                                            "GetDataStatus",     "GetScannerStatus", "GetCalibrationStatus",
                                            "GetShadingData",    "SetShadingData",   "SetAGData",
                                            "GetAGData",         "TestScanner",      "SelfCheck",
                                            "InitialButton",     "ReadPushButton",   "SetFirstGamma",
                                            "SetSecondGamma",    "SetMaskingTable",  "SetGammaTable",
                                            "HomeCarriage"};
    // Comparing whole sets catches a lost name and an extra one alike.
    EXPECT_EQ(names, expected);
}

}  // namespace
