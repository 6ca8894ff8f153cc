// The main window's widgets offscreen: buttons reach the controller, Esc and Enter, and the task
// buttons dialog writing Settings.dat.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <functional>

#include "common/ui/qt/CSkinButton.h"
#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/TaskPresetsFile.h"
#include "twain_source/ui/qt/CMainPreview.h"
#include "twain_source/ui/qt/CMainScanDlg.h"
#include "common/image/CImageFileCodec.h"
#include "twain_source/ui/qt/CConfirmDlg.h"
#include "twain_source/ui/qt/CGeneralDlg.h"
#include "twain_source/ui/qt/CResolutionDlg.h"
#include "twain_source/ui/qt/CTaskButtonsDlg.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/WindowSettings.h"
#include "twain_source/views/PrescanViewCore.h"
#include "twain_source/views/qt/CPrescanView.h"
#include "twain_source/views/qt/RulerWidget.h"

namespace k470::ds {
namespace {

struct Present final : IScannerPresence {
    bool IsScannerPresent() override { return true; }
};

struct Window {
    test::TempRoot root;
    Present scanner;
    TaskSettings task;
    std::vector<std::string> calls;
    std::unique_ptr<CMainScanDlg> dlg;
    explicit Window(bool shown = true) {
        MainScanPorts p;
        p.saveSession = [this] { calls.push_back("save"); };
        p.requestClose = [this](int32_t d) { calls.push_back("close " + std::to_string(d)); };
        dlg = std::make_unique<CMainScanDlg>(scanner, p, std::array<QWidget*, 3>{new QWidget, new QWidget, new QWidget},
                                             task);
        dlg->SetDataFolder(root.path());
        if (shown) dlg->show();
    }
    ui::CSkinButton* button(int id) { return qobject_cast<ui::CSkinButton*>(dlg->Control(id)); }
};

TEST(MainScanDlg, ModeButtonSwitchesTheControlsAndEscClosesButEnterDoesNot) {
    Window w;
    EXPECT_TRUE(w.dlg->Control(kTaskPhoto)->isVisible());
    EXPECT_FALSE(w.dlg->Control(kScan)->isVisible());
    QTest::mouseClick(w.button(kModeSwitch), Qt::LeftButton);
    EXPECT_FALSE(w.dlg->Control(kTaskPhoto)->isVisible());
    EXPECT_TRUE(w.dlg->Control(kScan)->isVisible());
    EXPECT_FALSE(w.dlg->Control(kFrameTool)->isEnabled());  // no preview yet
    QTest::keyClick(w.dlg.get(), Qt::Key_Return);
    EXPECT_TRUE(w.calls.empty());
    QTest::keyClick(w.dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"save", "close 0"}));
    EXPECT_EQ(CMainScanDlg::WindowShape().contains(QPoint(1, 474)), false);
    EXPECT_EQ(CMainScanDlg::WindowShape().contains(QPoint(1, 1)), true);
}

// The help button opens help/index.html of the window's folder through the window's viewer, and the
// window's own events keep the display on.
TEST(MainScanDlg, HelpButtonOpensTheFoldersHelpPage) {
    Window w;
    struct Desktop final : IHelpViewer, IPowerGuard {
        std::vector<std::filesystem::path> opened;
        int displayOn = 0;
        bool Open(const std::filesystem::path& page) override { return opened.push_back(page), true; }
        void KeepDisplayOn() override { ++displayOn; }
        void RefuseShutdown() override {}
        void KeepSystemAwake() override {}
    } desktop;
    w.dlg->Controller().SetHelpViewer(&desktop);
    w.dlg->Controller().SetPowerGuard(&desktop);
    QTest::mouseClick(w.button(kHelp), Qt::LeftButton);
    EXPECT_EQ(desktop.opened, std::vector<std::filesystem::path>{w.root.path() / "help" / "index.html"});
    QTest::mouseMove(w.dlg.get(), QPoint(300, 300));
    EXPECT_GT(desktop.displayOn, 0);
    w.dlg->Controller().SetPowerGuard(nullptr);  // the window outlives the guard
}

