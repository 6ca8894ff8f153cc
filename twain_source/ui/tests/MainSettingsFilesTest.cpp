// The real main window over its settings files: the session save and the next start's read of
// Param.dat, the load / save / reset buttons with a fixed file dialog, and the save: / load: script
// steps.

#include <gtest/gtest.h>

#include <QTest>

#include <fstream>
#include <iterator>

#include "common/archive/CArchive.h"
#include "common/ui/qt/CSkinButton.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsResources.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/qt/CMainPreview.h"
#include "twain_source/ui/qt/CMainScanDlg.h"
#include "twain_source/ui/qt/MainBatchHost.h"
#include "twain_source/views/qt/CMultiScanDlg.h"
#include "twain_source/ui/settings/QprFile.h"

namespace k470::ds {
namespace {

using namespace settings;

struct Present final : IScannerPresence {
    bool IsScannerPresent() override { return true; }
};

struct FixedChooser final : IFileChooser {
    std::optional<std::filesystem::path> answer;
    int asked = 0;
    std::optional<std::filesystem::path> Open(const std::string&, const std::string&) override {
        return ++asked, answer;
    }
    std::optional<std::filesystem::path> Save(const std::string&, const std::string&) override {
        return ++asked, answer;
    }
};

struct Sink {
    std::shared_ptr<platform::RecordingMessageSink> rec = std::make_shared<platform::RecordingMessageSink>();
    std::shared_ptr<platform::IMessageSink> old = platform::setMessageSink(rec);
    ~Sink() { platform::setMessageSink(old); }
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& b : rec->boxes()) t.push_back(b.text);
        return t;
    }
};

std::vector<uint8_t> bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A data source's window over `folder`, opened as the source opens it.
struct Window {
    Present scanner;
    struct NoCallback final : CDsCallback {
        void RequestClose(int32_t) override {}
        int32_t PreviewScan(int32_t*, int32_t*, int32_t*) override { return 0; }
        int32_t ReadPreviewLines(int32_t, uint8_t*, int32_t*, int32_t*) override { return 0; }
        int32_t EndPreviewScan() override { return 1; }
        int32_t ScanJobsReady(CScanJob*, CScanJob*) override { return 1; }
        int32_t EndScanAndEnable() override { return 1; }
    } callback;
    TaskAdjustTable table;
    FixedChooser chooser;
    TaskSettings task;
    CMainScanDlg dlg{scanner, {}, {nullptr, new QWidget, new QWidget}, task};
    explicit Window(const std::filesystem::path& folder, bool advanced = true) {
        dlg.SetDataFolder(folder);
        dlg.SetTaskAdjustTable(&table);
        dlg.SetFileChooser(&chooser);
        if (advanced) {
            SimpleSettings s;
            s.simpleMode = 0;
            WriteSimpleSettings(folder / "SimpleSettings.dat", s);
        }
        dlg.Create(&callback, nullptr);
        dlg.Show(1);
    }
    void preview() {
        ASSERT_TRUE(dlg.Store().GetDisplayImage(0, false)->Create(3, 8, 266, 364, 50, 50));
        dlg.Store().SetPreviewAvailable(1);
    }
    void click(int id) { QTest::mouseClick(qobject_cast<ui::CSkinButton*>(dlg.Control(id)), Qt::LeftButton); }
};

// Exit saves Param.dat (never beside a FilmSettings.dat of an earlier film run), with the general
// page's choices and the single frame; the next start reads it back, even without MainSettings.dat.
TEST(MainWindowSettings, SessionSaveWritesParamDatAndTheNextStartReadsIt) {
    test::TempRoot root;
    std::ofstream(root.path() / "FilmSettings.dat") << "an earlier film run";
    {
        Window w(root.path());
        w.dlg.General().SetResolution(6, {});
        w.dlg.General().SetColourMode(1, {});
        w.dlg.Preview().SetFrameRect({20, 30, 120, 230});
        w.dlg.SaveSessionState();
    }
    EXPECT_FALSE(std::filesystem::exists(root.path() / "FilmSettings.dat"));
    EXPECT_EQ(std::filesystem::file_size(root.path() / "MainSettings.dat"), 40u);
    const QprParse p = ParseQpr(bytesOf(root.path() / "Param.dat"), {false, 0});
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(ResolutionIndexOf(p.record->task), 6);
    EXPECT_EQ(p.record->task.colourIndex, 1);
    EXPECT_EQ(p.record->Family(), AdjustFamily::Grey);
    EXPECT_EQ(p.record->task.frame, (ui::IRect{20, 30, 120, 230}));

    std::filesystem::remove(root.path() / "MainSettings.dat");
    Window next(root.path());
    EXPECT_EQ(next.dlg.General().Resolution(), 6);
    EXPECT_EQ(next.dlg.General().ColourMode(), 1);
    EXPECT_EQ(next.dlg.PreviewView().GetSingleFramePixelRect(), (ui::IRect{20, 30, 120, 230}));

    // A damaged Param.dat opens the window with its defaults.
    std::filesystem::resize_file(root.path() / "Param.dat", 30);
    Window damaged(root.path());
    EXPECT_EQ(damaged.dlg.General().Resolution(), 0);
}

