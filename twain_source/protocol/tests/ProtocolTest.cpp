// The data source at its entry point, with a recording source manager, the fake driver adapter and a
// fake still-image service. The window is the main scan window the module makes (offscreen).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageFileCodec.h"
#include "platform/lock/NamedLock.h"
#include "platform/sti/StillImage.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/twain/DsmLink.h"
#include "platform/twain/TwMem.h"
#include "twain_source/adjust/qt/AdjustImageView.h"
#include "twain_source/protocol/DS.h"
#include "twain_source/protocol/DsAssistor.h"
#include "twain_source/protocol/Facades.h"
#include "twain_source/protocol/ScannerBase.h"
#include "twain_source/session/DsMainWindow.h"
#include "twain_source/session/ModuleSession.h"
#include "twain_source/testsupport/StubDsWindow.h"
#include "twain_source/ui/SettingsFilesController.h"
#include "twain_source/ui/qt/CMainScanDlg.h"

namespace k470::ds {
namespace {

namespace tw = platform::twain;

// One message the source sent through the source manager, with the Ids of its sender and its
// receiver.
struct Notice {
    TW_UINT32 origin, dest;
    TW_UINT16 msg;
};
// Shared between `recordingDsm`, a plain function with no object of its own, and the tests. SetUp
// empties it, so counts start at zero in each test.
std::vector<Notice> g_notices;

TW_UINT16 recordingDsm(pTW_IDENTITY o, pTW_IDENTITY d, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF) {
    // DAT_NULL is how a source notifies its host, for example that a transfer is ready or that it
    // wants to be closed. Other triplets are answered with success but not recorded. A missing
    // identity is noted as Id 0.
    if (dat == DAT_NULL) g_notices.push_back({o ? o->Id : 0, d ? d->Id : 0, msg});
    return TWRC_SUCCESS;
}

// A scanner that counts what the facade asks of it.
struct CountingScanner final : CScannerBase {
    // The counter lives in the test, because the factory hands the scanner over and the test keeps
    // no pointer to it.
    int* endScans;
    explicit CountingScanner(int* e) : endScans(e) {}
    int32_t CheckStarted(int32_t) override { return 0; }
    int32_t SetParams(ScanParams*) override { return 0; }
    int32_t GetParams(ScanParams*) override { return 0; }
    int32_t WarmUp(int32_t*) override { return 1; }
    int32_t Reserved(int32_t) override { return 0; }
    // Throws on purpose, so that a test can see the facade turn an exception into a return code.
    int32_t StartScan(int32_t*, int32_t*, int32_t*) override { throw std::runtime_error("driver gone"); }
    int32_t ReadImageLines(uint8_t*, int32_t, int32_t*, int32_t*) override { return 0; }
    int32_t ReadStrip(uint8_t*, int32_t, int32_t*, int32_t*) override { return 0; }
    // Counts the call, then returns 0 whatever the count is.
    int32_t EndScan() override { return ++*endScans, 0; }
    int32_t SetLineWidth(int32_t) override { return 1; }
    bool HasDevice() const override { return true; }
    int32_t Reopen() override { return 0; }
    void ReleaseLock() override {}
};

// Opens nothing by itself, unlike the capability fixture: several tests need the source before its
// open, or set overrides that must be in place first.
class Protocol : public ::testing::Test {
protected:
    // Declared first, so the temporary folders are made before the other members and removed after
    // them.
    test::TempRoot root;
    // The test keeps its own share of the fake, so it can make it fail or read its record while
    // the module uses it.
    std::shared_ptr<platform::FakeStillImage> sti = std::make_shared<platform::FakeStillImage>();
    std::shared_ptr<platform::IStillImage> oldSti;
    TW_IDENTITY app{};
    TW_IDENTITY own{};

