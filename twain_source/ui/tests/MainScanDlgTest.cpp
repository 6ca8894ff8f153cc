// The main window's widgets offscreen: buttons reach the controller, Esc and Enter, and the task
// buttons dialog writing Settings.dat.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QTest>

#include <fstream>

#include "common/ui/qt/CSkinButton.h"
#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/TaskPresetsFile.h"
#include "twain_source/ui/qt/CMainScanDlg.h"
#include "twain_source/ui/qt/CTaskButtonsDlg.h"
#include "twain_source/ui/WindowSettings.h"

namespace k470::ds {
namespace {

struct Present final : IScannerPresence {
    bool IsScannerPresent() override { return true; }
};

struct Window {
    test::TempRoot root;
    Present scanner;
    std::vector<std::string> calls;
    std::unique_ptr<CMainScanDlg> dlg;
    Window() {
        MainScanPorts p;
        p.saveSession = [this] { calls.push_back("save"); };
        p.requestClose = [this](int32_t d) { calls.push_back("close " + std::to_string(d)); };
        dlg = std::make_unique<CMainScanDlg>(scanner, p, std::array<QWidget*, 3>{new QWidget, new QWidget, new QWidget});
        dlg->SetDataFolder(root.path());
        dlg->show();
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
    int32_t ScanJobsReady(CScanJob*, CScanJob*) override { return 1; }
    int32_t EndScanAndEnable() override { return 1; }
};

// The window as the data source holds it: it opens in the mode SimpleSettings.dat remembers, its
// scripted Exit saves both files and asks the source's callback to close, and a hidden window saves
// nothing.
TEST(MainScanDlg, DataSourceWindowRestoresItsModeAndSavesOnScriptedExit) {
    test::TempRoot root;
    Present scanner;
    bool hidden = false;
    SimpleSettings advanced;
    advanced.simpleMode = 0;
    ASSERT_EQ(WriteSimpleSettings(root.path() / "SimpleSettings.dat", advanced), "");
    CMainScanDlg dlg(scanner, {}, {new QWidget, new QWidget, new QWidget});
    dlg.SetDataFolder(root.path());
    dlg.SetHostFlags(false, [&] { return hidden; });
    RecordingCallback callback;
    ASSERT_EQ(dlg.Create(&callback, nullptr), 1);
    EXPECT_FALSE(dlg.Controller().IsSimpleMode());
    EXPECT_FALSE(std::filesystem::exists(root.path() / "MainSettings.dat"));

    dlg.SetScript("wait,exit");
    dlg.Show(1);
    IDsWindow& window = dlg;
    window.PreTranslate(nullptr);
    EXPECT_TRUE(callback.closes.empty());
    window.PreTranslate(nullptr);
    EXPECT_EQ(callback.closes, std::vector<int32_t>{0});
    EXPECT_EQ(std::filesystem::file_size(root.path() / "MainSettings.dat"), 40u);
    EXPECT_EQ(ReadSimpleSettings(root.path() / "SimpleSettings.dat"), advanced);

    // A key for the window goes to it (Esc runs the exit); a key for another window is the host's.
    HostEvent esc{HostEvent::Key, Qt::Key_Escape, 0, static_cast<IDsWindow*>(&dlg)};
    EXPECT_TRUE(window.PreTranslate(&esc));
    EXPECT_EQ(callback.closes.size(), 2u);
    int other = 0;
    esc.targetWindow = &other;
    EXPECT_FALSE(window.PreTranslate(&esc));
    EXPECT_EQ(callback.closes.size(), 2u);

    std::filesystem::remove(root.path() / "MainSettings.dat");
    hidden = true;
    window.SaveSessionState();
    EXPECT_FALSE(std::filesystem::exists(root.path() / "MainSettings.dat"));
}

}  // namespace
}  // namespace k470::ds
