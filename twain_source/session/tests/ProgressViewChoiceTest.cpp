// Which progress window the module session makes: the Qt dialog in any widget application (tests run
// on the offscreen platform, and still get the dialog a user would), the recording view only for a
// scripted run that presses Cancel.

#include <gtest/gtest.h>

#include <memory>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/CProgressHolder.h"
#include "twain_source/engine/qt/CScanProgressDlg.h"
#include "twain_source/session/ModuleSession.h"
#include "twain_source/session/DsScanHost.h"

namespace k470::ds {
namespace {

class ProgressViewChoice : public ::testing::Test {
protected:
    void SetUp() override { ResetGlobals(); }
    void TearDown() override { ResetGlobals(); }
    k470::test::TempRoot root;
};

TEST_F(ProgressViewChoice, AWidgetApplicationGetsTheDialogAScriptedRunTheRecordingView) {
    std::unique_ptr<IScanProgressView> plain = MakeProgressView(G().switches);
    EXPECT_NE(dynamic_cast<QtScanProgressView*>(plain.get()), nullptr);

    G().switches.progressCancelAtPump = 3;
    std::unique_ptr<IScanProgressView> scripted = MakeProgressView(G().switches);
    EXPECT_NE(dynamic_cast<RecordingProgressView*>(scripted.get()), nullptr);
}

}  // namespace
}  // namespace k470::ds
