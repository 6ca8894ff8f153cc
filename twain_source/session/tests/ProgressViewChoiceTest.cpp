// Which progress window the module session makes: the Qt dialog in any widget application (tests run
// on the offscreen platform, and still get the dialog a user would), the recording view only for a
// scripted run that presses Cancel.

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/CProgressHolder.h"
#include "twain_source/engine/qt/CScanProgressDlg.h"
#include "twain_source/session/ModuleSession.h"
#include "twain_source/session/DsScanHost.h"
#include "twain_source/session/qt/ProgressViewChoice.h"

namespace k470::ds {
namespace {

class ProgressViewChoice : public ::testing::Test {
protected:
    void SetUp() override { ResetGlobals(); }
    void TearDown() override { ResetGlobals(); }
    k470::test::TempRoot root;
};

// The scanner, and its progress view with it, is opened before a host without Qt has the source's
// application: the window is chosen when a scan makes it, not when the view is.
TEST_F(ProgressViewChoice, TheDialogIsChosenWhenTheScanMakesItAndAScriptedRunGetsTheRecordingView) {
    bool widgets = false;
    std::unique_ptr<IScanProgressView> view = MakeProgressView(G().switches, [&] { return widgets; });
    widgets = true;  // the window made the application meanwhile
    view->create(ProgressLabels{}, nullptr);
    view->showWindow();
    ASSERT_TRUE(view->exists());
    const auto dialogs = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<CScanProgressDlg*>(w) && w->isVisible();
        return n;
    };
    EXPECT_EQ(dialogs(), 1);
    view->destroy();
    EXPECT_FALSE(view->exists());
    EXPECT_EQ(dialogs(), 0);

    G().switches.progressCancelAtPump = 3;
    std::unique_ptr<IScanProgressView> scripted = MakeProgressView(G().switches);
    scripted->create(ProgressLabels{}, nullptr);
    scripted->showWindow();
    EXPECT_TRUE(scripted->exists());
    EXPECT_EQ(dialogs(), 0) << "a scripted run presses Cancel itself and shows nothing";
    scripted->destroy();
}

}  // namespace
}  // namespace k470::ds
