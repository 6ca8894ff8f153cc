// The main window as the data source shows it in a host: its message boxes over itself, the host's
// window as its parent, and a status strip that follows the values it shows.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "common/image/CImageFileCodec.h"
#include "common/ui/qt/CSkinButton.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/qt/CGeneralDlg.h"
#include "twain_source/ui/qt/CMainScanDlg.h"

namespace k470::ds {
namespace {

struct Present final : IScannerPresence {
    bool IsScannerPresent() override { return true; }
};

struct NoCallback final : CDsCallback {
    std::vector<int32_t> closes;
    void RequestClose(int32_t defer) override { closes.push_back(defer); }
    int32_t PreviewScan(int32_t*, int32_t*, int32_t*) override { return 0; }
    int32_t ReadPreviewLines(int32_t, uint8_t*, int32_t*, int32_t*) override { return 0; }
    int32_t EndPreviewScan() override { return 1; }
    int32_t ScanJobsReady(CScanJob*, CScanJob*) override { return 1; }
    int32_t EndScanAndEnable() override { return 1; }
};

// A data source window in advanced mode over its own general page, with an A4 preview restored from
// Preview.bmp when asked. Nobody watching: the process's sink is the one a data source in a host has
// (standard error only) instead of the test root's recording one.
struct DsWindow {
    test::TempRoot root;
    Present scanner;
    NoCallback callback;
    platform::ScriptedModalRunner runner;
    std::shared_ptr<platform::IMessageSink> rootSink;
    bool busy = false;
    TaskSettings task;
    std::unique_ptr<CMainScanDlg> dlg;
    explicit DsWindow(bool withPreview, bool nobodyWatching = false, void* hostWindow = nullptr) {
        if (nobodyWatching) rootSink = platform::setMessageSink(std::make_shared<platform::StderrMessageSink>());
        SimpleSettings advanced;
        advanced.simpleMode = 0;
        EXPECT_EQ(WriteSimpleSettings(root.path() / "SimpleSettings.dat", advanced), "");
        if (withPreview) {
            image::CImageBuffer img;
            EXPECT_TRUE(img.Create(3, 8, 424, 584, 50, 50));
            std::fill_n(img.GetPixels(), img.GetPixelBytes(), uint8_t(120));
            EXPECT_EQ(image::CImageFileCodec().WriteBmp(&img, root.path() / "Preview.bmp"), 0);
        }
        MainScanPorts ports;
        ports.busy = [this] { return busy; };
        dlg = std::make_unique<CMainScanDlg>(scanner, std::move(ports),
                                             std::array<QWidget*, 3>{nullptr, new QWidget, new QWidget}, task);
        dlg->SetDataFolder(root.path());
        dlg->SetModalRunner(&runner);
        EXPECT_EQ(dlg->Create(&callback, hostWindow), 1);
        dlg->Show(1);
    }
    ~DsWindow() {
        dlg.reset();
        if (rootSink) platform::setMessageSink(rootSink);
    }
    // The general page's size list, as a user picks an entry.
    void pickSize(int index) {
        CGeneralDlg* page = dlg->GeneralPage();
        page->SizeCombo()->setCurrentIndex(index);
        page->OnSizeChanged(index);
    }
};

// Where the process has nobody to show a box to, the window shows it over itself through its modal
// runner, and the button pressed is the answer; a sink a program set keeps the boxes; a scripted
// window takes its script's answers and never waits for a user.
TEST(MainScanWindowHost, BoxesShowOverTheWindowAndScriptedRunsNeverWaitForThem) {
    {
        DsWindow tested(true);
        // (Boxes of the window's start, such as a missing profile folder in this bare folder, are
        // left out of the counts.)
        const size_t before = tested.root.messages().boxes().size();
        tested.root.messages().scriptAnswer(platform::MsgAnswer::Cancel);
        tested.pickSize(1);
        EXPECT_EQ(tested.root.messages().boxes().size(), before + 1) << "the test's own sink got the box";
        EXPECT_TRUE(tested.runner.ran().empty());
        EXPECT_EQ(tested.dlg->General().Size(), 0);
    }
    DsWindow host(true, true);
    ASSERT_TRUE(host.dlg->HasPreview());
    const size_t shown = host.runner.ran().size();
    std::string shownText;
    QWidget* shownOver = nullptr;
    host.runner.push([&](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        ASSERT_NE(box, nullptr);
        shownText = box->text().toStdString();
        shownOver = box->parentWidget();
        box->button(QMessageBox::Cancel)->click();
    });
    host.pickSize(1);
    ASSERT_EQ(host.runner.ran().size(), shown + 1);
    EXPECT_EQ(host.runner.ran().back(), "QMessageBox");
    EXPECT_EQ(shownText, LoadDsString(IDS_SIZE_CHANGED_ASK));
    EXPECT_EQ(shownOver, host.dlg.get());
    EXPECT_EQ(host.dlg->General().Size(), 0) << "Cancel keeps the size";
    EXPECT_TRUE(host.dlg->HasPreview()) << "and the preview";

    // With a script, its answer: step answers the next box; a box it did not answer gets the default
    // button from the sink behind. Neither is shown.
    host.dlg->SetScript("answer:cancel");
    host.dlg->PreTranslate(nullptr);
    host.pickSize(1);
    EXPECT_EQ(host.dlg->General().Size(), 0);
    EXPECT_TRUE(host.dlg->HasPreview());
    host.pickSize(2);
    EXPECT_EQ(host.dlg->General().Size(), 2) << "unanswered: OK";
    EXPECT_FALSE(host.dlg->HasPreview());
    EXPECT_EQ(host.runner.ran().size(), shown + 1);
}

// The host hands its native window: it becomes the window's transient parent. Only an X display has
// native windows of other programs; the xvfb run of this test checks it.
TEST(MainScanWindowHost, TheHostsWindowIsTheTransientParent) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (see mainscan_host_window)";
    QWindow hostWindow;
    hostWindow.create();
    DsWindow w(false, false, reinterpret_cast<void*>(uintptr_t(hostWindow.winId())));
    ASSERT_NE(w.dlg->HostParent(), nullptr);
    EXPECT_EQ(w.dlg->HostParent()->winId(), hostWindow.winId());
    ASSERT_NE(w.dlg->windowHandle(), nullptr);
    EXPECT_EQ(w.dlg->windowHandle()->transientParent(), w.dlg->HostParent());
    DsWindow own(false);
    EXPECT_EQ(own.dlg->HostParent(), nullptr);
    EXPECT_EQ(own.dlg->windowHandle()->transientParent(), nullptr);
}

// A close request of the window system during a scan closes nothing and ends nothing; after it, the
// close runs the exit (the settings saved, the host asked to close the source).
TEST(MainScanWindowHost, WhileBusyACloseRequestLeavesTheWindowOpen) {
    DsWindow w(false);
    w.busy = true;
    EXPECT_FALSE(w.dlg->close());
    EXPECT_TRUE(w.dlg->isVisible());
    EXPECT_TRUE(w.callback.closes.empty());
    EXPECT_FALSE(std::filesystem::exists(w.root.path() / "MainSettings.dat"));
    w.busy = false;
    w.dlg->close();
    EXPECT_EQ(w.callback.closes, std::vector<int32_t>{0});
    EXPECT_TRUE(w.dlg->isVisible()) << "the host closes the source, which destroys the window";
    EXPECT_EQ(std::filesystem::file_size(w.root.path() / "MainSettings.dat"), 40u);
}

// The strip is repainted when what it shows changes, not only when the pointer moves.
TEST(MainScanWindowHost, StatusStripRepaintsWhenItsValuesChange) {
    DsWindow w(true);
    CGeneralDlg* page = w.dlg->GeneralPage();
    ASSERT_NE(page, nullptr);
    const auto settle = [] { QTest::qWait(20); };
    settle();
    ASSERT_FALSE(w.dlg->PaintedStatus().data.empty());
    struct Change {
        const char* what;
        std::function<void()> act;
    };
    const Change changes[] = {
        {"resolution", [&] { page->ResolutionCombo()->setCurrentIndex(6), page->OnResolutionChanged(6); }},
        {"colour mode", [&] { page->ModeCombo()->setCurrentIndex(0), page->OnModeChanged(0); }},
        {"zoom", [&] { w.dlg->OnMouseWheel(-1); }},
        {"preview deleted", [&] { w.dlg->DeletePreview(); }},
        {"size", [&] { w.pickSize(1); }},
    };
    for (const Change& c : changes) {
        const StatusTexts before = w.dlg->PaintedStatus();
        c.act();
        settle();
        const StatusTexts now = w.dlg->StatusText();
        EXPECT_NE(std::tie(before.position, before.size, before.data), std::tie(now.position, now.size, now.data))
            << c.what << " changes the strip's texts";
        const StatusTexts& painted = w.dlg->PaintedStatus();
        EXPECT_EQ(std::tie(painted.position, painted.size, painted.data), std::tie(now.position, now.size, now.data))
            << c.what;
    }
}

}  // namespace
}  // namespace k470::ds