// A host that hides the window still has it made: its buttons keep their pictures undecoded until
// they are painted.
TEST(MainScanDlg, AHiddenWindowHoldsNoDecodedButtonPicturesAndAShownOnePaintsThem) {
    Window w(false);
    const auto buttons = w.dlg->findChildren<ui::CSkinButton*>();
    ASSERT_GT(buttons.size(), 20);
    for (const ui::CSkinButton* b : buttons) EXPECT_FALSE(b->picturesLoaded()) << b->commandId();
    w.dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.dlg.get()));
    w.dlg->grab();
    int painted = 0;
    for (const ui::CSkinButton* b : buttons) {
        if (!b->isVisible()) continue;
        EXPECT_TRUE(b->picturesLoaded()) << b->commandId();
        ++painted;
    }
    EXPECT_GT(painted, 5);
}

TEST(MainScanDlg, MagazineAndOkInTheTaskDialogWriteSettingsDat) {
    Window w;
    platform::ScriptedModalRunner runner;
    runner.push([](QDialog& d) {
        auto& dlg = static_cast<CTaskButtonsDlg&>(d);
        QTest::mouseClick(dlg.TaskButton(1), Qt::LeftButton);
        for (auto* b : dlg.findChildren<ui::CSkinButton*>())
            if (b->commandId() == 1) QTest::mouseClick(b, Qt::LeftButton);
    });
    w.dlg->SetModalRunner(&runner);
    QTest::mouseClick(w.button(kTaskSettings), Qt::LeftButton);
    const auto file = w.root.path() / "Settings.dat";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 70u);
    const TaskPresets t = ReadTaskPresets(file, false);
    EXPECT_EQ(t.currentTask, 1);
    EXPECT_EQ(t.presets[1], (TaskPreset{3, 2, 0, 4}));
    // Cancel leaves the file as it was.
    runner.push([](QDialog& d) {
        auto& dlg = static_cast<CTaskButtonsDlg&>(d);
        dlg.ResolutionCombo()->setCurrentIndex(7);
        emit dlg.ResolutionCombo()->activated(7);
        d.reject();
    });
    QTest::mouseClick(w.button(kTaskSettings), Qt::LeftButton);
    EXPECT_EQ(ReadTaskPresets(file, false).presets[1].resolutionIndex, 4);
}

struct RecordingCallback final : CDsCallback {
    std::vector<int32_t> closes;
    void RequestClose(int32_t defer) override { closes.push_back(defer); }
    int32_t PreviewScan(int32_t*, int32_t*, int32_t*) override { return 0; }
    int32_t ReadPreviewLines(int32_t, uint8_t*, int32_t*, int32_t*) override { return 0; }
    int32_t EndPreviewScan() override { return 1; }
    int handOvers = 0;
    int32_t ScanJobsReady(CScanJob*, CScanJob*) override { return ++handOvers; }
    int32_t EndScanAndEnable() override { return 1; }
};

// A window over a fresh data folder, created on a callback of the test's kind. `beforeCreate` runs
// between making the window and creating it: the files the folder should hold, host flags.
template <typename Callback>
struct CreatedWindow {
    test::TempRoot root;
    Present scanner;
    Callback callback;
    TaskSettings task;
    CMainScanDlg dlg{scanner, {}, std::array<QWidget*, 3>{new QWidget, new QWidget, new QWidget}, task};
    int32_t created = 0;
    explicit CreatedWindow(const std::function<void(CreatedWindow&)>& beforeCreate = {}) {
        dlg.SetDataFolder(root.path());
        if (beforeCreate) beforeCreate(*this);
        created = dlg.Create(&callback, nullptr);
    }
};