    void SetUp() override {
        // The environment is settled before the module is reset and its window installed. The
        // failure and script variables are cleared as well, because a test that stops at a failed
        // ASSERT may have left one set.
        const auto fake = test::pristineModelDir() / "libTB01LLD_fake.so";
        ::setenv("K470_TB01LLD", fake.c_str(), 1);
        ::unsetenv("K470_FAKE_LLD_FAIL");
        ::unsetenv("K470_UI_SCRIPT");
        // The call returns the service it replaces, which TearDown puts back.
        oldSti = platform::setStillImage(sti);
        tw::DsmLink::setOverride(recordingDsm);
        g_notices.clear();
        ResetModule();
        InstallMainWindow(G());
        app.Id = 7;
        app.ProtocolMajor = 2;
        app.ProtocolMinor = 4;
        tw::copyStr(app.ProductName, "test host");
        own.Id = 9;
        tw::copyStr(own.ProductName, "Velkaro_K470");
    }
    void TearDown() override {
        // The module is reset while the recorder and the fake service are still installed, so
        // whatever it gives back on the way out reaches the fakes.
        ResetModule();
        tw::DsmLink::setOverride(nullptr);
        platform::setStillImage(oldSti);
        ::unsetenv("K470_TB01LLD");
    }

    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, TW_IDENTITY* origin = nullptr) {
        TW_IDENTITY copy = origin ? *origin : app;  // a fresh copy, as a source manager passes it
        return TheApp().DsEntry(&copy, dg, dat, msg, data);
    }
    TW_UINT16 status(TW_IDENTITY* origin = nullptr) {
        TW_STATUS s{};
        // Reading the condition clears it, so a second call reports success until something else
        // fails.
        EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_GET, &s, origin), TWRC_SUCCESS);
        return s.ConditionCode;
    }
    CDsAssistor& assistor() { return *G().g_pAssistor; }
    void open() {
        TW_IDENTITY id = own;
        ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_SUCCESS);
    }
    // Returns the code instead of asserting, since many tests expect the enable to fail. A hidden
    // enable goes straight on to announce a transfer (600); a shown one waits for the user (500).
    TW_UINT16 enable(bool show) {
        TW_USERINTERFACE ui{};
        ui.ShowUI = show;
        return call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    // Null while there is no window, and also when a test has installed the `StubDsWindow`, which
    // is another class.
    CMainScanDlg* window() { return dynamic_cast<CMainScanDlg*>(G().m_pMainWnd); }
    // The window's script, one step per idle tick as the host's events give them.
    void press(const std::string& script) {
        window()->SetScript(script);
        // Each call without an event counts as one idle tick and runs one step, so
        // "advanced,batch" takes two. Too few ticks would leave steps waiting for a later event.
        for (size_t i = 0; i < SplitScriptSteps(script).size(); ++i) window()->PreTranslate(nullptr);
    }
};

TEST_F(Protocol, IdentityBeforeOpenAnsweredToAnyCallerInEitherGroup) {
    // The source has not been opened and the caller is not the host it knows, yet identity must
    // still be answered, as a source manager asks for it when listing sources. The dispatcher
    // looks only at the DAT, so both groups reach the same handler.
    for (TW_UINT32 dg : {DG_CONTROL, DG_IMAGE}) {
        TW_IDENTITY id{};
        TW_IDENTITY stranger{};
        stranger.Id = 1234;
        ASSERT_EQ(call(dg, DAT_IDENTITY, MSG_GET, &id, &stranger), TWRC_SUCCESS);
        EXPECT_EQ(id.Version.MajorNum, 1);
        EXPECT_EQ(id.Version.MinorNum, 601);
        EXPECT_STREQ(id.Version.Info, "1.0.0.1");
        EXPECT_EQ(id.ProtocolMajor, 1);
        EXPECT_EQ(id.ProtocolMinor, 8);
        const TW_UINT32 groups = id.SupportedGroups;  // packed field: no reference to it
        // 3 is DG_CONTROL (1) plus DG_IMAGE (2).
        EXPECT_EQ(groups, 3u);
        EXPECT_STREQ(id.Manufacturer, "Marzen Group");
        EXPECT_STREQ(id.ProductName, "Velkaro_K470");
    }
}

