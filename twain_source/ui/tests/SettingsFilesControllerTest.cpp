// The window's settings files end to end through the controller, over a fake window that keeps the
// state the files describe and logs every change it is asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/testsupport/TestRoot.h"
#include "platform/testsupport/OutputPolicy.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/SettingsFilesController.h"
#include "twain_source/ui/tests/FakeSettingsWindow.h"

using namespace k470::ds;
using namespace k470::ds::settings;
using k470::platform::MsgIcon;
namespace ui = k470::ui;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void putI32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(uint32_t(v) >> (8 * k));
}

using test::FakeWindow;
using test::writeBytes;

struct FixedChooser final : IFileChooser {
    std::optional<fs::path> path;
    int opened = 0, saved = 0;
    std::string filter, suffix;
    std::optional<fs::path> Open(const std::string& f, const std::string& s) override {
        ++opened, filter = f, suffix = s;
        return path;
    }
    std::optional<fs::path> Save(const std::string& f, const std::string& s) override {
        ++saved, filter = f, suffix = s;
        return path;
    }
};

// A window on the platen with a preview and adjusted colour panels.
struct SettingsFiles : ::testing::Test {
    k470::test::TempRoot root;
    fs::path dir = root.path();
    FakeWindow win;
    TaskAdjustTable table;
    FixedChooser chooser;
    k470::platform::RecordingMessageSink sink;
    SettingsFilesController ctl{win, table, chooser, sink, dir};

    SettingsFiles() {
        win.sink = &sink;
        SetResolutionIndex(win.task, 10);
        SetCustomDpi(win.task, 700);
        win.task.sizeIndex = 0;
        win.task.colourIndex = 3;
        win.view.channel = 1;
        for (int c = 0; c < 4; ++c) {
            win.task.channel[c].brightness = 10 + c;
            win.task.channel[c].gamma = 1.5f + float(c);
            win.task.channel[c].hue = 40 + c;
        }
        win.task.threshold = 90;
        win.view.page = 1;
        win.single = {5, 6, 100, 200};
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& b : sink.boxes()) t.push_back(b.text);
        return t;
    }
    bool tableIs(const TaskAdjustTable& t) const { return std::memcmp(&t, &table, sizeof t) == 0; }
    std::vector<uint8_t> colourFile() {
        ScanSettingsRecord r = ctl.CollectScanSettings();
        return SerialiseQpr(r, true);
    }
};

const std::string kNotCompatible = "The file format is not compatible.";

}  // namespace

TEST_F(SettingsFiles, SaveThenLoadRestoresFrameGeneralChoicesPanelsPageAndTable) {
    chooser.path = dir / "set.QPR";
    ctl.OnSaveSettings();
    EXPECT_EQ(chooser.filter, "QPR Files (*.QPR *.qpr)");
    EXPECT_EQ(chooser.suffix, "QPR");
    ASSERT_EQ(bytesOf(dir / "set.QPR").size(), 4472u);

    const FakeWindow saved = win;
    win.task = {};
    win.view = {};
    win.single = {};
    win.log.clear();
    ctl.OnLoadSettings();
    EXPECT_TRUE(sink.boxes().empty());
    EXPECT_EQ(win.single, saved.single);
    EXPECT_EQ(ResolutionIndexOf(win.task), 10);
    EXPECT_EQ(win.task.customDpi, 700);
    EXPECT_EQ(win.task.colourIndex, 3);
    EXPECT_EQ(win.view.channel, 1);
    EXPECT_EQ(win.task.channel[3].gamma, 4.5f);
    EXPECT_EQ(win.task.threshold, 90);
    EXPECT_EQ(win.view.page, 1);
    // The panels' values of every channel went into task slot 0.
    EXPECT_EQ(table.brightness[0][2], 12);
    EXPECT_EQ(table.gamma[0][3], 4.5f);
    EXPECT_EQ(table.hue[0][1], 41);
    EXPECT_EQ(table.brightness[1][2], 0);
    // The order the window is set up in.
    const std::vector<std::string> expected = {"orientation 000", "endBatch", "single",   "res",       "size",
                                               "colour 3",        "descreen", "autoCrop", "autoLevel", "customDpi",
                                               "generalTail m3",  "adjust",   "refresh",  "page 1"};
    EXPECT_EQ(win.log, expected);
}