// A task's colour mode turns the colour-style buttons on or off, in advanced mode only.
TEST(MainScanDlg, ColourStyleButtonsFollowTheTasksColourModeInAdvancedModeOnly) {
    CreatedWindow<RecordingCallback> w;
    ASSERT_EQ(w.created, 1);
    CMainScanDlg& dlg = w.dlg;
    QWidget* vivid = dlg.Control(kStyleVivid);
    QWidget* common = dlg.Control(kStyleCommon);
    ASSERT_TRUE(vivid && common);
    ASSERT_TRUE(dlg.Controller().IsSimpleMode());
    dlg.Preview().EnableColorStyleButtons(1);
    EXPECT_FALSE(vivid->isEnabled());
    dlg.Controller().OnModeToggle();
    ASSERT_FALSE(dlg.Controller().IsSimpleMode());
    EXPECT_TRUE(vivid->isEnabled() && common->isEnabled());
    dlg.Preview().EnableColorStyleButtons(0);  // a grey task
    EXPECT_FALSE(vivid->isEnabled() || common->isEnabled());
    dlg.Preview().EnableColorStyleButtons(1);  // a colour task
    EXPECT_TRUE(vivid->isEnabled() && common->isEnabled());
}

// A click on either style picture toggles the colour style: the profiles change and the mark moves
// to the other picture.
TEST(MainScanDlg, StylePicturesToggleTheColourStyleAndShowWhichIsInUse) {
    CreatedWindow<RecordingCallback> w;
    ASSERT_EQ(w.created, 1);
    CMainScanDlg& dlg = w.dlg;
    dlg.Controller().OnModeToggle();
    ASSERT_FALSE(dlg.Controller().IsSimpleMode());
    auto* vivid = qobject_cast<ui::CSkinButton*>(dlg.Control(kStyleVividPicture));
    auto* common = qobject_cast<ui::CSkinButton*>(dlg.Control(kStyleCommonPicture));
    ASSERT_TRUE(vivid && common);
    const QImage marked = vivid->grab().toImage(), unmarked = common->grab().toImage();
    ASSERT_NE(marked, unmarked);
    const auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    ASSERT_TRUE(endsWith(dlg.GetProfileFolder(), "/ColorICM/"));
    QTest::mouseClick(common, Qt::LeftButton);
    EXPECT_TRUE(endsWith(dlg.GetProfileFolder(), "/OriginalICM/")) << dlg.GetProfileFolder();
    EXPECT_EQ(common->grab().toImage(), marked);
    EXPECT_EQ(vivid->grab().toImage(), unmarked);
    QTest::mouseClick(vivid, Qt::LeftButton);
    EXPECT_TRUE(endsWith(dlg.GetProfileFolder(), "/ColorICM/")) << dlg.GetProfileFolder();
    EXPECT_EQ(vivid->grab().toImage(), marked);
}

// The window as the data source holds it: it opens in the mode SimpleSettings.dat remembers, its
// scripted Exit saves both files and asks the source's callback to close, and a hidden window saves
// nothing.
TEST(MainScanDlg, DataSourceWindowRestoresItsModeAndSavesOnScriptedExit) {
    bool hidden = false;
    SimpleSettings advanced;
    advanced.simpleMode = 0;
    CreatedWindow<RecordingCallback> w([&](auto& made) {
        EXPECT_EQ(WriteSimpleSettings(made.root.path() / "SimpleSettings.dat", advanced), "");
        made.dlg.SetHostFlags(false, [&] { return hidden; });
    });
    ASSERT_EQ(w.created, 1);
    CMainScanDlg& dlg = w.dlg;
    EXPECT_FALSE(dlg.Controller().IsSimpleMode());
    EXPECT_FALSE(std::filesystem::exists(w.root.path() / "MainSettings.dat"));

    dlg.SetScript("wait,exit");
    dlg.Show(1);
    IDsWindow& window = dlg;
    window.PreTranslate(nullptr);
    EXPECT_TRUE(w.callback.closes.empty());
    window.PreTranslate(nullptr);
    EXPECT_EQ(w.callback.closes, std::vector<int32_t>{0});
    EXPECT_EQ(std::filesystem::file_size(w.root.path() / "MainSettings.dat"), 40u);
    EXPECT_EQ(ReadSimpleSettings(w.root.path() / "SimpleSettings.dat"), advanced);

    // A key for the window goes to it (Esc runs the exit); a key for another window is the host's.
    HostEvent esc{HostEvent::Key, Qt::Key_Escape, 0, static_cast<IDsWindow*>(&dlg)};
    EXPECT_TRUE(window.PreTranslate(&esc));
    EXPECT_EQ(w.callback.closes.size(), 2u);
    int other = 0;
    esc.targetWindow = &other;
    EXPECT_FALSE(window.PreTranslate(&esc));
    EXPECT_EQ(w.callback.closes.size(), 2u);

    std::filesystem::remove(w.root.path() / "MainSettings.dat");
    hidden = true;
    window.SaveSessionState();
    EXPECT_FALSE(std::filesystem::exists(w.root.path() / "MainSettings.dat"));
}