TEST_F(Protocol, RefusalsSetTheirConditionAndLeaveTheStateAlone) {
    open();
    TW_UINT32 group = 0;
    TW_PENDINGXFERS px{};
    TW_IDENTITY id = own;
    // Each row forces a state, sends one triplet and names the condition it must leave. States are
    // the TWAIN state times 100, so 400 is state 4. `px` also stands in as the buffer for image
    // information, although it is a different structure: that handler checks the state before it
    // looks at the data, so it never writes there.
    struct Case {
        const char* what;
        TW_UINT16 state;
        TW_UINT16 dat, msg;
        TW_MEMREF data;
        TW_UINT16 cc;
    } cases[] = {
        {"second open", 400, DAT_IDENTITY, MSG_OPENDS, &id, TWCC_SEQERROR},
        {"identity message it does not know", 400, DAT_IDENTITY, MSG_GETFIRST, &id, TWCC_BADPROTOCOL},
        {"transfer group in state 7", 700, DAT_XFERGROUP, MSG_GET, &group, TWCC_SEQERROR},
        {"transfer group in state 3", 300, DAT_XFERGROUP, MSG_GET, &group, TWCC_SEQERROR},
        {"disable in state 4", 400, DAT_USERINTERFACE, MSG_DISABLEDS, nullptr, TWCC_SEQERROR},
        {"pending reset in state 5", 500, DAT_PENDINGXFERS, MSG_RESET, &px, TWCC_SEQERROR},
        {"end of transfer in state 4", 400, DAT_PENDINGXFERS, MSG_ENDXFER, &px, TWCC_SEQERROR},
        {"status with another message", 400, DAT_STATUS, MSG_SET, nullptr, TWCC_BADPROTOCOL},
        {"image information in state 4", 400, DAT_IMAGEINFO, MSG_GET, &px, TWCC_SEQERROR},
        {"layout message it does not know", 400, DAT_IMAGELAYOUT, MSG_GETFIRST, &px, TWCC_BADPROTOCOL},
        {"identity without a record", 400, DAT_IDENTITY, MSG_GET, nullptr, TWCC_BADVALUE},
    };
    for (const Case& c : cases) {
        // Set directly, without the calls that normally lead there, so that a row depends on
        // nothing but its state.
        assistor().SetState(c.state);
        // Every row goes out under DG_CONTROL, even the image ones, because routing ignores the
        // group.
        EXPECT_EQ(call(DG_CONTROL, c.dat, c.msg, c.data), TWRC_FAILURE) << c.what;
        EXPECT_EQ(assistor().GetState(), c.state) << c.what;
        EXPECT_EQ(status(), c.cc) << c.what;
        EXPECT_EQ(status(), TWCC_SUCCESS) << c.what << ": status reports, then clears";
    }
}

TEST_F(Protocol, StrangersAndUnknownTypesFailWithoutTouchingTheCondition) {
    open();
    TW_IDENTITY id = own;
    // The second open serves as a marker: its condition stays pending through the calls below, and
    // the status check at the end shows that none of them replaced it.
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_FAILURE);  // leaves SEQERROR
    TW_IDENTITY other = app;
    other.Id = 99;
    TW_IDENTITY id2 = own;
    // The same message from an Id other than the host that opened the source fails before it can
    // set a condition.
    EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id2, &other), TWRC_FAILURE);
    EXPECT_EQ(call(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_FAILURE);
    // No handler is registered for this DAT, so the dispatcher returns failure without reaching
    // the assistor and its condition.
    EXPECT_EQ(call(DG_IMAGE, 0x0777, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_SEQERROR);
    // Without an origin there is nobody to check the call against, so even a status request fails.
    EXPECT_EQ(TheApp().DsEntry(nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, nullptr), TWRC_FAILURE);
}

TEST_F(Protocol, OpenKeepsTheManagersIdentitiesAndTheHostFlags) {
    // Set before the open, which takes the host's name from it. Only the file name is kept,
    // without the folders.
    G().hostExeOverride = "/opt/hosts/kodakimg.exe";
    open();
    TW_IDENTITY id{};
    call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id);
    // The Id comes from the record passed at open, so the source can later name itself in the
    // notices it sends.
    EXPECT_EQ(id.Id, own.Id);
    EXPECT_EQ(assistor().GetAppId(), app.Id);
    EXPECT_STREQ(G().g_szHostExeName, "kodakimg.exe");
    EXPECT_STREQ(G().g_szHostProductName, "test host");
    // Both flags follow from the host's name and change how tasks are counted. With the first,
    // each native transfer steps to the next task for this host; with the second, an image
    // information request in film or multi-frame mode takes its own step back.
    EXPECT_EQ(G().g_bBasicDepthHost, 1);
    EXPECT_EQ(G().g_bSetupMemStepsTask, 1);
}

