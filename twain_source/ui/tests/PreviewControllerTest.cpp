/*
 * Runs the preview and scan commands of PreviewController against a fake data source and a fake
 * window, then checks how the window's models become a scan job. A test sets knobs on the fakes,
 * calls DoPreview or OnScan, and reads back the pixels, the counters and the window's ordered log.
 * Lines travel from ReadPreviewLines into the window's source buffer, and from there into
 * Preview.bmp in a temporary folder. The fakes keep their counters from one command to the next
 * within a test, so later expectations build on earlier calls. The clock is virtual, which lets
 * the one-second rule be tested without waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageFileCodec.h"
#include "platform/clock/Clock.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/MainScanController.h"
#include "twain_source/ui/PreviewController.h"
#include "twain_source/ui/ScanJobInputs.h"
#include "twain_source/views/tests/FakeMainDlg.h"

namespace k470::ds {
namespace {

using image::CImageBuffer;

// The data source's side: a preview of `lines` lines of `width` pixels (pixel x of line y is a
// pattern), with knobs to fail the start, a read, to answer other bits or to serve extra lines.
struct FakeDsCallback final : CDsCallback {
    // 47 is not a multiple of 20, so a default preview also exercises the shortened last drawing
    // block.
    int width = 10, lines = 47, bits = 24;
    bool failStart = false;
    int failAt = -1;       // the read of this line fails
    int extraLines = 0;    // lines served past the announced count
    int32_t oversize = 0;  // bytes claimed read beyond the buffer
    int32_t askedW = 0, askedH = 0;
    // PreviewScan does not reset served. A second preview on the same fake therefore goes on
    // counting from the old value and reports its end on the first read, unless the test sets
    // served back to 0.
    int served = 0, endCalls = 0, readyCalls = 0;
    // The defer argument of each close request, in order of arrival.
    std::vector<int32_t> closes;
    std::function<void(int line)> onRead;

    void RequestClose(int32_t defer) override { closes.push_back(defer); }
    int32_t PreviewScan(int32_t* b, int32_t* w, int32_t* h) override {
        askedW = *w, askedH = *h;
        if (failStart) return 0;
        *b = bits, *w = width, *h = lines;
        return 1;
    }
    static uint8_t sample(int x, int y, int c) { return uint8_t((x * 7 + y * 13 + c * 50) % 200); }
    int32_t ReadPreviewLines(int32_t size, uint8_t* buf, int32_t* got, int32_t* end) override {
        // Runs before the line is counted or written, so a hook called with 0 sees the window as
        // it was before any data arrived.
        if (onRead) onRead(served);
        // A failing read leaves the buffer, the byte count and the end flag untouched, and the
        // lines before failAt have been delivered by then.
        if (served == failAt) return 0;
        const int line = served++;
        // The loop stays inside the buffer whatever oversize says; only the reported count is
        // inflated. With 10 pixels and oversize 500 the fake writes 30 bytes and reports 530. The
        // end flag comes together with the last line's data, not on a further empty read.
        for (int x = 0; x < std::min<int>(width, size / 3); ++x)
            for (int c = 0; c < 3; ++c) buf[x * 3 + c] = sample(x, line, c);
        *got = std::min<int32_t>(size, width * 3) + oversize;
        *end = served >= lines + extraLines;
        return 1;
    }
    int32_t EndPreviewScan() override { return ++endCalls; }
    int32_t ScanJobsReady(CScanJob*, CScanJob*) override { return ++readyCalls; }
    int32_t EndScanAndEnable() override { return 1; }
};

struct Dialog final : CDsDialogBase {
    // The callback is set here because Create in this fake ignores its arguments.
    explicit Dialog(CDsCallback* cb) { m_pCallback = cb; }
    int32_t Create(CDsCallback*, void*) override { return 1; }
};

struct Presence final : IScannerPresence {
    bool present = true;
    bool IsScannerPresent() override { return present; }
};

// The window: records what the commands did, in order.
struct FakeWindow final : IPreviewWindow {
    // Not each call is logged: button state, frame, bands and styles go to fields of their own, so
    // the exact log comparisons below cover only the calls that push a string.
    std::vector<std::string> log;
    CImageBuffer source, display;
    bool simple = false, film = false, autoCropOn = false, preview = false, enabled = true, buttons = true;
    int mode = 3, size = 0, threshold = 128;
    // No valid frame has these values, so a frame that was never set cannot pass for a computed
    // one.
    ui::IRect frame{-1, -1, -1, -1};
    std::vector<std::pair<int, int>> bands;
    bool buildOk = true;
    bool cellSelected = true;
    std::vector<int> styles;
    void ApplyColorStyle(int s) override { styles.push_back(s); }

    bool IsSimpleMode() override { return simple; }
    bool IsFilmMode() override { return film; }
    bool IsAutoCropOn() override { return autoCropOn; }
    int GetDocSizeIndex() override { return size; }
    int GetColorModeIndex() override { return mode; }
    bool IsBasicDepthHost() override { return false; }
    int GetThreshold() override { return threshold; }
    bool HasPreview() override { return preview; }
    // The working preview is source and the original preview is display. The index is ignored and
    // the same buffer is handed out each time, so the controller's changes stay visible to the
    // test.
    CImageBuffer* GetWorkingPreview(int) override { return &source; }
    CImageBuffer* GetOriginalPreview(int) override { return &display; }
    void EnablePreviewButtons(bool on) override { buttons = on; }
    void DisableForScan() override { enabled = false, log.push_back("disable"); }
    void EnableWindow() override { enabled = true, log.push_back("enable"); }
    void PrepareView() override { log.push_back("prepare"); }
    void DeletePreview() override { log.push_back("delete"); }
    // This feeds HasPreview: once a preview is done, the next DoPreview finds one to delete.
    void SetPreviewDone(bool on) override { preview = on; }
    void SetPreviewAvailable() override {}
    void PreviewFailed() override { log.push_back("failed"); }
    void ShowRulers() override {}
    void DrawPreviewProgress(const CImageBuffer&, int top, int bottom) override { bands.emplace_back(top, bottom); }
    void RenderPreview() override { log.push_back("render"); }
    void EnableAfterPreview() override {}
    void SetFrameRect(const ui::IRect& r) override { frame = r; }
    // The area is 296 - 30 = 266 wide and 453 - 89 = 364 high. Expected frames are relative to its
    // corner, hence {0, 0, 266, 364} for the whole area.
    ui::IRect GetPreviewAreaRect() override { return {30, 89, 296, 453}; }
    void AfterPreviewFrames() override {}
    void FilmPreviewStarting() override { log.push_back("film starting"); }
    int FilmPreviewStarted() override {
        log.push_back("film started");
        return 1;
    }
    void StoreCurrentTask() override { log.push_back("store"); }
    void CommitAreaSettings() override { log.push_back("commit"); }
    bool AddFilmCellTasks() override {
        log.push_back("cells");
        return cellSelected;
    }
    // The models a scan is built from: a refused build asks for far more pixels than a scan may have.
    GeneralSettingsModel general{MainSettings{}, false};
    ModeState modeNow;
    test::FakeMainDlg viewDlg;
    int32_t multi = 0, count = 0, host = 0;
    float viewZoom = 1.0f;
    // Members are initialised in declaration order, so view has to stay below the dialog and the
    // values it is built from.
    PrescanViewCore view{viewDlg, viewDlg, {multi, count, viewZoom, host}};
    ScanWindowModels ScanModels() override {
        log.push_back("gather");
        // Resolution and mode are set again on each call, so a flag that a test flips between two
        // scans takes effect on the next one.
        general.SetResolution(buildOk ? 1 : kCustomResolutionIndex, {}, true, 24000);
        modeNow = {simple, film, autoCropOn};
        return {general, modeNow, view, false, false, preview, {}};
    }
};

// Large scans are confirmed here and AnyDisk grants any amount of space, so a refused build in
// these tests comes from neither the user's answer nor a full disk.
struct NoPrompt final : IUserPrompt {
    void ShowMessage(int, const std::string&) override {}
    bool ConfirmationWanted() override { return false; }
    bool ConfirmLargeScan(double) override { return true; }
};
struct AnyDisk final : IDiskSpace {
    bool HasDiskSpace(const std::filesystem::path&, uint64_t) override { return true; }
};

class PreviewCommands : public ::testing::Test {
protected:
    // The sink is shared state outside the fixture. TearDown removes it so that a later test's
    // message boxes do not land in this test's record.
    void SetUp() override { platform::setMessageSink(sink); }
    void TearDown() override { platform::setMessageSink(nullptr); }

    // Created on first use and then kept, so a test can set its knobs first, while repeated calls
    // reach the same controller with its remembered scan time and colour style.
    PreviewController& controller() {
        if (!ctl) {
            ctl = std::make_unique<PreviewController>(
                wnd, dialog, scanner, builder, PreviewSessionRefs{transfer, driverError, lineWidth, zoom}, &clock);
            ctl->SetPreviewFile(root.path() / "Preview.bmp");
        }
        return *ctl;
    }
    // Two pointers in braces select the vector's range constructor, so this is a copy of the
    // pixels and not a two-element list.
    std::vector<uint8_t> sourceBytes() {
        return {wnd.source.GetPixels(), wnd.source.GetPixels() + wnd.source.GetPixelBytes()};
    }

    std::shared_ptr<platform::RecordingMessageSink> sink = std::make_shared<platform::RecordingMessageSink>();
    k470::test::TempRoot root;
    FakeDsCallback cb;
    Dialog dialog{&cb};
    Presence scanner;
    FakeWindow wnd;
    NoPrompt prompt;
    AnyDisk disk;
    ScanJobBuilder builder{prompt, disk};
    platform::VirtualClock clock{5000, 0};
    // transfer and zoom start at values the commands do not produce: a hand-over must turn 7 into
    // 0, a preview must turn 2.0 into 1.0, and an untouched 7 proves that no scan went out.
    int32_t transfer = 7, driverError = 0, lineWidth = 0;
    float zoom = 2.0f;
    // Declared last and so destroyed first, while the window, the dialog and the clock it was
    // given still exist.
    std::unique_ptr<PreviewController> ctl;
};

TEST_F(PreviewCommands, ThePreviewScanIsAskedForTheDocumentSizeIn1200ths) {
    struct Case {
        int size;
        int32_t w, h;
    };
    // 10200 is 8.5 x 1200 and 13200 is 11 x 1200. For B5, 7.16 x 1200 is 8592 on paper but 8591 is
    // expected, so the last unit is part of the rule: a change in how the product is computed or
    // rounded shows up here.
    for (const Case c : {Case{0, 10200, 14027}, Case{1, 8591, 12143}, Case{2, 10200, 13200}}) {
        wnd.size = c.size;
        cb.served = 0;
        ASSERT_EQ(controller().DoPreview(), 1);
        EXPECT_EQ(cb.askedW, c.w);
        EXPECT_EQ(cb.askedH, c.h);
    }
    // In float arithmetic B5 would be 8592 x 12144.
    EXPECT_EQ(static_cast<int>(7.16f * 1200.0f), 8592);
}

TEST_F(PreviewCommands, APreviewFillsWhiteDrawsEveryTwentyLinesAndWritesTheUnadjustedPreview) {
    cb.onRead = [&](int line) {
        if (line != 0) return;
        // Before the first line the shown preview is white.
        const CImageBuffer& d = wnd.display;
        // ASSERT_EQ leaves only the lambda, not the test, but it keeps the white check from
        // passing on an empty buffer.
        ASSERT_EQ(d.GetWidth(), 10);
        EXPECT_TRUE(std::all_of(d.GetPixels(), d.GetPixels() + d.GetPixelBytes(), [](uint8_t v) { return v == 255; }));
    };
    // In the bands below, top is the drawing line less the current block: 20 - 20 = 0, then 40 - 6
    // = 34, then 46 - 0 = 46.
    ASSERT_EQ(controller().DoPreview(), 1);
    // 47 lines: drawn after 20 and 40; at 40 the last block shrinks to 47 - 40 - 1 = 6 lines, so the
    // last draw comes at 46 (its block now 0), before the last line ends the preview.
    EXPECT_EQ(wnd.bands, (std::vector<std::pair<int, int>>{{0, 20}, {34, 40}, {46, 46}}));
    EXPECT_EQ(zoom, 1.0f);
    EXPECT_EQ(lineWidth, 10);
    EXPECT_EQ(cb.endCalls, 1);
    EXPECT_TRUE(wnd.enabled && wnd.buttons && wnd.preview);
    EXPECT_EQ(std::count(wnd.log.begin(), wnd.log.end(), "render"), 1);
    // Rows are packed without padding: 10 pixels of 3 bytes. The first and the last line are
    // checked, so a line lost at either end shows.
    for (int y : {0, 46}) EXPECT_EQ(wnd.source.GetPixels()[(y * 10 + 3) * 3 + 1], FakeDsCallback::sample(3, y, 1));
    // Preview.bmp is the unadjusted preview, read back by the project's reader.
    std::unique_ptr<CImageBuffer> back;
    // ReadBmp reports success as 0, whereas DoPreview reports it as 1.
    ASSERT_EQ(image::CImageFileCodec().ReadBmp(root.path() / "Preview.bmp", &back), 0);
    EXPECT_EQ(std::vector<uint8_t>(back->GetPixels(), back->GetPixels() + back->GetPixelBytes()), sourceBytes());
    // The file writer must leave no temporary file beside the finished Preview.bmp.
    for (const auto& e : std::filesystem::directory_iterator(root.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".k470-") && e.path().extension() == ".tmp") << e.path();
    // Without automatic crop the frame is the whole preview area.
    EXPECT_EQ(wnd.frame, (ui::IRect{0, 0, 266, 364}));
    // A second preview deletes the first.
    ASSERT_EQ(controller().DoPreview(), 1);
    // The first DoPreview had nothing to delete, so the count is 1 after two previews. The second
    // one reads just one line because served was not reset, which is enough here.
    EXPECT_EQ(std::count(wnd.log.begin(), wnd.log.end(), "delete"), 1);
}

TEST_F(PreviewCommands, AFailedReadKeepsWhatArrivedAndWritesACompleteFile) {
    cb.failAt = 12;
    driverError = 1;
    ASSERT_EQ(controller().DoPreview(), 1);
    EXPECT_EQ(cb.closes, std::vector<int32_t>{0});
    EXPECT_TRUE(wnd.enabled && wnd.buttons);
    std::unique_ptr<CImageBuffer> back;
    ASSERT_EQ(image::CImageFileCodec().ReadBmp(root.path() / "Preview.bmp", &back), 0);
    // The height is the announced 47, not the 12 lines received.
    ASSERT_EQ(back->GetHeight(), 47);
    const uint8_t* px = back->GetPixels();
    EXPECT_EQ(px[(11 * 10 + 2) * 3], FakeDsCallback::sample(2, 11, 0));
    EXPECT_EQ(px[(12 * 10 + 2) * 3], 255);  // not read: white
}

TEST_F(PreviewCommands, LinesPastTheImageOrTheBufferAreNotCopied) {
    cb.extraLines = 30;
    cb.oversize = 500;  // the data source claims more bytes than the line holds
    ASSERT_EQ(controller().DoPreview(), 1);
    // 47 + 30 = 77: reading goes on until the data source sets the end flag, and the surplus lines
    // are taken but not stored.
    EXPECT_EQ(cb.served, 77);
    EXPECT_EQ(wnd.source.GetHeight(), 47);
    // This is the very last byte of the image, offset 1409 of 1410, so a surplus line written over
    // the last row would change it.
    EXPECT_EQ(wnd.source.GetPixels()[(46 * 10 + 9) * 3 + 2], FakeDsCallback::sample(9, 46, 2));
}

TEST_F(PreviewCommands, FailuresBeforeTheReadingGiveTheWindowBackOrClose) {
    // Other than 24 bits: the scan is ended and the window and its buttons work again.
    cb.bits = 8;
    EXPECT_EQ(controller().DoPreview(), 0);
    // The scan had already started when the depth was refused, so it has to be ended. No close
    // request is made in this case.
    EXPECT_EQ(cb.endCalls, 1);
    EXPECT_TRUE(wnd.enabled && wnd.buttons);
    EXPECT_TRUE(cb.closes.empty());

    // The scan does not start: frames gone, the host asked to close; the buttons stay off unless the
    // engine had shown a driver error.
    cb.bits = 24;
    cb.failStart = true;
    EXPECT_EQ(controller().DoPreview(), 0);
    EXPECT_EQ(wnd.log.back(), "failed");
    EXPECT_FALSE(wnd.buttons);
    EXPECT_EQ(cb.closes, std::vector<int32_t>{0});
    driverError = 1;
    EXPECT_EQ(controller().DoPreview(), 0);
    EXPECT_TRUE(wnd.buttons);

    // No scanner: string 15 and a close request, nothing else.
    scanner.present = false;
    wnd.log.clear();
    // Set to false beforehand so that the check below proves the command left the buttons alone.
    wnd.buttons = false;
    EXPECT_EQ(controller().DoPreview(), 0);
    EXPECT_TRUE(wnd.log.empty());
    EXPECT_FALSE(wnd.buttons);
    // The sink has recorded since SetUp, so a single box also means that the three failures above
    // showed none through it.
    ASSERT_EQ(sink->boxes().size(), 1u);
    EXPECT_EQ(sink->boxes()[0].text, LoadDsString(IDS_SCANNER_NOT_CONNECTED));
    // One request from each of the two failed starts and one from the missing scanner.
    EXPECT_EQ(cb.closes.size(), 3u);
}

TEST_F(PreviewCommands, TheAutomaticCropIsClampedToThePreviewArea) {
    wnd.autoCropOn = true;
    cb.width = 424, cb.lines = 584;
    // The crop function gets the preview at the size of the window's area, 266 x 364, not the
    // scanned 424 x 584, so its rectangle is already in frame coordinates.
    controller().autoCrop = [](const uint8_t*, int w, int h, int, ui::IRect* r) {
        EXPECT_EQ(w, 266);
        EXPECT_EQ(h, 364);
        *r = {-20, 5, 900, 300};
        return 0;
    };
    ASSERT_EQ(controller().DoPreview(), 1);
    // Only the sides outside the area move: -20 becomes 0 and 900 becomes 266, while 5 and 300
    // stay.
    EXPECT_EQ(wnd.frame, (ui::IRect{0, 5, 266, 300}));
    // No crop function: the whole area.
    controller().autoCrop = nullptr;
    ASSERT_EQ(controller().DoPreview(), 1);
    EXPECT_EQ(wnd.frame, (ui::IRect{0, 0, 266, 364}));
}

TEST_F(PreviewCommands, TheProjectsCropFindsAChartOnTheWhiteLid) {
    wnd.autoCropOn = true;
    cb.width = 424, cb.lines = 584;
    // White paper with a dark chart from (106, 146) to (318, 438) in preview pixels.
    cb.onRead = nullptr;
    // Serves a picture with a real edge, which the pattern of FakeDsCallback lacks. No crop
    // function is assigned in this test, so the controller's own default does the work.
    struct ChartCallback final : CDsCallback {
        int served = 0;
        void RequestClose(int32_t) override {}
        int32_t PreviewScan(int32_t* b, int32_t* w, int32_t* h) override { return *b = 24, *w = 424, *h = 584, 1; }
        int32_t ReadPreviewLines(int32_t size, uint8_t* buf, int32_t* got, int32_t* end) override {
            const int y = served++;
            for (int x = 0; x < 424; ++x) {
                const bool chart = x >= 106 && x < 318 && y >= 146 && y < 438;
                // Inside the chart the grey steps through 60, 90, 120, 150 and 180 by column, well
                // below the 250 around it.
                std::memset(buf + 3 * x, chart ? 60 + (x % 5) * 30 : 250, 3);
            }
            *got = std::min(size, 424 * 3), *end = served == 584;
            return 1;
        }
        int32_t EndPreviewScan() override { return 1; }
        int32_t ScanJobsReady(CScanJob*, CScanJob*) override { return 1; }
        int32_t EndScanAndEnable() override { return 1; }
    } chart;
    Dialog d(&chart);
    PreviewController c(wnd, d, scanner, builder, {transfer, driverError, lineWidth, zoom}, &clock);
    ASSERT_EQ(c.DoPreview(), 1);
    // The chart's edges at 266/424 and 364/584.
    EXPECT_NEAR(wnd.frame.left, 106 * 266 / 424, 1);
    EXPECT_NEAR(wnd.frame.top, 146 * 364 / 584, 1);
    EXPECT_NEAR(wnd.frame.right, 318 * 266 / 424, 1);
    EXPECT_NEAR(wnd.frame.bottom, 438 * 364 / 584, 1);
}

TEST_F(PreviewCommands, ScanHandsOverOnceASecond) {
    controller().OnScan();
    EXPECT_EQ(cb.readyCalls, 1);
    EXPECT_EQ(transfer, 0);
    // The order matters: the current task and area are stored before the models are gathered, and
    // the window is disabled only once a job could be built.
    EXPECT_EQ(wnd.log, (std::vector<std::string>{"store", "commit", "gather", "disable"}));
    EXPECT_FALSE(wnd.enabled) << "disabled until the data source ends the transfer";
    clock.advance(999);
    controller().OnScan();
    EXPECT_EQ(cb.readyCalls, 1);
    // Exactly 1000 after the first scan the command works again. The call ignored at 999 must not
    // have restarted the interval, or this one would be ignored too.
    clock.advance(1);
    controller().OnScan();
    EXPECT_EQ(cb.readyCalls, 2);
    // A refused build gives the window back and hands nothing over.
    clock.advance(1000);
    wnd.buildOk = false;
    // Disabled by hand so that the final check can pass only if the refused build calls
    // EnableWindow.
    wnd.enabled = false;
    controller().OnScan();
    EXPECT_EQ(cb.readyCalls, 2);
    EXPECT_TRUE(wnd.enabled);
}

TEST_F(PreviewCommands, FilmWithAutomaticCropAndNoSelectedCellScansNothing) {
    wnd.film = wnd.autoCropOn = true;
    wnd.cellSelected = false;
    controller().OnScan();
    EXPECT_EQ(cb.readyCalls, 0);
    // The missing cell stops the command before the task is stored or the models are gathered, and
    // transfer keeps its starting value.
    EXPECT_EQ(wnd.log, std::vector<std::string>{"cells"});
    EXPECT_EQ(transfer, 7);
}

// The models behind GatherJobInputs without a window or controller. view comes last because it is
// built from the members above it, and the constructor initialises it before a test uses it.
struct Models {
    MainSettings file;
    ModeState mode{false, false, false};
    test::FakeMainDlg dlg;
    int32_t multi = 0, count = 0, host = 0;
    float zoom = 1.0f;
    PrescanViewCore view{dlg, dlg, {multi, count, zoom, host}};
    Models() { view.Initialize(); }
};

// The current task goes to the builder whole, the basic panel's sharpness with the rest: the
// window's own sharpness answer was never connected, so every advanced scan used to go unsharpened.
TEST(ScanJobInputs, TheCurrentTaskReachesTheJobWhole) {
    Models m;
    TaskSettings& t = m.file.task;
    t.colourIndex = 1;
    SetResolutionIndex(t, 3);
    t.descreen = 2;
    t.sizeIndex = 2;
    t.sharpness = 2;
    const GeneralSettingsModel general(m.file, false);
    const JobBuildInputs in = GatherJobInputs({general, m.mode, m.view, false, false, true, "/data"});
    // The whole task is compared, not chosen fields, so a setting dropped on the way to the
    // builder is noticed.
    EXPECT_EQ(in.task, general.Task());
    EXPECT_EQ(in.settingsFile, std::filesystem::path("/data/Settings.dat"));

    NoPrompt prompt;
    AnyDisk disk;
    ScanJobBuilder builder(prompt, disk);
    CScanJob job;
    ASSERT_EQ(builder.BuildScanJobAdvanced(in, job), 1);
    EXPECT_EQ(job.GetSharpen(), 2);
    EXPECT_EQ(job.GetMode(), 1);
    EXPECT_EQ(job.GetDescreen(), 2);
    // The test sets a resolution index, while the job carries the dpi value that the model's task
    // holds for it.
    EXPECT_EQ(job.GetXResolution(), general.Task().dpi);
}

TEST(ScanJobInputs, TheWindowsModeDecidesSizeFilmAndArea) {
    struct Case {
        ModeState mode;
        int autoCrop;
        bool uiHidden;
        int size;  // the task's document size
        bool film;
        bool strip;  // the film strip's area
    };
    const ui::IRect glass = SourceAreaRect(false), strip = SourceAreaRect(true);
    // If both areas were equal, the strip column below could not tell a right choice from a wrong
    // one.
    ASSERT_NE(glass, strip);
    for (const Case c : {Case{{false, false, false}, 0, false, 2, false, false},
                         Case{{true, false, false}, 0, false, 0, false, false},   // simple: the first size
                         Case{{false, true, false}, 0, false, 2, true, true},     // film without crop: the strip
                         Case{{false, true, false}, 1, false, 2, true, false},    // film with crop: the glass
                         Case{{false, true, false}, 0, true, 2, false, true}}) {  // hidden: no film source
        Models m;
        m.mode = c.mode;
        // The stored size is 2 in each row, so the 0 expected in simple mode can only come from
        // the mode overriding it.
        m.file.task.sizeIndex = 2;
        m.file.task.autoCrop = c.autoCrop;
        const GeneralSettingsModel general(m.file, false);
        const JobBuildInputs in = GatherJobInputs({general, m.mode, m.view, false, c.uiHidden, false, {}});
        EXPECT_EQ(in.simpleMode, c.mode.simple);
        EXPECT_EQ(in.task.sizeIndex, c.size);
        EXPECT_EQ(in.filmSource, c.film);
        // The mode's own crop flag is false in each row, so the expected value follows the task's
        // setting and not the window's mode.
        EXPECT_EQ(in.autoCrop, c.autoCrop != 0);
        // The hidden film row shows that the two answers are separate: it is not a film source,
        // yet it still uses the strip's area.
        EXPECT_EQ(in.sourceArea(0), c.strip ? strip : glass);
    }
}

}  // namespace
}  // namespace k470::ds

namespace k470::ds {
namespace {

TEST(AdjustControls, TheColourModeChoosesTheBasicControls) {
    using S = AdjustControlStates;
    // In these rows the second state is on only with withContrast and an index other than 0. An
    // empty optional means the function gives no state for that control.
    struct Case {
        int index;
        bool host, withContrast;
        S want;
    };
    const Case cases[] = {
        {0, false, true, S{false, false, false, true}},
        {1, false, false, S{true, false, true, false}},
        {4, false, true, S{true, true, true, false}},
        {3, true, true, S{true, true, std::nullopt, std::nullopt}},  // past the short list's end
        {2, true, false, S{true, false, true, false}},
        {5, false, false, S{false, false, std::nullopt, std::nullopt}},  // film's fifth entry
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewController::AdjustControlsFor(c.index, c.host, c.withContrast), c.want) << c.index;
}

TEST_F(PreviewCommands, ColourStyleChangesOnlyWhenItChangesAndNeverInSimpleMode) {
    PreviewController& c = controller();
    c.OnColorStyleVivid();  // vivid already
    c.OnColorStyleCommon();
    c.OnColorStyleCommon();
    c.OnColorStyleToggle();
    wnd.simple = true;
    c.OnColorStyleToggle2();
    // Vivid is style 1 and the starting point, common is 0. Of the five calls only the first
    // change to common and the toggle back reach the window; the repeats and the toggle in simple
    // mode do not.
    EXPECT_EQ(wnd.styles, (std::vector<int>{0, 1}));
    EXPECT_EQ(c.ColorStyle(), 1);
}

}  // namespace
}  // namespace k470::ds
