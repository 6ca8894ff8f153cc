/*
 * Checks how a scan is started, refused and ended, with a scripted driver in place of a device. A
 * test first fills params, host and the driver's script, then calls start(), which gives 0 for a
 * running scan and 1 for a failure. It then compares the recorded driver calls, the engine's
 * shared state, the message boxes and the progress view with what is expected. A running scan is
 * ended with EndScan before the next start, and ResetDriver comes first where script values or
 * call counts must not carry over.
 */
#include <algorithm>

#include "twain_source/engine/tests/EngineFixture.h"

namespace k470::ds::test {
namespace {

using Start = EngineFixture;

TEST_F(Start, ColourScanSetsTheDriverUpInOrderAndStarts) {
    colourScan();
    host.profiles = "/profiles/ColorICM/";
    ASSERT_EQ(start(), 0);
    // The whole call list is compared, so an extra, missing or reordered driver call fails the
    // test. The three gamma tables go out before SetScanParameter, and calibration is asked about
    // only after the parameters are set.
    const std::vector<std::string> expected = {"GetADFMode",       "GetTPUMode",           "SetTPUMode",
                                               "SetSecondGamma",   "SetSecondGamma",       "SetSecondGamma",
                                               "SetScanParameter", "GetCalibrationStatus", "StartScan"};
    EXPECT_EQ(Driver().names(), expected);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(lineCount, 28);  // 30 lines rounded down to a multiple of 4
    EXPECT_EQ(started, 300);
    EXPECT_EQ(params.outputLines, 28);
    // Identity tables of 65,536 entries for each channel.
    ASSERT_EQ(Driver().secondGamma.size(), 3u);
    // An identity table maps a value to itself, so the first, last and one middle entry are enough
    // to tell it from a gamma or inverted curve.
    for (const auto& t : Driver().secondGamma) {
        ASSERT_EQ(t.size(), 65536u);
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[12345], 12345);
        EXPECT_EQ(t[65535], 65535);
    }
    // The lamp record: byte 0 set, byte 3 cleared, the rest as the driver filled it.
    EXPECT_EQ(Driver().tpuRecord[0], 1);
    EXPECT_EQ(Driver().tpuRecord[3], 0);
    EXPECT_EQ(Driver().tpuRecord[8], 0xEE);
    // Colour matching of a reflective 24-bit scan.
    const auto& cm = state.colorMatch;
    EXPECT_EQ(cm.sourceType, 3u);
    EXPECT_EQ(cm.mode, 0x12u);
    EXPECT_EQ(cm.inFormat, 2);
    EXPECT_EQ(cm.outFormat, 2);
    EXPECT_STREQ(cm.profileFolder, "/profiles/ColorICM/");
    EXPECT_EQ(cm.width, 300u);  // the raw line, which is what gets matched
    ASSERT_NE(cm.lineCallback, nullptr);
    // The callback has to hand out the engine's own block buffer, so the pointers are compared,
    // not the contents.
    EXPECT_EQ(cm.lineCallback(), block.data());
    // Busy until the end; the dialog is in its progress form with Cancel usable.
    EXPECT_EQ(state.busy, 1);
    EXPECT_TRUE(view->state().barVisible);
    EXPECT_FALSE(view->state().warmUpVisible);
    EXPECT_TRUE(view->state().cancelEnabled);
    EXPECT_FALSE(host.driverError);
}

TEST_F(Start, OutputSizesAreRoundedPerDepth) {
    struct Case {
        uint8_t pixelType, bits;
        int pixels, lines;
        int wantPixels, wantLines;
    };
    // Line art has the coarsest rounding: 1000 pixels and 1001 lines both drop to 992, a multiple
    // of 32. Gray and 48-bit sizes drop only to a multiple of 4, so 1003 and 1002 both become
    // 1000.
    for (const Case c :
         {Case{0, 1, 1000, 1001, 992, 992}, Case{2, 8, 1000, 1001, 1000, 1000}, Case{4, 48, 1003, 1002, 1000, 1000}}) {
        ResetDriver();
        // A fresh ScanParams keeps values that the previous start wrote back, such as outputLines,
        // out of the next case.
        params = ScanParams{};
        params.pixelTypeCode = c.pixelType;
        params.bitsPerPixel = c.bits;
        Driver().script.outPixels = c.pixels;
        Driver().script.outLines = c.lines;
        ASSERT_EQ(start(), 0);
        EXPECT_EQ(width, c.wantPixels) << int(c.bits);
        EXPECT_EQ(lineCount, c.wantLines) << int(c.bits);
        engine->EndScan();
    }
}

TEST_F(Start, FilmIsSetUpAtDoubleDepthAndHandsBackTheTaskDepth) {
    colourScan();
    params.areaCode = 2;
    params.negative = 0;
    // The task's gains of 1.5 must not reach the driver for positive film; the check below wants
    // 1.0 in all three channels.
    params.gains[0] = params.gains[1] = params.gains[2] = 1.5f;
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(Driver().lastRecord[20], 48);  // the driver was set up for 16-bit samples
    // The doubled depth is for the driver only. The task must read 24 again after the start, while
    // film16 stays set to record that the samples are 16 bits wide.
    EXPECT_EQ(params.bitsPerPixel, 24);
    EXPECT_EQ(state.film16, 1);
    EXPECT_EQ(Driver().gains, (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(state.colorMatch.sourceType, 6u);  // positive film is colour-matched as film
}

TEST_F(Start, NegativeFilmSendsTheBalanceComposedTablesAndSkipsColourMatching) {
    colourScan();
    params.areaCode = 2;
    params.negative = 1;
    // params gets plain pointers to these local tables, so they have to stay in scope while the
    // engine may read them.
    image::CLookupTable balance[3] = {image::CLookupTable(16), image::CLookupTable(16), image::CLookupTable(16)};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 65536; ++i) balance[c].Data16()[i] = static_cast<uint16_t>(65535 - i / (c + 1));
    // The three balance curves fall at different rates, so a swapped channel shows up. At i = 1000
    // red gives 64535 and green gives 65535 - 500 = 65035.
    for (int c = 0; c < 3; ++c) params.balanceTables[c] = &balance[c];
    image::CLookupTable red(16);
    for (int i = 0; i < 65536; ++i) red.Data16()[i] = static_cast<uint16_t>(i / 2);
    state.scanTables->SetRedTable(&red, 0);
    state.colorMatch.sourceType = 99;  // a negative leaves the block alone
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(Driver().secondGamma.size(), 3u);
    for (int i : {0, 1, 1000, 65535}) {
        // Balance is applied first and the scan table second. For i = 1000 balance gives 64535 and
        // red halves it to 32267; the opposite order would give 65535 - 500 = 65035.
        EXPECT_EQ(Driver().secondGamma[0][i], red.Data16()[balance[0].Data16()[i]]) << i;
        EXPECT_EQ(Driver().secondGamma[1][i], balance[1].Data16()[i]) << i;  // identity green through balance
    }
    EXPECT_EQ(state.colorMatch.sourceType, 99u);
    EXPECT_EQ(Driver().tpuRecord[8], 1);  // the lamp record carries the negative flag
}

TEST_F(Start, HiddenUiUsesGammaTablesThresholdFiftyAndCounterOne) {
    colourScan();
    host.hidden = true;
    // Counter 3 and sharpening 2 are values a hidden-UI scan must override, to 1 and 0, so neither
    // check can pass on a value left untouched.
    host.counter = 3;
    params.sharpen = 2;
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(host.counter, 1);
    EXPECT_EQ(state.taskSharpen, 0);
    const CLookupTable* red = state.scanTables->GetRedTable(0);
    ASSERT_EQ(red->GetDepth(), 16);
    // An identity table would hold 32768 here and fail. A plain 2.2 power curve gives about
    // 47,800, so the bound leaves room for differences in rounding.
    EXPECT_GT(red->Data16()[32768], 40000);  // gamma 2.2 lifts the middle
    engine->EndScan();

    // Line art: the threshold table goes to all three channels.
    ResetDriver();
    params.pixelTypeCode = 0;
    params.bitsPerPixel = 1;
    params.height = 1200;
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(Driver().secondGamma.size(), 3u);
    image::CImageProcessor proc;
    image::CLookupTable fifty(16);
    // The expected table is built by the image library with threshold 50, so the test follows that
    // library's rule for the switching point.
    proc.LutThreshold(50, &fifty);
    EXPECT_TRUE(std::equal(Driver().secondGamma[0].begin(), Driver().secondGamma[0].end(), fifty.Data16().begin()));
}

TEST_F(Start, DescreenComesWithTheScanParameters) {
    colourScan(600);
    params.descreen = 2;
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(state.taskDescreen, 2);
    // 0x212 is the 0x12 of a plain colour scan with 0x200 added for descreening. The gray scan
    // below expects 0x210, which keeps the 0x200 but lacks the 0x02.
    EXPECT_EQ(state.colorMatch.mode, 0x212u);
    EXPECT_EQ(state.colorMatch.descreenLevel, 2);
    EXPECT_EQ(state.colorMatch.descreenScale, 12);  // 600 dpi
    engine->EndScan();
    colourScan(300);
    params.descreen = 1;
    params.pixelTypeCode = 2;
    params.bitsPerPixel = 8;
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(state.colorMatch.mode, 0x210u);
    EXPECT_EQ(state.colorMatch.descreenScale, 1);  // 300 dpi is not in the list
}

TEST_F(Start, DropRatiosKeepTheAxesApart) {
    struct Case {
        uint16_t ys;
        int reqX, reqY;
        float ratioX, ratioY;
    };
    // A ratio of 0 means that nothing is dropped on that axis. With ys at 600, a request of 300
    // gives 600 / 300 = 2. At 4800 a request of 3200 is expected to give 3.0 and not the plain
    // quotient of 1.5, so the ratio can't be reduced to one division.
    for (const Case c :
         {Case{4800, 3200, 4800, 3.0f, 0.0f}, Case{4800, 4800, 4800, 0.0f, 0.0f}, Case{600, 300, 600, 2.0f, 0.0f},
          Case{600, 600, 300, 0.0f, 2.0f}, Case{600, 600, 600, 0.0f, 0.0f}}) {
        ResetDriver();
        params = ScanParams{};
        params.yResolution = c.ys;
        // The horizontal resolution is the same in all cases, yet the X ratio changes, because it
        // is measured against yResolution.
        params.xResolution = 300;
        params.width = params.height = 120;
        params.requestedXResolution = c.reqX;
        params.requestedYResolution = c.reqY;
        ASSERT_EQ(start(), 0);
        EXPECT_FLOAT_EQ(state.dropRatio, c.ratioX) << c.ys << " " << c.reqX;
        EXPECT_FLOAT_EQ(state.dropRatioY, c.ratioY) << c.ys << " " << c.reqY;
        engine->EndScan();
    }
}

TEST_F(Start, LampNotReadyShowsTheWarmUpFormThenScans) {
    colourScan();
    Driver().script.lampNotReadyPolls = 5;
    const uint64_t before = root.clock()->peekMs();
    ASSERT_EQ(start(), 0);
    // Five polls find the lamp not ready and the sixth finds it ready. The warm-up form is still
    // shown only once, not once for each poll.
    EXPECT_EQ(Driver().count("SetTPUMode"), 6);
    EXPECT_EQ(view->warmUpShows, 1);
    EXPECT_GE(root.clock()->peekMs() - before, 5000u);  // polled once a second
    EXPECT_TRUE(view->state().barVisible);
    EXPECT_FALSE(view->state().warmUpVisible);
    EXPECT_TRUE(root.messages().boxes().empty());
}

TEST_F(Start, LampNotReadyWithoutAStatusAlsoWaitsInTheWarmUpForm) {
    colourScan();
    Driver().script.lampNotReadyPolls = 2;
    // With status 0 the driver gives no reason for the lamp not being ready. That must count as
    // warming up and not as an error, so no message box is expected.
    Driver().script.warmUpStatus = 0;
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(view->warmUpShows, 1);
    EXPECT_TRUE(root.messages().boxes().empty());
}

TEST_F(Start, LampNeverReadyFailsAfterThirtySecondsWithoutAMessage) {
    colourScan();
    // At one poll a second this many refusals far outlast the time limit, so only the limit can
    // end the wait.
    Driver().script.lampNotReadyPolls = 1000000;
    const uint64_t before = root.clock()->peekMs();
    EXPECT_EQ(start(), 1);
    const uint64_t elapsed = root.clock()->peekMs() - before;
    EXPECT_GE(elapsed, 30000u);
    // The upper bound allows for the last poll interval to run past the 30 seconds.
    EXPECT_LT(elapsed, 32000u);
    EXPECT_TRUE(root.messages().boxes().empty());
    EXPECT_EQ(Driver().count("StartScan"), 0);
    EXPECT_FALSE(view->exists()) << "the warm-up form goes with the scan that gave up";
    engine->EndScan();
    // The driver is stopped once even though StartScan was never reached.
    EXPECT_EQ(Driver().count("StopScan"), 1);
}

TEST_F(Start, WarmUpErrorTerminatesTheDriverAndMakesTheDeviceUnusable) {
    colourScan();
    Driver().script.lampNotReadyPolls = 1;
    // Unlike status 0, status 7 is a real failure: one message, then the driver is stopped and
    // terminated instead of being polled again.
    Driver().script.warmUpStatus = 7;
    EXPECT_EQ(start(), 1);
    ASSERT_EQ(root.messages().boxes().size(), 1u);
    EXPECT_EQ(root.messages().boxes()[0].text, "Warmup Scanner Error!");
    EXPECT_EQ(root.messages().boxes()[0].icon, platform::MsgIcon::Error);
    EXPECT_EQ(Driver().count("TerminateDriver"), 1);
    EXPECT_EQ(Driver().count("StopScan"), 1);
    EXPECT_EQ(state.deviceUnusable, 1);
    engine->EndScan();
    EXPECT_EQ(Driver().count("StopScan"), 1);  // already stopped
    // Nothing calls the terminated driver again.
    const size_t callsBefore = Driver().calls.size();
    // deviceUnusable outlives EndScan, so both a new start and a read must fail before they reach
    // the driver. The call count taken above proves it.
    EXPECT_EQ(start(), 1);
    int32_t written = 0, complete = 0;
    uint8_t buf[4096];
    EXPECT_EQ(engine->ReadLines(buf, sizeof buf, &written, &complete), 1);
    EXPECT_EQ(Driver().calls.size(), callsBefore);
}

TEST_F(Start, GetTpuModeFailureShowsItsMessage) {
    colourScan();
    Driver().script.getTpuResult = 0;
    EXPECT_EQ(start(), 1);
    ASSERT_EQ(root.messages().boxes().size(), 1u);
    EXPECT_EQ(root.messages().boxes()[0].text, "GetTPUMode Erro");
}

TEST_F(Start, CancelDuringWarmUpStopsTheScan) {
    colourScan();
    Driver().script.lampNotReadyPolls = 1000;
    int pumps = 0;
    // Cancel is pressed on the third message pump, while the engine is still waiting for the lamp.
    // The lambda refers to the local counter, so it is valid only during this test.
    view->onPump = [&](RecordingProgressView& v) {
        if (++pumps == 3) v.pressCancel();
    };
    EXPECT_EQ(start(), 1);
    // Fewer than 10 polls shows that Cancel ended the wait, since the time limit would allow about
    // 30.
    EXPECT_LT(Driver().count("SetTPUMode"), 10);
    EXPECT_EQ(Driver().count("StopScan"), 1);
    EXPECT_FALSE(view->exists());
}

TEST_F(Start, CalibrationRequestCallsDoCalibrationWithTheTaskArguments) {
    struct Case {
        uint8_t pixelType, bits;
        long colour;
    };
    for (const Case c : {Case{4, 24, 1}, Case{2, 8, 0}, Case{0, 1, 0}}) {
        ResetDriver();
        colourScan(600);
        params.pixelTypeCode = c.pixelType;
        params.bitsPerPixel = c.bits;
        // Status 2 asks for a calibration; status 1, tried after the loop, does not.
        Driver().script.calibrationStatus = 2;
        ASSERT_EQ(start(), 0);
        ASSERT_EQ(Driver().count("DoCalibration"), 1);
        const auto it = std::find_if(Driver().calls.begin(), Driver().calls.end(),
                                     [](const DriverCall& d) { return d.name == "DoCalibration"; });
        // The second argument is 1 for colour and 0 for gray and line art, and the third is the
        // scan resolution.
        EXPECT_EQ(it->args, (std::vector<long>{0, c.colour, 600}));
        engine->EndScan();
    }
    ResetDriver();
    Driver().script.calibrationStatus = 1;
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(Driver().count("DoCalibration"), 0);
}

TEST_F(Start, FailuresAfterSetUpFailTheStartAndStopTheScanOnce) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*script)(DriverScript&);
        const char* message;
    };
    // Each entry breaks one step after the lamp is ready. A null message means that the start
    // fails without a box. Two output pixels round down to 0 at 24 bits, so an empty image is
    // reported with the same text as refused parameters.
    const Case cases[] = {
        {"calibration status", [](DriverScript& s) { s.calibrationStatusResult = 0; }, nullptr},
        {"calibration",
         [](DriverScript& s) {
             // The driver has to ask for a calibration first, or DoCalibration would not be called
             // and its failure never seen.
             s.calibrationStatus = 2;
             s.doCalibrationResult = 0;
         },
         nullptr},
        {"parameters", [](DriverScript& s) { s.scanParameterResult = 0; }, "Parameter setting error."},
        {"empty output", [](DriverScript& s) { s.outPixels = 2; }, "Parameter setting error."},
        {"driver start", [](DriverScript& s) { s.startStatus = 12; }, "Please open the carriage lock!"},
    };
    for (const Case& c : cases) {
        // The reset comes before the case's script change, since a failure left from the previous
        // case would stop this start at the wrong step.
        ResetDriver();
        root.messages().clear();
        colourScan();
        c.script(Driver().script);
        EXPECT_EQ(start(), 1) << c.what;
        EXPECT_EQ(Driver().count("StopScan"), 1) << c.what;
        if (c.message) {
            ASSERT_EQ(root.messages().boxes().size(), 1u) << c.what;
            EXPECT_EQ(root.messages().boxes()[0].text, c.message) << c.what;
        } else {
            EXPECT_TRUE(root.messages().boxes().empty()) << c.what;
        }
        EXPECT_FALSE(view->exists()) << c.what;
        EXPECT_EQ(state.busy, 1) << c.what;  // until the transfer ends the scan
        engine->EndScan();
        EXPECT_EQ(Driver().count("StopScan"), 1) << c.what;
        EXPECT_EQ(state.busy, 0) << c.what;
    }
}