// A scanner that cannot be made fails the enable, and what went wrong is said, not swallowed.
TEST_F(Protocol, AScannerThatCannotBeMadeFailsTheEnableAndSaysWhy) {
    // The factory throws during the enable, not at the open, because that is when the scanner is
    // made.
    G().scannerFactoryOverride = []() -> std::unique_ptr<CScannerBase> { throw std::runtime_error("the bus is gone"); };
    open();
    ::testing::internal::CaptureStderr();
    const TW_UINT16 rc = enable(false);
    // The capture ends before the first check, so the messages of a failed check go to the real
    // error stream.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, TWRC_FAILURE);
    EXPECT_EQ(assistor().GetState(), 400);
    // The text must name both the step that failed and the exception's own message.
    EXPECT_NE(err.find("making the scanner: the bus is gone"), std::string::npos) << err;
}

TEST_F(Protocol, HiddenEnableAnnouncesATransferAndCloseGivesEverythingBack) {
    open();
    ASSERT_EQ(enable(false), TWRC_SUCCESS);
    // With no window for the user to press Scan in, the enable passes state 5 and goes straight to
    // transfer ready.
    EXPECT_EQ(assistor().GetState(), 600);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].msg, MSG_XFERREADY);
    // The notice travels from the source to the host, using the Ids each had at open.
    EXPECT_EQ(g_notices[0].origin, own.Id);
    EXPECT_EQ(g_notices[0].dest, app.Id);
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(window()->isVisible());
    // A second enable is out of sequence, and it must not disturb the lock that the first one
    // took.
    EXPECT_EQ(enable(false), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_SEQERROR);

    // Another process cannot have the scanner while this host holds the source.
    platform::NamedLock other(kScannerLockName);
    EXPECT_FALSE(other.tryLock(0));

    TW_IDENTITY id = own;
    // Closed straight from state 6, with no transfer ended and no disable sent: the close has to
    // undo the enable by itself.
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
    EXPECT_EQ(assistor().GetState(), 300);
    EXPECT_EQ(G().m_pMainWnd, nullptr);
    EXPECT_TRUE(other.tryLock(0));
    // Given back, or the enable further down would find the scanner taken.
    other.unlock();
    // The still-image service sees exactly two switches: off when the scanner was taken, on again
    // when it was given back.
    ASSERT_EQ(sti->switches.size(), 2u);
    EXPECT_FALSE(sti->switches[0].second);
    EXPECT_TRUE(sti->switches[1].second);

    // The next application opens and enables again, taking the lock anew.
    open();
    ASSERT_EQ(enable(true), TWRC_SUCCESS);
    // A shown window waits for the user, so the state is 5 and not 6 as in the hidden case.
    EXPECT_EQ(assistor().GetState(), 500);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(other.tryLock(0));
}

TEST_F(Protocol, StillImageTroubleNeverFailsEnableOrClose) {
    // Two kinds of trouble: during the enable the device list can't be read at all, and during the
    // close it can be read but does not contain this scanner. Neither may reach the host as a
    // failure.
    sti->failList = true;
    open();
    EXPECT_EQ(enable(true), TWRC_SUCCESS);
    sti->failList = false;
    sti->devices = {"Other scanner"};
    TW_IDENTITY id = own;
    EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
    EXPECT_EQ(assistor().GetState(), 300);
}