TEST_F(SettingsFiles, EveryTruncationAndRefusalLeavesTheWindowAsItWas) {
    const auto good = colourFile();
    const auto multi = [&] {
        ScanSettingsRecord r;
        r.multiTask = 1;
        r.frames.resize(3);
        for (auto& f : r.frames) f.task.ResetTaskDefaults(), f.rect = {1, 1, 50, 50};
        return SerialiseQpr(r, true);
    }();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (size_t len = 0; len < good.size(); ++len)
        files.emplace_back("cut " + std::to_string(len), std::vector(good.begin(), good.begin() + long(len)));
    auto with = [](std::vector<uint8_t> b, size_t at, int32_t v) { return putI32(b, at, v), b; };
    files.emplace_back("other host", with(good, 20, 1));
    files.emplace_back("nine frames", with(multi, 44, 9));
    files.emplace_back("minus one frame", with(multi, 44, -1));
    files.emplace_back("colour index 7", with(good, 72, 7));
    files.emplace_back("NaN gamma", with(good, 120, int32_t(0x7fc00000u)));
    const TaskAdjustTable before = table;
    const fs::path file = dir / "bad.QPR";
    for (const auto& [what, bytes] : files) {
        writeBytes(file, bytes);
        sink.clear();
        EXPECT_FALSE(ctl.LoadScanSettings(file, true)) << what;
        EXPECT_EQ(texts(), std::vector<std::string>{kNotCompatible}) << what;
        ASSERT_TRUE(win.log.empty()) << what << ": " << win.log.front();
        ASSERT_TRUE(tableIs(before)) << what;
    }
    // Param.dat is read silently: a refusal shows nothing either.
    const auto param = SerialiseQpr(ctl.CollectScanSettings(), false);
    sink.clear();
    for (size_t len = 0; len < param.size(); len += 7) {
        writeBytes(SettingsFilesController::ParamFile(dir), std::vector(param.begin(), param.begin() + long(len)));
        EXPECT_FALSE(ctl.LoadParam());
    }
    EXPECT_TRUE(sink.boxes().empty());
    EXPECT_TRUE(win.log.empty());
    // A missing file and a cancelled dialog do nothing at all.
    EXPECT_FALSE(ctl.LoadScanSettings(dir / "none.QPR", true));
    chooser.path.reset();
    ctl.OnLoadSettings();
    EXPECT_EQ(chooser.opened, 1);
    EXPECT_TRUE(sink.boxes().empty());
    EXPECT_TRUE(win.log.empty());
}

TEST_F(SettingsFiles, MultiTaskFiles) {
    ScanSettingsRecord r;
    r.multiTask = 1;
    r.task.quarterTurns = 2, r.task.mirror = 1, r.task.flip = 1;
    for (int k = 0; k < 3; ++k) {
        QprFrame f;
        f.task.ResetTaskDefaults();
        f.task.xResIndex = f.task.yResIndex = k;
        f.rect = {10 * k, 10, 10 * k + 50, 90};
        r.frames.push_back(f);
    }
    const fs::path file = dir / "multi.QPR";
    writeBytes(file, SerialiseQpr(r, true));

    // Without a preview: string 138, and only mirror and flip (the turns taken as 0) have changed.
    win.preview = false;
    EXPECT_TRUE(ctl.LoadScanSettings(file, true));
    EXPECT_EQ(texts(), std::vector<std::string>{"Please preview the image before loading multi-scan parameters!"});
    EXPECT_EQ(win.log, (std::vector<std::string>{"turns0", "orientation 011"}));

    // Another film mode: string 101 after the orientation.
    win.preview = true, win.film = true, win.log.clear(), sink.clear();
    ctl.LoadScanSettings(file, true);
    EXPECT_EQ(texts(), std::vector<std::string>{kNotCompatible});
    EXPECT_EQ(win.log, (std::vector<std::string>{"orientation 011"}));

    // With a preview: batch mode with three jobs, each task taking the window's document size.
    win.film = false, win.docSize = 2, win.log.clear(), sink.clear();
    ctl.LoadScanSettings(file, true);
    EXPECT_TRUE(sink.boxes().empty());
    EXPECT_EQ(win.log, (std::vector<std::string>{"orientation 211", "beginBatch", "frame 0", "frame 1", "frame 2",
                                                 "endBatchLoad"}));
    ASSERT_EQ(win.frames.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(win.frames[k].task.sizeIndex, 2);
        EXPECT_EQ(win.frames[k].task.xResIndex, k);
    }

    // Saving stores the current task first and writes 48 + 4,404 bytes a frame.
    chooser.path = dir / "again.QPR";
    win.log.clear();
    ctl.OnSaveSettings();
    EXPECT_EQ(win.log, std::vector<std::string>{"store"});
    EXPECT_EQ(bytesOf(dir / "again.QPR").size(), 48u + 3 * 4404);
}

