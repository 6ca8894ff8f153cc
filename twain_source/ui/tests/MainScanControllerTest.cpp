// The main window's handlers against a recording view and fakes of the data source.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/testsupport/TestRoot.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/engine/CScanJob.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/MainScanController.h"

namespace k470::ds {
namespace {

// Keeps the last value set for each control and page, not the history. Reading an id that was
// never set gives false, because operator[] inserts it.
struct RecordingView final : IMainScanView {
    std::map<int, bool> visible, enabled, pressed;
    std::map<Page, bool> pages;
    int background = 0;
    // Text id first, caption id second, in the order the boxes were shown.
    std::vector<std::pair<int, int>> infos;
    int repaints = 0;
    void SetVisible(int id, bool on) override { visible[id] = on; }
    void SetEnabled(int id, bool on) override { enabled[id] = on; }
    void SetPressed(int id, bool on) override { pressed[id] = on; }
    void SetPictures(int, int, int, int, int) override {}
    void SetTooltip(int, int) override {}
    void SetBackground(int id) override { background = id; }
    void MoveControl(int, const ui::IRect&) override {}
    void ShowPage(Page p, bool on, const ui::IRect&) override { pages[p] = on; }
    void ShowInfo(int text, int caption) override { infos.emplace_back(text, caption); }
    void Repaint() override { ++repaints; }
};

struct Scanner final : IScannerPresence {
    bool present = true;
    bool IsScannerPresent() override { return present; }
};

// One object plays both the help viewer and the power guard, so their calls land in a single
// ordered log.
struct RecordingDesktop final : IHelpViewer, IPowerGuard {
    std::vector<std::string> calls;
    bool Open(const std::filesystem::path& page) override {
        calls.push_back("open " + page.string());
        return true;
    }
    void KeepDisplayOn() override { calls.push_back("display on"); }
    void RefuseShutdown() override { calls.push_back("refuse shutdown"); }
    void KeepSystemAwake() override { calls.push_back("stay awake"); }
};

// A controller with everything it talks to. The order of the members matters: the view, scanner,
// desktop and clock come before the controller, so they outlive it when the window is destroyed.
struct Window {
    test::TempRoot root;
    std::shared_ptr<platform::RecordingMessageSink> sink = std::make_shared<platform::RecordingMessageSink>();
    // Installing the sink hands back the previous one, so this must follow the member that creates
    // the new sink. With two windows in a test, message boxes go to the one made last.
    std::shared_ptr<platform::IMessageSink> oldSink = platform::setMessageSink(sink);
    platform::VirtualClock clock{1'000'000, 0};
    RecordingView view;
    Scanner scanner;
    RecordingDesktop desktop;
    std::vector<std::string> calls;
    bool preview = false, busy = false, buildOk = true;
    int size = 0, jobMode = 3;
    std::unique_ptr<MainScanController> c;
    CScanJob jobs[8], curves[8];