// The preview in the window: rulers and units only with a preview, placed by orientation; the units
// button switches the scale; the wheel zooms (not while busy); deleting the preview resets the view.
TEST(MainScanDlg, PreviewRulersUnitsWheelAndDeletion) {
    test::TempRoot root;
    Present scanner;
    bool busy = false;
    MainScanPorts ports;
    ports.busy = [&] { return busy; };
    TaskSettings task;
    CMainScanDlg dlg(scanner, ports, {new QWidget, new QWidget, new QWidget}, task);
    ui::FixedScreenMetrics metrics(16, 3, 3);
    dlg.SetScreenMetrics(&metrics);
    dlg.SetDataFolder(root.path());
    dlg.show();
    auto* horz = dlg.findChild<CHorzRuler*>();
    ASSERT_NE(horz, nullptr);
    EXPECT_FALSE(horz->isVisible());
    EXPECT_FALSE(dlg.Control(kUnits)->isVisible());
    EXPECT_EQ(dlg.PreviewWidget()->geometry(), QRect(30, 89, 266, 364));

    image::CImageBuffer* shown = dlg.Store().GetDisplayImage(0, false);
    ASSERT_TRUE(shown->Create(3, 8, 424, 584, 50, 50));
    dlg.Store().SetPreviewAvailable(1);
    std::ofstream(root.path() / "Preview.bmp") << "x";
    dlg.UpdateRulers();
    EXPECT_TRUE(horz->isVisible());
    EXPECT_EQ(horz->geometry(), QRect(31, 77, 265, 12));
    EXPECT_EQ(dlg.Control(kUnits)->geometry(), QRect(15, 73, 16, 16));
    dlg.PreviewView().Rotate(1);
    dlg.UpdateRulers();
    EXPECT_EQ(horz->geometry(), QRect(44, 185, 245, 12));

    dlg.PreviewView().ResetOrientation();
    dlg.UpdateRulers();
    const QImage inches = horz->strip();
    QTest::mouseClick(qobject_cast<ui::CSkinButton*>(dlg.Control(kUnits)), Qt::LeftButton);
    EXPECT_NE(horz->strip(), inches);  // centimetre ticks
    QTest::mouseClick(qobject_cast<ui::CSkinButton*>(dlg.Control(kUnits)), Qt::LeftButton);
    EXPECT_EQ(horz->strip(), inches);

    dlg.OnMouseWheel(-1);
    const float zoomed = dlg.PreviewView().GetZoomFactor();
    EXPECT_GT(zoomed, 1.0f);
    busy = true;
    dlg.OnMouseWheel(1);
    EXPECT_EQ(dlg.PreviewView().GetZoomFactor(), zoomed);
    busy = false;
    dlg.OnMouseWheel(1);
    EXPECT_EQ(dlg.PreviewView().GetZoomFactor(), 1.0f);

    dlg.OnMouseWheel(-1);
    dlg.DeletePreview();
    EXPECT_FALSE(dlg.HasPreview());
    EXPECT_EQ(dlg.PreviewView().GetZoomFactor(), 1.0f);
    EXPECT_FALSE(horz->isVisible());
    EXPECT_FALSE(std::filesystem::exists(root.path() / "Preview.bmp"));
}