TEST_F(Protocol, MissingScannerFailsEnableAndIsRetriedNextTime) {
    ::setenv("K470_FAKE_LLD_FAIL", "initscanner", 1);
    open();
    // The driver's initialisation fails here, after the source has opened normally, so the state
    // must fall back to 4 and not to 3.
    EXPECT_EQ(enable(true), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    ASSERT_EQ(root.messages().boxes().size(), 1u);
    EXPECT_EQ(root.messages().boxes()[0].text, "Please make sure that the scanner is connected correctly.");
    EXPECT_EQ(root.messages().boxes()[0].caption, "Velkaro");
    EXPECT_EQ(assistor().GetState(), 400);
    // Nobody keeps the lock for a scanner that is not open.
    platform::NamedLock other(kScannerLockName);
    // A lock kept after the failure would block other programs, and this host's next attempt too.
    EXPECT_TRUE(other.tryLock(0));
    other.unlock();

    ::unsetenv("K470_FAKE_LLD_FAIL");
    // Tried again without closing the source: the earlier failure must not be remembered.
    EXPECT_EQ(enable(true), TWRC_SUCCESS);
    EXPECT_EQ(assistor().GetState(), 500);
}

TEST_F(Protocol, ScannerInUseByAnotherProcessShowsWhyAndFails) {
    // Stands for the other process. The lock belongs to the object that took it, so one in the
    // same process blocks the source just as well.
    platform::NamedLock holder(kScannerLockName);
    ASSERT_TRUE(holder.tryLock(0));
    open();
    EXPECT_EQ(enable(true), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    // At least one box: the first must give the reason, and more may follow it.
    ASSERT_GE(root.messages().boxes().size(), 1u);
    EXPECT_EQ(root.messages().boxes()[0].text,
              "Can't open data source, Please make sure that no other application is using it.");
    holder.unlock();
    // Works in the same session as soon as the holder lets go.
    EXPECT_EQ(enable(true), TWRC_SUCCESS);
}

TEST_F(Protocol, EndOfTransferEndsTheScanOnceAndCountsDown) {
    int endScans = 0;
    // Set before the enable, which makes the scanner. The lambda captures the counter by
    // reference, so the test sees calls made deep in the module.
    G().scannerFactoryOverride = [&] { return std::make_unique<CountingScanner>(&endScans); };
    // The last run's preview (a blank A4 page at 50 dpi) is restored, so the frame tools work.
    image::CImageBuffer page;
    ASSERT_TRUE(page.Create(3, 8, 424, 584, 50, 50));
    std::memset(page.GetPixels(), 200, page.GetPixelBytes());
    // Written before the source is opened and enabled, so that the file is there when the window
    // looks for its last preview.
    ASSERT_EQ(image::CImageFileCodec().WriteBmp(&page, root.modelDir() / "Preview.bmp"), 0);
    open();
    ASSERT_EQ(enable(true), TWRC_SUCCESS);
    ASSERT_TRUE(window()->HasPreview());
    // Three batch frames: the first from the whole area, two more by the view's Add. Then Scan.
    press("advanced,batch");
    ASSERT_TRUE(window()->PreviewView().AddDefaultFrame());
    ASSERT_TRUE(window()->PreviewView().AddDefaultFrame());
    // Three frames make three tasks, which is where the pending counts below start.
    ASSERT_EQ(window()->GetPrescanView().GetFrameCount(), 3);
    ASSERT_EQ(window()->GetPrescanView().IsMultiTask(), 1);
    press("scan");
    // The window's Scan announces a transfer and blocks the window until the transfers are over or
    // given up.
    EXPECT_EQ(assistor().GetState(), 600);
    EXPECT_FALSE(window()->isEnabled());

    TW_PENDINGXFERS px{};
    // No image is really moved: the state is set as if a transfer had just finished, and the flag
    // is cleared to say that its scan has not been ended yet.
    assistor().SetState(700);
    G().g_bXferEnded = 0;
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &px), TWRC_SUCCESS);
    // Three tasks less the one just ended leaves two, and the state drops from 700 to 600 for the
    // next.
    EXPECT_EQ(px.Count, 2);
    EXPECT_EQ(assistor().GetState(), 600);
    // Sent in state 6, with no transfer in between, so it gives up one more pending image.
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &px), TWRC_SUCCESS);
    EXPECT_EQ(px.Count, 1);
    // Two ends of transfer but only one `EndScan`: once a scan has been ended, `g_bXferEnded`
    // keeps it from being ended again.
    EXPECT_EQ(endScans, 1);
    EXPECT_TRUE(window()->isEnabled());
    // A scanner that throws becomes a failure answer, not an escape.
    int32_t a = 0, b = 0, c = 0;
    // `StartScan` of the counting scanner throws; the facade answers 1 and nothing reaches the
    // host.
    EXPECT_EQ(G().g_pAssistor->GetFakeScanner()->StartScan(&a, &b, &c), 1);
}