// Buttons 10017 to 10019: save needs a preview; a cancelled dialog does nothing; a refused file
// changes nothing and says so; a good file is applied; the reset puts the task's slot back.
TEST(MainWindowSettings, LoadSaveAndResetButtons) {
    test::TempRoot root;
    Sink sink;
    Window w(root.path());
    const auto file = root.path() / "mine.QPR";
    w.chooser.answer = file;
    w.click(kSaveSettings);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{LoadDsString(IDS_PREVIEW_BEFORE_SAVE)});
    EXPECT_EQ(w.chooser.asked, 0);
    EXPECT_FALSE(std::filesystem::exists(file));

    w.preview();
    w.dlg.General().SetResolution(7, {});
    w.click(kSaveSettings);
    ASSERT_EQ(std::filesystem::file_size(file), 4472u);  // single-frame colour with header

    w.dlg.General().SetResolution(2, {});
    w.chooser.answer.reset();
    w.click(kLoadSettings);
    EXPECT_EQ(w.dlg.General().Resolution(), 2);
    w.chooser.answer = file;
    w.click(kLoadSettings);
    EXPECT_EQ(w.dlg.General().Resolution(), 7);

    // A title one character longer than ours: refused whole.
    std::vector<uint8_t> bad = bytesOf(file);
    ScanSettingsRecord r = *ParseQpr(bad, {true, 0}).record;
    SetResolutionIndex(r.task, 3);
    bad = SerialiseQpr(r, true);
    bad[0] = 13;
    bad.insert(bad.begin() + 13, ' ');
    ASSERT_EQ(archive::WriteArchiveFile(file, bad), "");
    sink.rec->clear();
    w.click(kLoadSettings);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{LoadDsString(IDS_FILE_NOT_COMPATIBLE)});
    EXPECT_EQ(w.dlg.General().Resolution(), 7);

    w.table.gamma[0][0] = 4.0f;
    w.table.brightness[0][2] = 30;
    w.table.brightness[1][2] = 30;
    w.click(kResetSettings);
    EXPECT_FLOAT_EQ(w.table.gamma[0][0], 2.2f);
    EXPECT_EQ(w.table.brightness[0][2], 0);
    EXPECT_EQ(w.table.brightness[1][2], 30);  // another task's slot stays
    EXPECT_EQ(w.dlg.General().Resolution(), 0);
}

// The script's save: and load: steps answer the buttons' file dialog; a step without a path ends
// the script.
TEST(MainWindowSettings, ScriptSaveAndLoadSteps) {
    test::TempRoot root;
    Sink sink;
    Window w(root.path());
    w.preview();
    const auto file = root.path() / "scripted.QPR";
    w.dlg.General().SetResolution(5, {});
    w.dlg.SetScript("save:" + file.string() + ",res:1,load:" + file.string() + ",save:,exit");
    IDsWindow& win = w.dlg;
    win.PreTranslate(nullptr);
    EXPECT_EQ(std::filesystem::file_size(file), 4472u);
    win.PreTranslate(nullptr);
    EXPECT_EQ(w.dlg.General().Resolution(), 1);
    win.PreTranslate(nullptr);
    EXPECT_EQ(w.dlg.General().Resolution(), 5);
    EXPECT_EQ(w.chooser.asked, 0);  // the steps never reach the dialog
    win.PreTranslate(nullptr);      // "save:" is malformed: the script ends before exit
    win.PreTranslate(nullptr);
    EXPECT_TRUE(w.dlg.isVisible());
}

// The batch column stands left of the main window, tops aligned, and never left of the screen.
TEST(MainWindowBatch, ColumnPlacement) {
    struct Case {
        ui::IPoint main;
        int screenLeft;
        ui::IPoint batch, mainAfter;
    } cases[] = {
        {{412, 146}, 0, {212, 146}, {412, 146}},
        {{200, 10}, 0, {0, 10}, {200, 10}},
        {{120, 30}, 0, {0, 30}, {200, 30}},
        {{1100, 30}, 1024, {1024, 30}, {1224, 30}},  // a second screen to the right
    };
    for (const Case& c : cases) {
        const BatchPlacement p = PlaceBatchColumn(c.main, c.screenLeft);
        EXPECT_EQ(p.batch, c.batch) << c.main.x;
        EXPECT_EQ(p.main, c.mainAfter) << c.main.x;
    }
}