// An A4 preview of 424 x 584 pixels, alternate lines light and dark; hand-overs counted.
struct ChartCallback final : CDsCallback {
    int served = 0, handOvers = 0;
    void RequestClose(int32_t) override {}
    int32_t PreviewScan(int32_t* b, int32_t* w, int32_t* h) override {
        served = 0;
        return *b = 24, *w = 424, *h = 584, 1;
    }
    int32_t ReadPreviewLines(int32_t size, uint8_t* buf, int32_t* got, int32_t* end) override {
        std::fill(buf, buf + size, uint8_t(served % 2 ? 40 : 220));
        *got = size;
        *end = ++served >= 584;
        return 1;
    }
    int32_t EndPreviewScan() override { return 1; }
    int32_t ScanJobsReady(CScanJob*, CScanJob*) override { return ++handOvers; }
    int32_t EndScanAndEnable() override { return 1; }
};

// A preview scanned through the callback offers the contrast controls; deleting it, from the general
// page's discard as from a new preview, takes the preview back everywhere: no preview for the
// commands (the batch button does nothing), contrast and the tools off, the unadjusted image white.
TEST(MainScanDlg, DeletingThePreviewFromTheWindowTakesItBackFromTheCommandsToo) {
    CreatedWindow<ChartCallback> w;
    ASSERT_EQ(w.created, 1);
    CMainScanDlg& dlg = w.dlg;
    dlg.Controller().OnModeToggle();
    std::vector<AdjustControlStates> states;
    dlg.Preview().basicControls = [&](const AdjustControlStates& c) { states.push_back(c); };

    ASSERT_EQ(dlg.Preview().Commands().OnPreview2(), 1);
    ASSERT_TRUE(dlg.Preview().HasPreview());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), (AdjustControlStates{true, true, true, false}));  // colour 24 with a preview
    EXPECT_TRUE(dlg.Control(kFrameTool)->isEnabled());
    const image::CImageBuffer* source = dlg.Store().GetSourceImage(0, false);
    ASSERT_EQ(source->GetPixels()[0], 220);

    states.clear();
    dlg.DeletePreview();  // as the general page's size change does
    EXPECT_FALSE(dlg.Preview().HasPreview());
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].contrast, false);
    EXPECT_FALSE(dlg.Control(kFrameTool)->isEnabled());
    const uint8_t* px = source->GetPixels();
    EXPECT_TRUE(std::all_of(px, px + source->GetPixelBytes(), [](uint8_t v) { return v == 255; }));
    dlg.Preview().OnBatch();
    EXPECT_EQ(dlg.PreviewView().IsMultiTask(), 0);
    EXPECT_EQ(dlg.PreviewView().GetFrameCount(), 0);
}