TEST_F(SettingsFiles, SourceAndColourIndexOfAFilmFileOnThePlaten) {
    win.task.source = 1;  // a negative-film set-up written in film mode: colour list position 2
    win.task.colourIndex = 2;
    win.film = true;
    win.source = 1;
    const fs::path file = dir / "film.QPR";
    ASSERT_EQ(ctl.SaveScanSettings(file, true), "");

    struct Case {
        const char* what;
        bool follows;
        int expectColour;
    } cases[] = {
        // The switch moves the stored source too: the index keeps its film-list meaning.
        {"source switched", true, 2},
        // A source that stayed on the platen: the index moves to the full list.
        {"source kept", false, 3},
    };
    for (const Case& c : cases) {
        win.film = false, win.source = 0, win.followSource = c.follows;
        win.task.colourIndex = 0;
        win.log.clear(), sink.clear();
        ASSERT_TRUE(ctl.LoadScanSettings(file, true)) << c.what;
        EXPECT_EQ(texts(), std::vector<std::string>{"Source type is changed, so delete the preview image!"}) << c.what;
        EXPECT_EQ(win.task.colourIndex, c.expectColour) << c.what;
    }

    // A platen black-and-white set-up on a window that stays on film: no film mode fits, so the
    // general and adjustment parts are not applied; the frame (read before the source) is.
    win.task = {};
    win.task.colourIndex = 0;
    win.film = false, win.source = 0;
    ASSERT_EQ(ctl.SaveScanSettings(file, true), "");
    win.film = true, win.source = 1, win.followSource = false;
    win.task = {};
    SetResolutionIndex(win.task, 4), win.task.colourIndex = 2;
    const TaskAdjustTable before = table;
    win.log.clear(), sink.clear();
    ctl.LoadScanSettings(file, true);
    EXPECT_EQ(win.log, (std::vector<std::string>{"orientation 000", "endBatch", "single", "source 0"}));
    EXPECT_EQ(ResolutionIndexOf(win.task), 4);
    EXPECT_EQ(win.task.colourIndex, 2);
    EXPECT_TRUE(tableIs(before));
}

TEST_F(SettingsFiles, AdjustmentFamiliesAndTheirTaskSlots) {
    // A grey file keeps the basic threshold; its channel 0 goes into slot 0.
    win.task.colourIndex = 1;
    win.task.threshold = 33;
    const fs::path grey = dir / "grey.QPR";
    ASSERT_EQ(ctl.SaveScanSettings(grey, true), "");
    EXPECT_EQ(bytesOf(grey).size(), 1220u);
    win.task.threshold = 200;
    ctl.LoadScanSettings(grey, true);
    EXPECT_EQ(win.task.threshold, 200);
    EXPECT_EQ(table.threshold[0], 128);
    EXPECT_EQ(table.brightness[0][0], 10);
    EXPECT_EQ(table.brightness[0][1], 0);  // grey carries the master channel only

    // In film mode with auto crop the current film cell's slot takes the values.
    win.film = true, win.autoCrop = true, win.currentCell = 3, win.source = 1;
    win.task.source = 1;
    win.task.colourIndex = 0;  // film grey 8: m = 1
    ASSERT_EQ(ctl.SaveScanSettings(grey, true), "");
    table = TaskAdjustTable();
    ctl.LoadScanSettings(grey, true);
    EXPECT_EQ(table.brightness[3][0], 10);
    EXPECT_EQ(table.brightness[0][0], 0);

    // A black-and-white single-frame file puts its threshold into all eight slots.
    win = FakeWindow{};
    win.sink = &sink;
    win.task.colourIndex = 0;
    win.task.threshold = 61;
    const fs::path bw = dir / "bw.QPR";
    ASSERT_EQ(ctl.SaveScanSettings(bw, true), "");
    EXPECT_EQ(bytesOf(bw).size(), 120u);
    ctl.LoadScanSettings(bw, true);
    for (int t = 0; t < kAdjustTasks; ++t) EXPECT_EQ(table.threshold[t], 61);
}