// Button 10006 opens the batch dialog beside the window with the first frame as job 1; Add makes
// jobs up to the limit; Quit ends the batch; a preview is needed first.
TEST(MainWindowBatch, ButtonAddAndQuit) {
    test::TempRoot root;
    Sink sink;
    Window w(root.path());
    CMultiScanDlg& dlg = w.dlg.Batch().Dialog();
    w.click(kBatch);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{LoadDsString(IDS_PREVIEW_FIRST)});
    EXPECT_FALSE(dlg.isVisible());

    w.preview();
    w.click(kBatch);
    ASSERT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.x() + CMultiScanDlg::kWidth, w.dlg.x());
    EXPECT_EQ(dlg.y(), w.dlg.y());
    EXPECT_TRUE(w.dlg.PreviewView().IsMultiTask());
    EXPECT_EQ(w.dlg.PreviewView().GetFrameCount(), 1);
    JobListModel& jobs = w.dlg.Batch().Jobs();
    EXPECT_EQ(jobs.count(), 1);
    EXPECT_EQ(jobs.selected(), 0);
    EXPECT_TRUE(qobject_cast<ui::CSkinButton*>(w.dlg.Control(kBatch))->pressedLook());
    w.click(kBatch);  // already open: nothing more
    EXPECT_EQ(w.dlg.PreviewView().GetFrameCount(), 1);

    sink.rec->clear();
    for (int i = 0; i < 8; ++i) QTest::mouseClick(dlg.button(IDC_BATCH_ADD), Qt::LeftButton);
    EXPECT_EQ(w.dlg.PreviewView().GetFrameCount(), 8);
    EXPECT_EQ(jobs.count(), 8);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{LoadDsString(IDS_EIGHT_TASKS)});  // the 9th

    QTest::mouseClick(dlg.button(IDC_BATCH_QUIT), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(w.dlg.PreviewView().IsMultiTask());
    EXPECT_EQ(w.dlg.PreviewView().GetFrameCount(), 0);
    EXPECT_EQ(jobs.count(), 0);
    EXPECT_FALSE(qobject_cast<ui::CSkinButton*>(w.dlg.Control(kBatch))->pressedLook());

    // Simple mode ends an open batch.
    w.click(kBatch);
    ASSERT_TRUE(dlg.isVisible());
    w.dlg.Controller().OnModeToggle();
    ASSERT_TRUE(w.dlg.Controller().IsSimpleMode());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(w.dlg.PreviewView().IsMultiTask());
}

// A settings file of three tasks puts the window in batch mode with the dialog open and one job per
// frame; a single-frame file then ends that batch.
TEST(MainWindowBatch, MultiTaskFileOpensTheDialog) {
    test::TempRoot root;
    Sink sink;
    Window w(root.path());
    w.preview();
    w.click(kBatch);
    CMultiScanDlg& dlg = w.dlg.Batch().Dialog();
    QTest::mouseClick(dlg.button(IDC_BATCH_ADD), Qt::LeftButton);
    QTest::mouseClick(dlg.button(IDC_BATCH_ADD), Qt::LeftButton);
    ASSERT_EQ(w.dlg.PreviewView().GetFrameCount(), 3);
    const auto three = root.path() / "three.QPR";
    w.chooser.answer = three;
    w.click(kSaveSettings);
    ASSERT_EQ(std::filesystem::file_size(three), 48u + 3 * 4404u);
    QTest::mouseClick(dlg.button(IDC_BATCH_QUIT), Qt::LeftButton);
    const auto single = root.path() / "single.QPR";
    w.chooser.answer = single;
    w.click(kSaveSettings);
    ASSERT_FALSE(dlg.isVisible());

    w.chooser.answer = three;
    w.click(kLoadSettings);
    for (const std::string& t : sink.texts())  // (the test tree has no colour profiles: that box may come)
        EXPECT_TRUE(t != LoadDsString(IDS_FILE_NOT_COMPATIBLE) && t != LoadDsString(IDS_PREVIEW_BEFORE_LOAD)) << t;
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(w.dlg.PreviewView().GetFrameCount(), 3);
    EXPECT_EQ(w.dlg.Batch().Jobs().count(), 3);
    EXPECT_TRUE(qobject_cast<ui::CSkinButton*>(w.dlg.Control(kBatch))->pressedLook());
    // Every job has its thumbnail from the preview.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(w.dlg.Batch().Jobs().thumbnailRect(i).IsEmpty()) << i;

    w.chooser.answer = single;
    w.click(kLoadSettings);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(w.dlg.PreviewView().IsMultiTask());
    EXPECT_EQ(w.dlg.Batch().Jobs().count(), 0);
}

}  // namespace
}  // namespace k470::ds