// The script works the real widgets, one step per idle tick: the buttons, frames drawn and clicked on
// the preview view. A step it cannot read is reported and ends the script; a step on a control no
// user could reach (the one-touch tasks are hidden in advanced mode) fails and ends it too.
TEST(MainScanDlg, TheScriptDrivesTheWindowsWidgetsStepByStep) {
    CreatedWindow<ChartCallback> w;
    ASSERT_EQ(w.created, 1);
    CMainScanDlg& dlg = w.dlg;
    std::vector<std::string> failed;
    dlg.scriptFailed = [&](const std::string& step, const std::string& why) { failed.push_back(step + ": " + why); };
    dlg.SetScript("preview,advanced,frame:20:30:120:150,batch,frame:140:200:250:340,select:0,frame:1:2:3,scan");
    dlg.Show(1);
    IDsWindow& window = dlg;
    PrescanViewCore& view = dlg.PreviewView();
    window.PreTranslate(nullptr);  // preview (simple mode's button)
    EXPECT_TRUE(dlg.Preview().HasPreview());
    window.PreTranslate(nullptr);  // advanced
    EXPECT_FALSE(dlg.Controller().IsSimpleMode());
    window.PreTranslate(nullptr);  // the whole-area single frame reshaped by its corner handles
    EXPECT_EQ(view.GetFrameRect(), (ui::IRect{20, 30, 120, 150}));
    window.PreTranslate(nullptr);  // batch: the single frame is frame 0
    EXPECT_EQ(view.IsMultiTask(), 1);
    ASSERT_EQ(view.GetFrameCount(), 1);
    window.PreTranslate(nullptr);  // frame 1, current
    ASSERT_EQ(view.GetFrameCount(), 2);
    EXPECT_EQ(view.GetFrameRect(1), (ui::IRect{140, 200, 250, 340}));
    EXPECT_EQ(view.frames().current(), 1);
    window.PreTranslate(nullptr);  // select:0
    EXPECT_EQ(view.frames().current(), 0);

    ::testing::internal::CaptureStderr();
    window.PreTranslate(nullptr);  // frame:1:2:3, one number short
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"frame:1:2:3\""), std::string::npos) << err;
    for (int i = 0; i < 3; ++i) window.PreTranslate(nullptr);
    EXPECT_EQ(w.callback.handOvers, 0);  // the scan after it never ran
    EXPECT_EQ(view.GetFrameCount(), 2);
    EXPECT_TRUE(failed.empty());

    dlg.SetScript("task:1,scan");
    window.PreTranslate(nullptr);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], "task:1: it is hidden");
    window.PreTranslate(nullptr);
    EXPECT_EQ(w.callback.handOvers, 0) << "the script ended at the step a user could not take";
}

// The general page over the window's model: the custom resolution through its dialog, descreening
// offered by the model's rule, and a size change with a preview asked first (Cancel keeps the size).
TEST(GeneralPage, CustomResolutionAndSizeChangeAskBeforeDiscarding) {
    GeneralSettingsModel model(DefaultMainSettings(false), false);
    CGeneralDlg page;
    platform::ScriptedModalRunner runner;
    page.runner = &runner;
    bool preview = true;
    int discarded = 0;
    page.hasPreview = [&] { return preview; };
    page.discardPreview = [&] { ++discarded; };
    page.Bind(&model);
    ASSERT_EQ(page.ResolutionCombo()->count(), 11);

    for (auto [dpi, descreen] : {std::pair{600, true}, std::pair{1600, false}}) {
        runner.push([dpi = dpi](QDialog& d) {
            auto& r = static_cast<CResolutionDlg&>(d);
            r.edit()->setText(QString::number(dpi));
            d.accept();
        });
        page.OnResolutionChanged(10);
        EXPECT_EQ(page.ResolutionCombo()->itemText(10).toStdString(), "Custom" + std::to_string(dpi) + "dpi");
        EXPECT_EQ(page.ResolutionCombo()->currentIndex(), 10);
        EXPECT_EQ(page.DescreenCombo()->isEnabled(), descreen) << dpi;
    }

    auto sink = std::make_shared<platform::RecordingMessageSink>();
    auto old = platform::setMessageSink(sink);
    sink->scriptAnswer(platform::MsgAnswer::Cancel);
    page.OnSizeChanged(1);
    EXPECT_EQ(model.Size(), 0);
    EXPECT_EQ(page.SizeCombo()->currentIndex(), 0);
    EXPECT_EQ(discarded, 0);
    sink->scriptAnswer(platform::MsgAnswer::Ok);
    page.OnSizeChanged(1);
    EXPECT_EQ(model.Size(), 1);
    EXPECT_EQ(discarded, 1);
    ASSERT_EQ(sink->boxes().size(), 2u);
    EXPECT_EQ(sink->boxes()[0].text, LoadDsString(IDS_SIZE_CHANGED_ASK));
    preview = false;
    page.OnSizeChanged(2);  // nothing to lose: no question
    EXPECT_EQ(sink->boxes().size(), 2u);
    EXPECT_EQ(model.Size(), 2);
    platform::setMessageSink(old);
}