    // The ports capture this and read the fields when they are called, so a test can change
    // preview, busy or buildOk after construction. What the controller asks for goes to the calls
    // log, in order.
    Window() {
        MainScanPorts p;
        p.hasPreview = [this] { return preview; };
        p.sizeSelection = [this] { return size; };
        // Clears the flag too, so the controller sees no preview from then on.
        p.deletePreview = [this] { calls.push_back("delete preview"), preview = false; };
        p.renderForMode = [this](bool simple) { calls.push_back(simple ? "render simple" : "render advanced"); };
        p.saveSession = [this] { calls.push_back("save"); };
        p.requestClose = [this](int32_t d) { calls.push_back("close " + std::to_string(d)); };
        p.startTaskScan = [this] { calls.push_back("start task"); };
        p.buildJobs = [this](int t, CScanJob* j, CScanJob*) {
            calls.push_back("build " + std::to_string(t));
            // The first job is filled even when the build is refused. Sharpening starts at 1, so a
            // 0 found later can only have been put there by the controller.
            j[0].SetMode(uint8_t(jobMode));
            j[0].SetSharpen(1);
            return buildOk;
        };
        p.scanJobsReady = [this](CScanJob*, CScanJob*) { calls.push_back("jobs ready"); };
        p.enableWindow = [this] { calls.push_back("enable"); };
        p.busy = [this] { return busy; };
        c = std::make_unique<MainScanController>(view, scanner, p, &clock);
        c->SetHelpViewer(&desktop);
        c->SetPowerGuard(&desktop);
    }
    // Windows in one test are destroyed in reverse order, so each puts back the sink it found and
    // the first restores the original.
    ~Window() { platform::setMessageSink(oldSink); }
};

TEST(MainScanController, SwitchingModeWithAPreviewOfAnotherSizeDeletesItAfterTheBox) {
    Window w;
    w.preview = true;
    w.size = 1;           // B5
    w.c->OnModeToggle();  // simple -> advanced
    ASSERT_EQ(w.sink->boxes().size(), 1u);
    EXPECT_EQ(w.sink->boxes()[0].text, LoadDsString(IDS_SIZE_CHANGED_NOTICE));
    // The whole log is compared, so this also proves that a deleted preview is not rendered again
    // for the new mode.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"delete preview"}));
    EXPECT_FALSE(w.c->IsSimpleMode());
    EXPECT_EQ(w.view.background, kAdvancedBackground);
    // This window takes over the message sink, so the checks on the first window's boxes have to
    // come before it.
    Window a;
    a.preview = true;
    a.c->OnModeToggle();  // A4: re-rendered, no box
    EXPECT_TRUE(a.sink->boxes().empty());
    EXPECT_EQ(a.calls, (std::vector<std::string>{"render advanced"}));
}

TEST(MainScanController, ModeControlsAndPages) {
    Window w;
    w.c->ShowModeControls();
    EXPECT_TRUE(w.view.visible[kTaskPhoto]);
    EXPECT_FALSE(w.view.visible[kScan]);
    EXPECT_FALSE(w.view.pages[Page::General]);
    w.c->OnModeToggle();
    EXPECT_FALSE(w.view.visible[kTaskPhoto]);
    EXPECT_TRUE(w.view.visible[kScan]);
    EXPECT_TRUE(w.view.pages[Page::General]);
    // The button of the page on show is pressed and disabled at once, so it cannot be chosen
    // again.
    EXPECT_TRUE(w.view.pressed[kGeneralPage]);
    EXPECT_FALSE(w.view.enabled[kGeneralPage]);
    w.c->OnAboutPage();
    EXPECT_TRUE(w.view.pages[Page::About]);
    EXPECT_FALSE(w.view.pages[Page::General]);
    EXPECT_FALSE(w.view.visible[kLoadSettings]);
    EXPECT_FALSE(w.view.visible[kResetSettings]);
    // Leaving the about page brings the settings buttons back.
    w.c->OnAdjustImagePage();
    EXPECT_TRUE(w.view.visible[kSaveSettings]);
}

TEST(MainScanController, OneTouchTasksSaveFirstAndEachButtonHasItsOwnSecond) {
    Window w;
    w.c->OnTask(1, w.jobs, w.curves);
    // The session is saved before the jobs are built, and the jobs are announced only after a
    // successful build.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"start task", "save", "build 1", "jobs ready"}));
    w.calls.clear();
    w.clock.advance(999);
    w.c->OnTask(1, w.jobs, w.curves);  // the same button within a second: ignored
    EXPECT_TRUE(w.calls.empty());
    w.c->OnTask(2, w.jobs, w.curves);  // another button runs
    EXPECT_EQ(w.calls.size(), 4u);
    w.calls.clear();
    // Now exactly 1000 after the first press, which is enough. The ignored press at 999 did not
    // restart the second, nor did the other button's press at that moment.
    w.clock.advance(1);
    w.c->OnTask(1, w.jobs, w.curves);
    EXPECT_EQ(w.calls.size(), 4u);
}

TEST(MainScanController, PhotoInBlackAndWhiteIsNotSharpenedAndNoScannerClosesTheSource) {
    Window w;
    w.jobMode = 0;
    w.c->OnTask(0, w.jobs, w.curves);
    EXPECT_EQ(w.jobs[0].GetSharpen(), 0);
    Window m;
    m.jobMode = 0;
    // The same black and white job under another task keeps its sharpening of 1.
    m.c->OnTask(1, m.jobs, m.curves);  // only the photo task
    EXPECT_EQ(m.jobs[0].GetSharpen(), 1);
    Window none;
    none.scanner.present = false;
    none.c->OnTask(3, none.jobs, none.curves);
    ASSERT_EQ(none.sink->boxes().size(), 1u);
    EXPECT_EQ(none.sink->boxes()[0].text, LoadDsString(IDS_SCANNER_NOT_CONNECTED));
    // Without a scanner the task stops before it starts: nothing is saved or built, and the close
    // request is the only call.
    EXPECT_EQ(none.calls, (std::vector<std::string>{"close 0"}));
    Window refused;
    refused.buildOk = false;
    refused.c->OnTask(4, refused.jobs, refused.curves);
    // A refused build ends by enabling the window again, where a good one ends with the jobs being
    // ready.
    EXPECT_EQ(refused.calls.back(), "enable");
}

TEST(MainScanController, WhileBusyTheWindowNeitherClosesNorLetsTheSessionEnd) {
    Window w;
    w.busy = true;
    EXPECT_FALSE(w.c->OnCloseRequest());
    EXPECT_FALSE(w.c->OnQueryEndSession());
    EXPECT_FALSE(w.c->OnQuerySuspend());
    // One notice for each refusal, in the order asked: close, end of session, suspend.
    ASSERT_EQ(w.view.infos.size(), 3u);
    EXPECT_EQ(w.view.infos[1].first, IDS_NO_SHUT_DOWN);
    EXPECT_EQ(w.view.infos[2].first, IDS_NO_STAND_BY);
    // Refusing to close involves no desktop call; only the other two requests reach the power
    // guard.
    EXPECT_EQ(w.desktop.calls, (std::vector<std::string>{"refuse shutdown", "stay awake"}));
    // A refused close must neither save the session nor ask the source to close.
    EXPECT_TRUE(w.calls.empty());
    w.busy = false;
    EXPECT_TRUE(w.c->OnCloseRequest());
    EXPECT_TRUE(w.c->OnQueryEndSession());
    EXPECT_TRUE(w.c->OnQuerySuspend());
    EXPECT_EQ(w.desktop.calls.size(), 2u);  // outside a scan the desktop is left alone
    EXPECT_EQ(w.view.infos.size(), 3u);
    w.c->OnCancelKey();
    // The three allowed requests above added nothing to the log; the cancel key is what saves and
    // then closes, in that order.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"save", "close 0"}));
}

TEST(MainScanController, HelpOpensTheHelpPageThroughTheViewer) {
    Window w;
    w.c->SetHelpPage(w.root.path() / "help" / "index.html");
    w.c->OnHelp();
    EXPECT_EQ(w.desktop.calls, std::vector<std::string>{"open " + (w.root.path() / "help" / "index.html").string()});
}

// The desktop's viewer hands the page to the opener as its one argument; a missing page starts nothing.
TEST(DesktopHelpViewer, OpensAnExistingPageWithTheDesktopOpener) {
    test::TempRoot root;
    const auto opener = root.path() / "opener", opened = root.path() / "opened";
    // The script writes to a temporary name and then renames it, so the waiting loop below cannot
    // find the file half written. Its printf adds no newline, which lets the text be compared
    // exactly with the path.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".tmp' && mv '"
                          << opened.string() << ".tmp' '" << opened.string() << "'\n";
    // The script must be executable before the viewer can start it.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    ::setenv("K470_OPEN_COMMAND", opener.c_str(), 1);
    DesktopHelpViewer viewer;
    const auto page = root.path() / "help" / "index.html";
    // The page does not exist yet, so the viewer must report failure.
    EXPECT_FALSE(viewer.Open(page));
    std::filesystem::create_directories(page.parent_path());
    std::ofstream(page) << "<html></html>";
    EXPECT_TRUE(viewer.Open(page));
    // The opener runs detached: wait until it has written.
    for (int i = 0; i < 500 && !std::filesystem::exists(opened); ++i) platform::realClock().sleepMs(10);
    // The wait gives up after 500 rounds of 10 ms, about five seconds. If the opener never wrote,
    // this stream does not open, the text stays empty and the comparison fails.
    std::ifstream in(opened);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, page.string());
    ::unsetenv("K470_OPEN_COMMAND");
}

TEST(MainScanController, ToolButtonsFollowThePreviewTheZoomAndFilm) {
    Window w;
    w.c->DisableToolButtons();
    for (int id : {kFrameTool, kHandTool, kZoomTool, kMirror, kRotateLeft, kRotateRight})
        EXPECT_FALSE(w.view.enabled[id]) << id;
    // Task settings is not one of the image tools, so disabling those leaves it on.
    EXPECT_TRUE(w.view.enabled[kTaskSettings]);
    w.c->EnableToolButtons(1.0f);
    EXPECT_TRUE(w.view.enabled[kFrameTool]);
    EXPECT_FALSE(w.view.enabled[kHandTool]);  // nothing to drag at zoom 1
    EXPECT_TRUE(w.view.pressed[kFrameTool]);
    w.c->EnableToolButtons(2.0f);
    EXPECT_TRUE(w.view.enabled[kHandTool]);
    // Film is set straight in the mode record, and the buttons are then set again to pick it up.
    // The hand tool goes off although the last zoom was 2, and task settings goes off although the
    // call enables the tools.
    w.c->Mode().film = true;
    w.c->SetToolButtonsEnabled(true);
    EXPECT_FALSE(w.view.enabled[kHandTool]);
    EXPECT_FALSE(w.view.enabled[kTaskSettings]);
    EXPECT_TRUE(w.view.enabled[kZoomTool]);
}

}  // namespace
}  // namespace k470::ds