TEST_F(SettingsFiles, SaveButtonNeedsAPreviewAndReportsAFailedWrite) {
    chooser.path = dir / "x.QPR";
    win.preview = false;
    ctl.OnSaveSettings();
    EXPECT_EQ(texts(), std::vector<std::string>{"Please preview image before saving parameters!"});
    EXPECT_EQ(sink.boxes()[0].icon, MsgIcon::Information);
    EXPECT_EQ(chooser.saved, 0);
    EXPECT_FALSE(fs::exists(dir / "x.QPR"));

    // A cancelled dialog returns at once; a write that fails tells the user and keeps the old file.
    win.preview = true;
    sink.clear();
    chooser.path.reset();
    ctl.OnSaveSettings();
    EXPECT_TRUE(sink.boxes().empty());
    chooser.path = dir / "x.QPR";
    writeBytes(dir / "x.QPR", std::vector<uint8_t>(9000, 0xEE));  // longer than what is written now
    ctl.OnSaveSettings();
    EXPECT_EQ(bytesOf(dir / "x.QPR").size(), 4472u);  // exactly the new bytes
    {
        const k470::test::FileSizeLimit limit(1000);
        ctl.OnSaveSettings();
    }
    EXPECT_EQ(texts(), std::vector<std::string>{"The settings file could not be written."});
    EXPECT_EQ(bytesOf(dir / "x.QPR").size(), 4472u);
}

TEST_F(SettingsFiles, SessionSaveWritesExactlyOneFrameDescription) {
    auto present = [&] {
        std::string s;
        for (const char* f : {"MainSettings.dat", "SimpleSettings.dat", "FilmSettings.dat", "Param.dat",
                              "FilmImage0.tif", "FilmImage2.tif"})
            s += fs::exists(dir / f) ? "1" : "0";
        return s;
    };
    // Leftovers of an earlier save: the platen save replaces Param.dat and removes FilmSettings.dat.
    writeBytes(dir / "FilmSettings.dat", {1, 2, 3});
    ctl.SaveSessionState();
    EXPECT_EQ(present(), "110100");
    EXPECT_EQ(bytesOf(dir / "MainSettings.dat").size(), 40u);
    EXPECT_EQ(bytesOf(dir / "SimpleSettings.dat").size(), 24u);
    EXPECT_EQ(bytesOf(dir / "Param.dat").size(), 4452u);

    // The exit saves twice (button, then the disable request): the same bytes both times.
    const auto param = bytesOf(dir / "Param.dat"), mainSettings = bytesOf(dir / "MainSettings.dat");
    ctl.SaveSessionState();
    EXPECT_EQ(bytesOf(dir / "Param.dat"), param);
    EXPECT_EQ(bytesOf(dir / "MainSettings.dat"), mainSettings);

    // A failed Param.dat write keeps the old one.
    win.single = {0, 0, 10, 10};
    {
        const k470::test::FileSizeLimit limit(1000);
        ctl.SaveSessionState();
    }
    EXPECT_EQ(bytesOf(dir / "Param.dat"), param);

    // Film with auto crop, three cells, the current one shown: the cells and their images only.
    win.film = win.autoCrop = true;
    win.source = 1;
    win.cells = 3, win.currentCell = 2;
    for (int i = 0; i < 3; ++i) {
        FilmCellRecord c;
        c.task = FilmCellDefaults(true, false);
        win.cellRecords.push_back(c);
    }
    win.log.clear();
    ctl.SaveSessionState();
    EXPECT_EQ(present(), "111011");
    EXPECT_EQ(bytesOf(dir / "FilmSettings.dat").size(), 12u + 3 * 4456);
    EXPECT_EQ(win.log, std::vector<std::string>{"capture"});

    // Film with auto crop and no cell shown: neither.
    win.cellVisible = false;
    ctl.SaveSessionState();
    EXPECT_EQ(present(), "110011");

    // A window the host hid writes and deletes nothing.
    ctl.SaveSessionState();
    win.cellVisible = true;
    ctl.SaveSessionState();
    const auto film = bytesOf(dir / "FilmSettings.dat");
    const auto mainNow = bytesOf(dir / "MainSettings.dat");
    win.uiHidden = true;
    win.cells = 1;
    win.film = win.autoCrop = false;
    ctl.SaveSessionState();
    EXPECT_EQ(present(), "111011");
    EXPECT_EQ(bytesOf(dir / "FilmSettings.dat"), film);
    EXPECT_EQ(bytesOf(dir / "MainSettings.dat"), mainNow);
}