// One-touch tasks through the real job builder: a task over 100 MB asks first (Cancel hands nothing
// over); ticking "do not show again" and OK hands it over and stops the question, which the window
// then keeps in MainSettings.dat.
TEST(MainScanDlg, LargeOneTouchScanAsksThroughTheConfirmationDialog) {
    TaskPresets presets = DefaultTaskPresets(false);
    presets.presets[2] = presets.presets[4] = TaskPreset{3, 0, 0, 6};  // OCR and Custom at 600 dpi colour
    CreatedWindow<RecordingCallback> w(
        [&](auto& made) { EXPECT_EQ(WriteTaskPresets(made.root.path() / "Settings.dat", presets), ""); });
    ASSERT_EQ(w.created, 1);
    CMainScanDlg& dlg = w.dlg;
    platform::ScriptedModalRunner runner;
    dlg.SetModalRunner(&runner);
    auto sink = std::make_shared<platform::RecordingMessageSink>();
    auto old = platform::setMessageSink(sink);

    runner.push([](QDialog& d) { QTest::mouseClick(static_cast<CConfirmDlg&>(d).cancelButton(), Qt::LeftButton); });
    QTest::mouseClick(qobject_cast<ui::CSkinButton*>(dlg.Control(kTaskPhoto)), Qt::LeftButton);
    EXPECT_EQ(w.callback.handOvers, 0);
    EXPECT_EQ(dlg.General().ConfirmFlag(), 1);

    runner.push([](QDialog& d) {
        auto& c = static_cast<CConfirmDlg&>(d);
        QTest::mouseClick(c.checkButton(), Qt::LeftButton);
        QTest::mouseClick(c.okButton(), Qt::LeftButton);
    });
    QTest::mouseClick(qobject_cast<ui::CSkinButton*>(dlg.Control(kTaskCustom)), Qt::LeftButton);
    EXPECT_EQ(w.callback.handOvers, 1);
    EXPECT_EQ(dlg.General().ConfirmFlag(), 0);
    // Disabled while the jobs are scanned, until the data source's end of the transfer.
    EXPECT_FALSE(dlg.isEnabled());
    dlg.EnableWindow(true);
    QTest::mouseClick(qobject_cast<ui::CSkinButton*>(dlg.Control(kTaskOcr)), Qt::LeftButton);
    EXPECT_EQ(w.callback.handOvers, 2);
    EXPECT_EQ(runner.ran().size(), 2u);  // no third question
    EXPECT_EQ(ReadMainSettings(w.root.path() / "MainSettings.dat", false).confirmFlag, 0);
    EXPECT_TRUE(sink->boxes().empty());
    platform::setMessageSink(old);
}

// Preview.bmp at start: only a whole 24-bit picture of the A4 preview's size (424 x 584) is a preview;
// another size, a cut file or a grey picture is ignored and the window opens without one.
TEST(MainScanDlg, PreviewBmpIsRestoredOnlyWhenItIsAWholePreviewOfTheSize) {
    struct Case {
        const char* name;
        int channels, width, height;
        bool cut, restored;
    };
    for (const Case& c : {Case{"A4 preview", 3, 424, 584, false, true}, Case{"other size", 3, 425, 584, false, false},
                          Case{"grey", 1, 424, 584, false, false}, Case{"cut", 3, 424, 584, true, false}}) {
        test::TempRoot root;
        image::CImageBuffer img;
        ASSERT_TRUE(img.Create(uint16_t(c.channels), 8, c.width, c.height, 50, 50));
        std::fill_n(img.GetPixels(), img.GetPixelBytes(), uint8_t(90));
        const auto file = root.path() / "Preview.bmp";
        ASSERT_EQ(image::CImageFileCodec().WriteBmp(&img, file), 0);
        if (c.cut) std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
        Present scanner;
        TaskSettings task;
        CMainScanDlg dlg(scanner, {}, {new QWidget, new QWidget, new QWidget}, task);
        dlg.SetDataFolder(root.path());
        RecordingCallback callback;
        ASSERT_EQ(dlg.Create(&callback, nullptr), 1);
        EXPECT_EQ(dlg.HasPreview(), c.restored) << c.name;
        EXPECT_EQ(dlg.Control(kFrameTool)->isEnabled(), c.restored) << c.name;
        if (c.restored) {
            EXPECT_EQ(dlg.Store().GetSourceImage(0, false)->GetPixels()[100], 90) << c.name;
        }
    }
}

