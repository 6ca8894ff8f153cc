/*
 * Drives the engine's two readers, ReadLines and ReadImageLines, over a scripted driver whose
 * samples follow from their line and position, so a delivered byte can be traced back to its
 * source. A typical test fills params and the driver's script, starts a scan, reads, and then
 * checks the bytes, the driver's call counts, the recorded colour-matching calls and the state of
 * host and window. The engine works on the fixture's own params and counters through their
 * addresses, so what a test writes there reaches it without building a new engine. Tests that scan
 * more than once end one scan before starting the next.
 */
#include <numeric>

#include "twain_source/engine/tests/EngineFixture.h"

namespace k470::ds::test {
namespace {

using Read = EngineFixture;

TEST_F(Read, StripsDeliverEveryLineOnceAndReportCompletionOnTheNextCall) {
    colourScan();
    ASSERT_EQ(start(), 0);
    int calls = 0;
    const auto image = readAllStrips(5, &calls);
    // The 30 lines asked for come out as 28, a multiple of four; 300 pixels of 3 bytes make the
    // 900 bytes of a line.
    ASSERT_EQ(image.size(), 28u * 900);
    for (long y : {0L, 13L, 27L})
        for (size_t i : {size_t(0), size_t(1), size_t(899)})
            EXPECT_EQ(image[static_cast<size_t>(y) * 900 + i], ScriptedDriver::sample(y, i)) << y << " " << i;
    EXPECT_EQ(calls, 7);  // six strips of lines, then the call that reports completion with no bytes
    EXPECT_EQ(Driver().count("ReadScan"), 28);
    EXPECT_EQ(engine->Progress().GetPercent(), 100);
    EXPECT_FALSE(view->exists());  // hidden after the last line
    // Every line was colour-matched once, in order.
    std::vector<int> expected(28);
    // Fills 0 to 27, so a line matched twice, left out or out of turn breaks the comparison.
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(CmsRecorder::indexes(), expected);
}

TEST_F(Read, ImageReaderFillsTheBufferAndFailsPastTheEnd) {
    colourScan();
    ASSERT_EQ(start(), 0);
    std::vector<uint8_t> image(28 * 900);
    int32_t written = 0, complete = -1;
    // The buffer holds exactly the whole image, and this reader reports completion in the same
    // call as the last bytes, where ReadLines on a plain scan needs one more call.
    ASSERT_EQ(engine->ReadImageLines(image.data(), static_cast<int32_t>(image.size()), &written, &complete), 0);
    EXPECT_EQ(written, 28 * 900);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(image[27 * 900 + 5], ScriptedDriver::sample(27, 5));
    // Reading on after completion is an error, not an empty success, and both outputs are cleared:
    // they still held 28 * 900 and 1 from the call before.
    EXPECT_EQ(engine->ReadImageLines(image.data(), 900, &written, &complete), 1);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(written, 0);
}

TEST_F(Read, ImageReaderMatchesOnlyWholeSampleFormatsAndNeverAPreview) {
    struct Case {
        uint8_t pixelType, bits;
        bool preview;
        size_t matched;
    };
    // A height of 128 at 300 dpi gives 32 lines, so 32 means that each line was matched and 0 that
    // none was. 8-bit grey and 24-bit and 48-bit colour are matched; 16-bit grey, 1-bit lines and
    // a preview are not.
    for (const Case c : {Case{4, 24, false, 32}, Case{4, 24, true, 0}, Case{2, 16, false, 0}, Case{2, 8, false, 32},
                         Case{4, 48, false, 32}, Case{0, 1, false, 0}}) {
        ResetDriver();
        CmsRecorder::indexes().clear();
        // Starts from default parameters so that nothing set by the case before carries over.
        params = ScanParams{};
        params.xResolution = params.yResolution = 300;
        params.width = 1200;
        params.height = 128;  // 32 lines
        params.pixelTypeCode = c.pixelType;
        params.bitsPerPixel = c.bits;
        host.preview = c.preview;
        ASSERT_EQ(start(), 0);
        // Room for the largest case in one call: 300 pixels of 6 bytes by 32 lines is 57,600 of
        // the 65,536 bytes.
        std::vector<uint8_t> image(1 << 16);
        int32_t written = 0, complete = 0;
        ASSERT_EQ(engine->ReadImageLines(image.data(), static_cast<int32_t>(image.size()), &written, &complete), 0);
        EXPECT_EQ(complete, 1);
        EXPECT_EQ(CmsRecorder::indexes().size(), c.matched) << int(c.bits) << " preview " << c.preview;
        engine->EndScan();
    }
}

TEST_F(Read, NegativeFilmIsNeverColourMatchedAndSixteenBitFilmComesDownToItsHighBytes) {
    colourScan();
    params.areaCode = 2;
    params.negative = 1;
    ASSERT_EQ(start(), 0);
    const auto image = readAllStrips(4);
    // The request is still for 24 bits, so 900 bytes a line show that the driver's 16-bit samples
    // were halved before delivery.
    ASSERT_EQ(image.size(), 28u * 900);
    // The driver delivered 16-bit samples whose high byte is the sample value.
    EXPECT_EQ(image[0], ScriptedDriver::sample(0, 0));
    EXPECT_EQ(image[5 * 900 + 7], ScriptedDriver::sample(5, 7));
    EXPECT_TRUE(CmsRecorder::indexes().empty());
}

TEST_F(Read, ReduceTo8BitKeepsTheHighBytesInOrder) {
    uint8_t line[16];
    for (int i = 0; i < 8; ++i) {
        line[2 * i] = static_cast<uint8_t>(0xA0 + i);
        line[2 * i + 1] = static_cast<uint8_t>(i * 10);
    }
    // Works in place on samples stored low byte first: the low bytes 0xA0 to 0xA7 disappear and
    // the high bytes 0, 10, up to 70 close up at the start of the same buffer.
    ScanEngine::ReduceTo8Bit(line, sizeof line);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(line[i], i * 10);
}

TEST_F(Read, ReduceLineWidthDropsEveryRthPixel) {
    // Set by hand because no scan is started here; the method is called directly.
    state.dropRatio = 3.0f;
    // b = 3: 30 source pixels whose first byte is their index.
    std::vector<uint8_t> src(90), out(60, 0xFF);
    for (int i = 0; i < 30; ++i) src[3 * i] = static_cast<uint8_t>(i);
    // After the two buffers come the source width in pixels, the room in the output line in bytes
    // and the bytes per pixel, so 60 bytes leave room for 20 pixels.
    engine->ReduceLineWidth(out.data(), src.data(), 30, 60, 3);
    std::vector<int> kept;
    for (int i = 0; i < 20; ++i) kept.push_back(out[3 * i]);
    // Nine pixels are dropped, the last of them 28, which leaves 21. Pixel 29 is missing as well
    // because the output line is already full at 20.
    const std::vector<int> expected = {0, 1, 2, 4, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 23, 24, 26, 27};
    EXPECT_EQ(kept, expected);  // 3, 7, 10, 13, ... dropped

    // Line art: 16 pixels 0..15 alternating set; 4, 7, 10, 13 dropped.
    uint8_t bits[2] = {0xAA, 0xAA};  // pixels 0, 2, 4, ... set
    // Filled with ones so that a cleared bit and an untouched second byte can both be seen.
    uint8_t packed[2] = {0xFF, 0xFF};
    // Zero bytes per pixel selects packed bits, taken from the top bit down. Dropping begins at
    // pixel 4 here, where the byte formats begin at 3. The kept bits 1010 and 0110 make 0xA6.
    engine->ReduceLineWidth(packed, bits, 16, 1, 0);
    // Kept pixels 0,1,2,3,5,6,8,9 -> set, clear, set, clear, clear, set, set, clear.
    EXPECT_EQ(packed[0], 0xA6);
    EXPECT_EQ(packed[1], 0xFF);  // nothing beyond the output line
}

TEST_F(Read, WidthFollowsTheRequestedXResolution) {
    // 600 dpi scan reduced to 300 dpi across: every second pixel goes.
    colourScan(600, 240, 40);  // 120 x 20 raw
    params.requestedXResolution = 300;
    params.requestedYResolution = 600;
    // The reduced width: 240 units of 1/1200 inch at 300 dpi is 60 pixels. The 20 lines stay, as
    // the requested vertical resolution equals the scanned one.
    host.width = 60;
    ASSERT_EQ(start(), 0);
    const auto image = readAllStrips(2);
    ASSERT_EQ(image.size(), 20u * 180);
    EXPECT_EQ(image[0], ScriptedDriver::sample(0, 0));
    EXPECT_EQ(image[3], ScriptedDriver::sample(0, 3));  // source pixel 1
    EXPECT_EQ(image[6], ScriptedDriver::sample(0, 9));  // source pixel 3: pixel 2 dropped
}

TEST_F(Read, PixelRepetitionAboveTheOpticalLimit) {
    struct Case {
        int requestedY;
        uint32_t copies;
    };
    // The copies agree with requestedY over the 1200 dpi scanned across: 2400 / 1200 = 2 and 24000
    // / 1200 = 20. requestedXResolution stays at 2400 in both cases, while the host's width is set
    // to the repeated width.
    for (const Case c : {Case{2400, 2}, Case{24000, 20}}) {
        ResetDriver();
        params = ScanParams{};
        params.xResolution = 1200;
        params.yResolution = 2400;
        params.width = 20;  // 20 pixels at 1200 dpi
        params.height = 2;
        params.pixelTypeCode = 2;
        params.bitsPerPixel = 8;
        params.requestedXResolution = 2400;
        params.requestedYResolution = c.requestedY;
        host.width = static_cast<int>(20 * c.copies);
        ASSERT_EQ(start(), 0);
        std::vector<uint8_t> image(1 << 16);
        int32_t written = 0, complete = 0;
        ASSERT_EQ(engine->ReadImageLines(image.data(), static_cast<int32_t>(image.size()), &written, &complete), 0);
        // A height of 2 units at 2400 dpi gives 4 lines, each of 20 pixels times the copies at one
        // byte: 160 bytes for 2 copies, 1600 for 20.
        ASSERT_EQ(written, static_cast<int32_t>(4 * 20 * c.copies));
        // Output pixel x shows source pixel x / copies: with 20 copies, 0 to 19 repeat pixel 0 and
        // 20 begins pixel 1.
        for (uint32_t x = 0; x < 20 * c.copies; ++x)
            ASSERT_EQ(image[x], ScriptedDriver::sample(0, x / c.copies)) << c.requestedY << " x " << x;
        engine->EndScan();
    }
}

// Lines fetched one at a time, and wide 48-bit lines that a pass cutting its lines across threads takes
// in blocks read ahead: the failing line is met in the middle of a block, and the lines before it are
// still delivered in order, then the scan fails at that line as it would without the read-ahead.
TEST_F(Read, DriverStatusMidScanShowsItsMessageAndStopsTheScanOnce) {
    struct Case {
        uint8_t bits;
        int pixels;
        bool blocks;
    };
    for (const Case c : {Case{24, 300, false}, Case{48, 10200, true}}) {
        SCOPED_TRACE(testing::Message() << int(c.bits) << "-bit");
        ResetDriver();
        // Messages, matching records and host controls pile up across cases; they are cleared so
        // the counts below belong to this case alone.
        root.messages().clear();
        CmsRecorder::indexes().clear();
        CmsRecorder::counts().clear();
        host.controls.clear();
        colourScan(300, 1200, 240);  // 60 lines
        params.bitsPerPixel = c.bits;
        Driver().script.outPixels = c.pixels;
        Driver().script.failLine = 50;
        Driver().script.failStatus = 12;
        state.cms.LinesPerCall = c.blocks ? CmsRecorder::LinesPerCallOfASplitPass : CmsFunctions{}.LinesPerCall;
        ASSERT_EQ(start(), 0);
        const size_t lineBytes = size_t(c.pixels) * c.bits / 8;
        std::vector<uint8_t> strip(lineBytes * 8);
        int32_t written = 0, complete = 0, result = 0, delivered = 0;
        while ((result = engine->ReadLines(strip.data(), static_cast<int32_t>(strip.size()), &written, &complete)) ==
                   0 &&
               !complete) {
            // Byte 7 is sample 7 of an 8-bit line, but in a 16-bit line it is the high byte of
            // sample 3, the part that carries the scripted value.
            for (int k = 0; k < written / int32_t(lineBytes); ++k)
                ASSERT_EQ(strip[k * lineBytes + 7], ScriptedDriver::sample(delivered + k, c.bits == 48 ? 3 : 7))
                    << delivered + k;
            delivered += written / static_cast<int32_t>(lineBytes);
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(complete, 0);
        EXPECT_EQ(delivered, 48);
        EXPECT_EQ(Driver().count("ReadScan"), 51) << "nothing read past the failing line";
        if (c.blocks) {
            EXPECT_EQ(CmsRecorder::counts(), (std::vector<int>{16, 16, 16, 2}));
            EXPECT_EQ(CmsRecorder::indexes(), (std::vector<int>{0, 16, 32, 48}));
        } else {
            EXPECT_EQ(CmsRecorder::counts(), std::vector<int>(50, 1));
        }
        ASSERT_EQ(root.messages().boxes().size(), 1u);
        EXPECT_EQ(root.messages().boxes()[0].text, "Please open the carriage lock!");
        EXPECT_EQ(root.messages().boxes()[0].caption, "Velkaro");
        EXPECT_TRUE(host.driverError);
        EXPECT_EQ(Driver().count("StopScan"), 1);
        EXPECT_EQ(state.busy, 0);
        ASSERT_FALSE(host.controls.empty());  // the window was given back
        engine->EndScan();
        // The failure already stopped the driver, so ending the scan must not stop it a second
        // time.
        EXPECT_EQ(Driver().count("StopScan"), 1);
    }
}

TEST_F(Read, CancelAfterNLinesEndsTheReadAndTheScanStopsOnEnd) {
    colourScan();
    ASSERT_EQ(start(), 0);
    int pumps = 0;
    view->onPump = [&](RecordingProgressView& v) {
        if (++pumps == 10) v.pressCancel();
    };
    std::vector<uint8_t> strip(900 * 28);
    // Starts at 7, which no outcome gives, to show that a cancelled read really writes 0.
    int32_t written = 0, complete = 7;
    EXPECT_EQ(engine->ReadLines(strip.data(), static_cast<int32_t>(strip.size()), &written, &complete), 1);
    EXPECT_EQ(complete, 0);
    EXPECT_LT(Driver().count("ReadScan"), 28);
    EXPECT_FALSE(view->exists());
    // Unlike a driver failure, a cancel only ends the read. The driver is stopped, and the cancel
    // flag cleared, when the caller ends the scan.
    EXPECT_EQ(Driver().count("StopScan"), 0);
    EXPECT_EQ(host.running, std::vector<bool>{true}) << "the system is kept up until the scan ends";
    engine->EndScan();
    EXPECT_EQ(Driver().count("StopScan"), 1);
    EXPECT_EQ(state.cancel, 0);
    EXPECT_EQ(host.running, (std::vector<bool>{true, false}));
}

// A scan cancelled with lines read ahead leaves none of them behind: the next scan starts at its own
// first line, matched from index 0.
TEST_F(Read, LinesReadAheadOfACancelledScanAreDropped) {
    colourScan(300, 1200, 240);  // 60 lines
    params.bitsPerPixel = 48;
    Driver().script.outPixels = 10200;
    state.cms.LinesPerCall = CmsRecorder::LinesPerCallOfASplitPass;
    const size_t lineBytes = 10200 * 6;
    std::vector<uint8_t> strip(lineBytes * 8);
    int32_t written = 0, complete = 0;
    ASSERT_EQ(start(), 0);
    int pumps = 0;
    view->onPump = [&](RecordingProgressView& v) {
        if (++pumps == 3) v.pressCancel();
    };
    EXPECT_EQ(engine->ReadLines(strip.data(), static_cast<int32_t>(strip.size()), &written, &complete), 1);
    // One whole block was fetched before the cancel took effect. The strip has room for only 8
    // lines, so at least 8 of the 16 were still held when the read ended.
    EXPECT_EQ(Driver().count("ReadScan"), 16);
    engine->EndScan();

    view->onPump = nullptr;
    CmsRecorder::indexes().clear();
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(engine->ReadLines(strip.data(), static_cast<int32_t>(strip.size()), &written, &complete), 0);
    ASSERT_EQ(written, static_cast<int32_t>(strip.size()));
    for (int y = 0; y < 8; ++y) EXPECT_EQ(strip[y * lineBytes + 7], ScriptedDriver::sample(y, 3)) << y;
    // A single hand-over at index 0 covers the 8 delivered lines, because the block it starts is
    // larger than the strip.
    EXPECT_EQ(CmsRecorder::indexes(), std::vector<int>{0});
    engine->EndScan();
}

TEST_F(Read, CancelOnlyCountsWhileLinesAreRead) {
    colourScan();
    ASSERT_EQ(start(), 0);
    engine->Progress().OnCancel();  // the start cleared the scanning flag
    EXPECT_EQ(state.cancel, 0);
    // Raised by hand in place of a running read. The two presses that follow leave cancel at 1: it
    // is a flag, not a count.
    state.scanning = 1;
    engine->Progress().OnCancel();
    engine->Progress().OnCancel();
    EXPECT_EQ(state.cancel, 1);
}

TEST_F(Read, FilmCancelRemovesThePreviewFrames) {
    colourScan();
    host.film = true;
    ASSERT_EQ(start(), 0);
    // Each pump presses Cancel, so the first one already ends the read, and the frames must still
    // be removed just once.
    view->onPump = [](RecordingProgressView& v) { v.pressCancel(); };
    std::vector<uint8_t> strip(900 * 4);
    int32_t written = 0, complete = 0;
    EXPECT_EQ(engine->ReadImageLines(strip.data(), static_cast<int32_t>(strip.size()), &written, &complete), 1);
    EXPECT_EQ(host.framesRemoved, 1);
    EXPECT_EQ(host.multiTask, std::vector<bool>{false});
}

TEST_F(Read, SharpenedGreyRunsOneLineBehindAndClosesWithAnExtraLine) {
    params.xResolution = params.yResolution = 300;
    params.width = 80;   // 20 pixels
    params.height = 12;  // 3 lines... rounded to 0, so ask the driver for 4
    params.pixelTypeCode = 2;
    params.bitsPerPixel = 8;
    Driver().script.outLines = 3;
    Driver().script.outPixels = 20;
    params.sharpen = 1;
    ASSERT_EQ(start(), 1);  // 3 lines round down to nothing: refused
    engine->EndScan();

    // The height in params still stands for 3 lines; the line count comes from the driver's
    // script, which now answers 4.
    ResetDriver();
    Driver().script.outLines = 4;
    Driver().script.outPixels = 20;
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(lineCount, 4);
    std::vector<uint8_t> buf(20 * 4);
    int32_t written = 0, complete = 0;
    ASSERT_EQ(engine->ReadLines(buf.data(), 20 * 4, &written, &complete), 0);
    EXPECT_EQ(written, 20 * 3);  // one line behind the fetch
    EXPECT_EQ(complete, 0);
    // Five lines come out of four fetched, 3 and then 2, so a sharpened image can be one line
    // longer than lineCount. Completion arrives together with these last bytes, not in a call of
    // its own.
    ASSERT_EQ(engine->ReadLines(buf.data(), 20 * 4, &written, &complete), 0);
    EXPECT_EQ(written, 20 * 2);  // the last line and the closing line
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(Driver().count("ReadScan"), 4);
    // Each fetched line was matched once, though the pipeline runs behind.
    EXPECT_EQ(CmsRecorder::indexes(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Read, ClosingLineIsDroppedWhenTheBufferHasNoRoomForIt) {
    params.xResolution = params.yResolution = 300;
    params.pixelTypeCode = 2;
    params.bitsPerPixel = 8;
    Driver().script.outLines = 4;
    Driver().script.outPixels = 20;
    params.sharpen = 2;
    ASSERT_EQ(start(), 0);
    // One line of room, followed by 64 guard bytes that show any write past the size passed in.
    std::vector<uint8_t> buf(20 + 64, 0xCD);
    int32_t written = 0, complete = 0, total = 0;
    // A call may succeed with no bytes while the pipeline fills, so the loop runs on completion
    // and not on bytes written; ten rounds bound it should completion never come.
    for (int i = 0; i < 10 && !complete; ++i) {
        ASSERT_EQ(engine->ReadLines(buf.data(), 20, &written, &complete), 0);
        ASSERT_LE(written, 20);
        total += written;
    }
    EXPECT_EQ(complete, 1);
    // The four scanned lines only: with room for a single line, the closing fifth one finds no
    // place.
    EXPECT_EQ(total, 80);
    for (size_t i = 20; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xCD) << i;  // nothing written past the room
}

TEST_F(Read, TablesAndCurvesApplyPerChannelInOrder) {
    colourScan();
    image::CLookupTable invert(8), half(8), plusOne(8);
    for (int i = 0; i < 256; ++i) {
        invert.Data8()[i] = static_cast<uint8_t>(255 - i);
        half.Data8()[i] = static_cast<uint8_t>(i / 2);
        // The three tables do not commute, so the result shows the order. A red of 200 inverted
        // and then halved is 27; halved first it would be 155.
        plusOne.Data8()[i] = static_cast<uint8_t>(std::min(i + 1, 255));
    }
    state.scanTables->SetRedTable(&invert, 0);
    state.scanTables->SetTaskAdjustUsed(0, 1);
    state.curveTables->SetMasterTable(&half, 0);
    state.curveTables->SetGreenTable(&plusOne, 0);
    state.curveTables->SetTaskCurveUsed(0, 1);
    ASSERT_EQ(start(), 0);
    const auto image = readAllStrips(28);
    ASSERT_EQ(image.size(), 28u * 900);
    // Byte 30 begins pixel 10, so 30, 31 and 32 are its red, green and blue.
    const uint8_t r = ScriptedDriver::sample(2, 30), g = ScriptedDriver::sample(2, 31),
                  b = ScriptedDriver::sample(2, 32);
    EXPECT_EQ(image[2 * 900 + 30], (255 - r) / 2);             // scan red, then curve master
    EXPECT_EQ(image[2 * 900 + 31], std::min(g / 2 + 1, 255));  // curve master, then curve green
    EXPECT_EQ(image[2 * 900 + 32], b / 2);

    // Simple mode switches both kinds of tables off.
    engine->EndScan();
    // The tables stay set and marked as used, so an unchanged red below shows that simple mode
    // itself passes over them.
    ResetDriver();
    host.simple = true;
    ASSERT_EQ(start(), 0);
    const auto plain = readAllStrips(28);
    EXPECT_EQ(plain[2 * 900 + 30], r);
}

TEST_F(Read, SixteenBitGreyUsesSixteenBitTables) {
    params.pixelTypeCode = 2;
    params.bitsPerPixel = 16;
    params.xResolution = params.yResolution = 300;
    params.width = 80;
    params.height = 16;
    image::CLookupTable t(16);
    for (int i = 0; i < 65536; ++i) t.Data16()[i] = static_cast<uint16_t>(65535 - i);
    state.scanTables->SetMasterTable(&t, 0);
    state.scanTables->SetTaskAdjustUsed(0, 1);
    ASSERT_EQ(start(), 0);
    const auto image = readAllStrips(4);
    ASSERT_EQ(image.size(), 4u * 40);
    // The scripted driver's low byte is fixed and the high byte varies. Comparing all 16 bits
    // proves the table was indexed by the whole sample: 0x125A must become 0xEDA5.
    const uint16_t raw = static_cast<uint16_t>(0x5A | (ScriptedDriver::sample(1, 3) << 8));
    const uint16_t out = static_cast<uint16_t>(image[40 + 6] | (image[40 + 7] << 8));
    EXPECT_EQ(out, 65535 - raw);
}

TEST_F(Read, HueSaturationLightnessAppliesOutsideSimpleAndHiddenModes) {
    colourScan();
    params.lightness = 255;  // full lightness
    ASSERT_EQ(start(), 0);
    const auto bright = readAllStrips(28);
    EXPECT_GT(bright[3 * 900 + 10], ScriptedDriver::sample(3, 10));
    engine->EndScan();
    ResetDriver();
    // Full lightness is still set from the first scan, so getting the scanned value back means
    // that hidden mode skipped the adjustment.
    host.hidden = true;
    ASSERT_EQ(start(), 0);
    const auto plain = readAllStrips(28);
    EXPECT_EQ(plain[3 * 900 + 10], ScriptedDriver::sample(3, 10));
}

TEST_F(Read, ProgressOfASingleLineScanIsComplete) {
    params.pixelTypeCode = 2;
    params.bitsPerPixel = 8;
    Driver().script.outPixels = 8;
    Driver().script.outLines = 4;
    ASSERT_EQ(start(), 0);
    // Overwrites the counters the engine reads through its pointers, so UpdateProgress can be
    // tried without reading lines. A total of 1 must give 100 even with no line read.
    totalLines = 1;
    linesRead = 0;
    engine->UpdateProgress();
    EXPECT_EQ(engine->Progress().GetPercent(), 100);
    totalLines = 100;
    // The percentage is not the plain quotient, which would be 48: 48 lines of 100 already show as
    // 50.
    linesRead = 48;
    engine->UpdateProgress();
    EXPECT_EQ(engine->Progress().GetPercent(), 50);
}

}  // namespace
}  // namespace k470::ds::test