TEST_F(SettingsFiles, LoadFilmStateCountsCurrentAndHostFlag) {
    win.film = win.autoCrop = true;
    win.source = 2;
    FilmSettingsRecord r;
    for (int i = 0; i < 3; ++i) r.cells.push_back({});
    for (auto& c : r.cells) c.task = FilmCellDefaults(false, false);
    auto file = [&](int current, int count, int host) {
        r.current = current;
        auto b = SerialiseFilmSettings(r);
        putI32(b, 4, count);
        putI32(b, 0, host);
        writeBytes(SettingsFilesController::FilmSettingsFile(dir), b);
    };
    const std::vector<std::string> buttonsOff = {"button 10007 off", "button 10006 off"};
    struct Case {
        const char* what;
        int current, count, host;
        std::string first;
        bool buttons;
    } cases[] = {
        {"current 7 of 3", 7, 3, 0, "cells 3 select 2", true},
        {"current -1", -1, 3, 0, "cells 3 select 0", true},
        {"six cells", 0, 6, 0, "noCells", true},
        {"minus one cell", 0, -1, 0, "noCells", true},
        {"other host", 0, 3, 1, "noCells hostMismatch", false},
    };
    for (const Case& c : cases) {
        file(c.current, c.count, c.host);
        win.log.clear();
        ctl.LoadFilmState();
        std::vector<std::string> expected = {"positive", c.first};
        if (c.buttons) expected.insert(expected.end(), buttonsOff.begin(), buttonsOff.end());
        EXPECT_EQ(win.log, expected) << c.what;
    }
    // Missing: no cells; film without auto crop: nothing read at all.
    fs::remove(SettingsFilesController::FilmSettingsFile(dir));
    win.log.clear();
    ctl.LoadFilmState();
    EXPECT_EQ(win.log, (std::vector<std::string>{"positive", "noCells", "button 10007 off", "button 10006 off"}));
    win.autoCrop = false;
    win.log.clear();
    ctl.LoadFilmState();
    EXPECT_TRUE(win.log.empty());
}

TEST_F(SettingsFiles, ResetWritesTheDefaultsOfOneSlot) {
    struct Case {
        const char* what;
        bool multi, film, autoCrop, positive, preview;
        int currentTask, currentCell, slot;
        float masterGamma;
    } cases[] = {
        {"multi-task, task 4", true, false, false, false, true, 4, -1, 4, 2.2f},
        {"film auto crop, positive, cell 2", false, true, true, true, true, -1, 2, 2, 1.0f},
        {"film auto crop, negative, no cell", false, true, true, false, false, -1, -1, 0, 2.2f},
        {"platen", false, false, false, true, true, -1, -1, 0, 2.2f},
    };
    for (const Case& c : cases) {
        for (int t = 0; t < kAdjustTasks; ++t) table.brightness[t][0] = table.gamma[t][0] = 5;
        win.multi = c.multi, win.film = c.film, win.autoCrop = c.autoCrop, win.positive = c.positive;
        win.preview = c.preview, win.currentTask = c.currentTask, win.currentCell = c.currentCell;
        win.frames.assign(c.multi ? 5 : 0, QprFrame{});
        win.log.clear();
        ctl.OnResetSettings();
        for (int t = 0; t < kAdjustTasks; ++t) {
            EXPECT_EQ(table.brightness[t][0], t == c.slot ? 0 : 5) << c.what << " slot " << t;
            EXPECT_EQ(table.gamma[t][0], t == c.slot ? c.masterGamma : 5.0f) << c.what << " slot " << t;
        }
        std::vector<std::string> expected = {"resetPanels", "generalPage", c.preview ? "rerender" : "invalidate"};
        if (c.multi) expected.push_back("resetCurrentTask");
        EXPECT_EQ(win.log, expected) << c.what;
    }
}