// The general page's source list drives the window's film mode: film in (the film side told after the
// window's flag changed, the simple page's list following, the film controls shown), a refused change
// back to platen keeps everything, an accepted one leaves film mode; the next start opens where the
// session was saved.
TEST(MainScanDlg, GeneralPageSourceSwitchesTheWindowIntoFilmModeAndBack) {
    test::TempRoot root;
    Present scanner;
    auto sink = std::make_shared<platform::RecordingMessageSink>();
    auto old = platform::setMessageSink(sink);
    RecordingCallback callback;
    TaskSettings task;
    CMainScanDlg dlg(scanner, {}, {nullptr, new QWidget, new QWidget}, task);
    dlg.SetDataFolder(root.path());
    ASSERT_EQ(dlg.Create(&callback, nullptr), 1);
    dlg.show();
    std::vector<std::pair<int, int>> told;  // source, window's film flag at the time
    dlg.filmSourceChanged = [&](int s) { told.emplace_back(s, dlg.IsFilmMode()); };
    auto* page = dlg.findChild<CGeneralDlg*>();
    ASSERT_NE(page, nullptr);
    auto* simpleList = qobject_cast<QComboBox*>(dlg.Control(kSourceCombo));

    page->OnSourceChanged(2);
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(dlg.IsFilmMode(), 1);
    EXPECT_EQ(dlg.General().Source(), 2);
    EXPECT_EQ(simpleList->currentIndex(), 2);
    EXPECT_FALSE(dlg.Control(kTaskPhoto)->isVisible());
    EXPECT_TRUE(dlg.Control(kFilmScan)->isVisible());
    EXPECT_TRUE(sink->boxes().empty());  // no preview: nothing to ask

    dlg.Store().SetPreviewAvailable(1);
    sink->scriptAnswer(platform::MsgAnswer::Cancel);
    page->OnSourceChanged(0);
    EXPECT_EQ(sink->boxes().size(), 1u);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(dlg.IsFilmMode(), 1);
    EXPECT_EQ(page->SourceCombo()->currentIndex(), 2);

    sink->scriptAnswer(platform::MsgAnswer::Ok);
    page->OnSourceChanged(1);
    EXPECT_EQ(told.back(), (std::pair<int, int>{1, 1}));
    EXPECT_EQ(simpleList->currentIndex(), 1);
    dlg.SaveSessionState();
    page->OnSourceChanged(0);  // the preview went with the change to negative film: no question
    EXPECT_EQ(sink->boxes().size(), 2u);
    EXPECT_EQ(told.back(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(dlg.IsFilmMode(), 0);
    EXPECT_EQ(simpleList->currentIndex(), 0);
    EXPECT_TRUE(dlg.Control(kTaskPhoto)->isVisible());
    EXPECT_FALSE(dlg.Control(kFilmScan)->isVisible());

    // Saved on negative film: the next window opens in film mode.
    TaskSettings nextTask;
    CMainScanDlg next(scanner, {}, {nullptr, new QWidget, new QWidget}, nextTask);
    next.SetDataFolder(root.path());
    ASSERT_EQ(next.Create(&callback, nullptr), 1);
    EXPECT_EQ(next.IsFilmMode(), 1);
    EXPECT_EQ(next.General().Source(), 1);
    platform::setMessageSink(old);
}

}  // namespace
}  // namespace k470::ds