TEST_F(Protocol, ProcessEventGoesToTheWindowOnceThereIsOne) {
    TW_EVENT ev{};
    ev.TWMessage = 0x55;
    // Without a window nothing can be the source's event, so the host keeps it and TWMessage stays
    // as the host left it.
    EXPECT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_NOTDSEVENT);
    EXPECT_EQ(ev.TWMessage, 0x55);
    EXPECT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, nullptr), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);

    open();
    ASSERT_EQ(enable(true), TWRC_SUCCESS);
    HostEvent key;
    key.kind = HostEvent::Key;
    key.targetWindow = window();
    // `pEvent` points at the module's own event record. A key aimed at the source's window is
    // consumed, and TWMessage is then cleared to MSG_NULL so that the host sees no request in it.
    ev.pEvent = &key;
    EXPECT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_DSEVENT);
    EXPECT_EQ(ev.TWMessage, MSG_NULL);

    // With any other DAT the buffer is not an event: refused, and nothing in it is read as a pointer.
    for (const TW_UINT16 dat : {DAT_STATUS, DAT_CAPABILITY, DAT_PENDINGXFERS}) {
        unsigned char hostile[64];
        // Read as a TW_EVENT, these bytes would give a pointer to nowhere. The check after the
        // call also shows that nothing was written into them.
        std::memset(hostile, 0x41, sizeof hostile);
        EXPECT_EQ(call(DG_CONTROL, dat, MSG_PROCESSEVENT, hostile), TWRC_FAILURE) << dat;
        EXPECT_EQ(status(), TWCC_BADPROTOCOL) << dat;
        for (unsigned char b : hostile) ASSERT_EQ(b, 0x41) << dat;
    }

    // The window's Exit becomes a close request through the manager, never through TWMessage.
    window()->SetScript("exit");
    // No event means an idle tick, which is what runs the window's next script step.
    ev.pEvent = nullptr;
    ev.TWMessage = 0x55;
    EXPECT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_NOTDSEVENT);
    EXPECT_EQ(ev.TWMessage, 0x55);
    // The shown enable sends no notice of its own, so the close request is the only one.
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].msg, MSG_CLOSEDSREQ);
}

TEST_F(Protocol, DisableSavesTheSettingsAndDestroysTheWindowEvenWhenSavingFails) {
    open();
    ASSERT_EQ(enable(true), TWRC_SUCCESS);
    TW_USERINTERFACE ui{};
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(assistor().GetState(), 400);
    EXPECT_EQ(G().m_pMainWnd, nullptr);
    // The disable writes the settings file, which is the proof that saving ran before the window
    // went away.
    EXPECT_TRUE(std::filesystem::exists(root.modelDir() / "MainSettings.dat"));
    // A settings file that cannot be written (a folder in its place) does not keep the window.
    std::filesystem::remove(root.modelDir() / "MainSettings.dat");
    // A folder can't be opened for writing, so this save fails without needing any special file
    // rights.
    std::filesystem::create_directory(root.modelDir() / "MainSettings.dat");
    ASSERT_EQ(enable(true), TWRC_SUCCESS);
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(assistor().GetState(), 400);
    EXPECT_EQ(G().m_pMainWnd, nullptr);
    // A window that throws while saving is destroyed too (the stand-in can be made to throw).
    G().makeMainWindow = [] {
        // The flag is set before the window is handed over, as the module owns it from then on.
        auto w = std::make_unique<StubDsWindow>(G());
        w->throwOnSave = true;
        return std::unique_ptr<IDsWindow>(std::move(w));
    };
    ASSERT_EQ(enable(true), TWRC_SUCCESS);
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    // An exception while saving must not leave the source between states: the window is gone and
    // state 4 is reached as in a normal disable.
    EXPECT_EQ(assistor().GetState(), 400);
    EXPECT_EQ(G().m_pMainWnd, nullptr);
}