TEST_F(Start, NoDriverFailsWithoutCallingIt) {
    drv = DriverEntryPoints{};
    colourScan();
    EXPECT_EQ(start(), 1);
    drv = Bind();
    drv.SetAGData = nullptr;  // one export missing is as bad as none
    EXPECT_EQ(start(), 1);
    // Checked once for both attempts: the exports that are still bound must not be used either
    // when one is missing.
    EXPECT_TRUE(Driver().calls.empty());
}

TEST_F(Start, EndScanStopsClearsFlagsAndRestoresTheWindow) {
    colourScan();
    ASSERT_EQ(start(), 0);
    // Set by hand so that the sum below shows EndScan clearing them, along with the busy flag left
    // by start.
    state.scanning = 1;
    state.cancel = 1;
    host.havePreview = true;
    host.zoom = 2.0f;
    EXPECT_EQ(engine->EndScan(), 0);
    EXPECT_EQ(Driver().count("StopScan"), 1);
    EXPECT_EQ(state.busy + state.scanning + state.cancel, 0);
    // The host keeps only the last batch of control changes, so these lookups see what EndScan
    // sent.
    ASSERT_NE(host.control(10015), nullptr);
    EXPECT_TRUE(host.control(10015)->enable);
    EXPECT_EQ(host.control(10015)->bitmaps, (std::array<int, 4>{10053, 10054, 10055, 10136}));
    EXPECT_TRUE(host.control(10004)->enable);
    EXPECT_TRUE(host.control(10061)->show);
    EXPECT_EQ(host.batchEnabled, 1);

    // Tasks remain in a multi-area scan: Preview and Scan stay disabled; no preview image: its tools off.
    host.frames = 3;
    // Task 1 of 3 has just ended, so two more are still to come and EndScan must not enable the
    // buttons yet.
    host.counter = 1;
    host.havePreview = false;
    host.film = true;
    ASSERT_EQ(start(), 0);
    engine->EndScan();
    EXPECT_FALSE(host.control(10014)->enable);
    EXPECT_FALSE(host.control(10015)->enable);
    EXPECT_FALSE(host.control(10007)->enable);
    EXPECT_FALSE(host.control(10003)->enable);
    // In film mode no change is sent for this control at all, which differs from sending one that
    // hides it.
    EXPECT_EQ(host.control(10061), nullptr);
}

}  // namespace
}  // namespace k470::ds::test