// A scan settings file carries what the adjustment page holds beyond the task words: each channel's
// levels midtone and the selected panel. Loading the file puts both back into the module's window.
TEST_F(Protocol, ScanSettingsFileCarriesTheLevelsMidtoneAndTheSelectedPanel) {
    open();
    ASSERT_EQ(enable(true), TWRC_SUCCESS);
    press("advanced");
    auto* page = window()->findChild<AdjustImageView*>();
    ASSERT_NE(page, nullptr);
    AdjustPanels& panels = page->Panels();
    page->ShowTool(AdjustPanels::kLevels);
    panels.Basic().SetGamma(1, 1.5f);
    panels.Basic().SetGamma(3, 2.5f);
    // The last argument, 77, is the threshold that `GetThreshold` must return after the load.
    panels.Basic().SetShown(0, 0, 1.0f, 77);
    panels.OnChannelChange(1);
    // Positions 0 and 2 are changed and 1 is left alone, so the checks can tell moved midtones
    // from one that kept its default of 128.
    panels.Levels().SetMidtonePos(0, 100.0);
    panels.Levels().SetMidtonePos(2, 77.0);
    const auto file = root.path() / "levels.QPR";
    // An empty string means that the save worked; otherwise it holds the reason.
    ASSERT_EQ(window()->SettingsFiles().SaveScanSettings(file, true), "");

    // The file is parsed here on its own, so a mistake that saving and loading share can't hide.
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const settings::QprParse p = settings::ParseQpr(bytes, {true, G().g_bBasicDepthHost});
    ASSERT_TRUE(p.ok()) << p.error;
    const settings::ScanSettingsRecord& r = *p.record;
    // One flag for each panel; only the third, levels, is set.
    EXPECT_EQ(std::vector<int32_t>(r.view.selected, r.view.selected + 4), (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_EQ(r.task.channel[0].midtone, 100.0f);
    EXPECT_EQ(r.task.channel[1].midtone, 128.0f);
    EXPECT_EQ(r.task.channel[2].midtone, 77.0f);

    // Everything saved is undone first: midtones back to 128, another panel, another channel.
    // Otherwise the checks after the load would pass even if it did nothing.
    panels.ResetAllPanels();
    page->ShowTool(AdjustPanels::kGeneral);
    panels.OnChannelChange(0);
    ASSERT_EQ(panels.Levels().GetMidtonePos(0), 128.0);
    ASSERT_TRUE(window()->SettingsFiles().LoadScanSettings(file, true));
    EXPECT_EQ(panels.ActiveTool(), AdjustPanels::kLevels);
    EXPECT_EQ(panels.Levels().GetMidtonePos(0), 100.0);
    EXPECT_EQ(panels.Levels().GetMidtonePos(1), 128.0);
    EXPECT_EQ(panels.Levels().GetMidtonePos(2), 77.0);
    // The gamma reached the levels panel too, and the panels show the selected channel (red).
    EXPECT_EQ(panels.Levels().GetGamma(3), 2.5f);
    // The load also has to bring back channel 1 as the selected one: its gamma is 1.5, and channel
    // 0 was chosen just before.
    EXPECT_EQ(panels.Levels().CurrentValues().gamma, 1.5f);
    EXPECT_EQ(panels.Basic().GetThreshold(), 77);
}

TEST_F(Protocol, FailedWindowIsReportedAsLowMemoryAndTheStateStays) {
    G().makeMainWindow = [] {
        auto w = std::make_unique<StubDsWindow>(G());
        // The window object is made but its creation reports failure, which is a different path
        // from a factory that throws.
        w->failCreate = true;
        return std::unique_ptr<IDsWindow>(std::move(w));
    };
    open();
    EXPECT_EQ(enable(true), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_LOWMEMORY);
    // The state is still 4, so the host may try the enable again or close the source.
    EXPECT_EQ(assistor().GetState(), 400);
}

}  // namespace
}  // namespace k470::ds
