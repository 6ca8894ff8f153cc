/*
 * Answers the scan engine's questions from the session's fields and its main window, and carries
 * the engine's requests back to them. The window pointer is read afresh at each call because a
 * scan may run without one: then queries give 0 or false, requests do nothing, and the profile
 * folder falls back to the module's own. MakeDeviceSession joins such a host with the session's
 * lock, engine state and progress view for one device.
 */
#include "twain_source/session/DsScanHost.h"

#include <algorithm>
#include <cstdlib>

#include "platform/module/Module.h"
#include "platform/ui/qt/EventPump.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/protocol/DsGlobals.h"
#include "twain_source/ui/IDsWindow.h"

namespace k470::ds {
namespace {

// Exists for its address, which lies inside this module and lets profileFolder find the module's
// folder instead of the host program's.
void ownAddress() {}

}  // namespace

bool DsScanHost::uiHidden() const { return session_.g_bUiHidden != 0; }
float DsScanHost::previewZoom() const { return session_.PreviewZoomValue; }
bool DsScanHost::previewScan() const { return session_.g_ScanTableJob.IsPreview(); }
int DsScanHost::taskCounter() const { return session_.g_nTaskCounter; }
void DsScanHost::setTaskCounter(int value) { session_.g_nTaskCounter = value; }
int DsScanHost::outputWidth() const { return session_.g_nInfoWidth; }
bool DsScanHost::driverErrorShown() const { return session_.g_bDriverErrorShown != 0; }
void DsScanHost::setDriverErrorShown(bool shown) { session_.g_bDriverErrorShown = shown ? 1 : 0; }
std::string DsScanHost::hostProductName() const { return session_.g_szHostProductName; }

int DsScanHost::frameCount() const {
    IDsWindow* w = session_.m_pMainWnd;
    return w ? w->GetPrescanView().GetFrameCount() : 0;
}

bool DsScanHost::isFilmMode() const {
    IDsWindow* w = session_.m_pMainWnd;
    return w && w->IsFilmMode();
}

// The window's colour style chooses the profiles; without a window (or one without styles) the
// scan gets the vivid ones, the window's starting style.
std::string DsScanHost::profileFolder() const {
    if (IDsWindow* w = session_.m_pMainWnd) {
        std::string folder = w->GetProfileFolder();
        if (!folder.empty()) return folder;
    }
    // The slash at the end lets a file name be appended directly: a module in /opt/scan gives
    // /opt/scan/ColorICM/. A folder from the window is returned as it is, with no slash added.
    return (platform::moduleFolderOf(reinterpret_cast<const void*>(&ownAddress)) / "ColorICM").string() + "/";
}

bool DsScanHost::isSimpleMode() const {
    IDsWindow* w = session_.m_pMainWnd;
    return w && w->IsSimpleMode();
}

bool DsScanHost::previewPresent() const {
    IDsWindow* w = session_.m_pMainWnd;
    return w && w->HasPreviewImage();
}

bool DsScanHost::batchDialogVisible() const {
    IDsWindow* w = session_.m_pMainWnd;
    return w && w->IsBatchDialogVisible();
}

void DsScanHost::enableBatchDialog() {
    if (IDsWindow* w = session_.m_pMainWnd) w->EnableBatchDialog();
}

void DsScanHost::applyControls(const std::vector<ControlChange>& changes) {
    if (IDsWindow* w = session_.m_pMainWnd) w->ApplyControls(changes);
}

void DsScanHost::invalidateCurrentFilmFrame() {
    if (IDsWindow* w = session_.m_pMainWnd) w->InvalidateCurrentFilmFrame();
}

void DsScanHost::removeAllFrames() {
    if (IDsWindow* w = session_.m_pMainWnd) w->GetPrescanView().RemoveAllFrames();
}

void DsScanHost::setMultiTask(bool on) {
    if (IDsWindow* w = session_.m_pMainWnd) w->GetPrescanView().SetMultiTask(on ? 1 : 0);
}

void DsScanHost::scanRunning(bool on) {
    if (!on) {
        inhibitor_.Release();
        return;
    }
    std::string why;
    // Hold stands first in the condition, so the lock is tried at each scan start and the flag
    // silences only the repeated log line. A failure does not stop the scan. The flag belongs to
    // this object, so another device session logs again.
    if (!inhibitor_.Hold(session_.g_szHostProductName[0] ? "Velkaro_K470 in " + hostProductName() : "Velkaro_K470",
                         "A scan is running", &why) &&
        !noInhibitorLogged_) {
        DsLog("nothing keeps the system awake during scans (" + why + "); its own power settings apply");
        noInhibitorLogged_ = true;
    }
}

void DsScanHost::pumpMessages() { platform::PumpEventsNow(); }

namespace {

// Set once by the window layer; read by every scan of the process after it.
ProgressViewMaker& installedMaker() {
    // Allocated and never deleted, so it stays usable whatever order static objects are destroyed
    // in at exit.
    static ProgressViewMaker* maker = new ProgressViewMaker;
    return *maker;
}

}  // namespace

void SetProgressViewMaker(ProgressViewMaker maker) { installedMaker() = std::move(maker); }

std::unique_ptr<IScanProgressView> MakeRecordingProgressView(int cancelAtPump) {
    auto view = std::make_unique<RecordingProgressView>();
    if (cancelAtPump > 0) {
        // The count starts at 0 for each view, and a pump counts only while Cancel is visible and
        // enabled, because ++seen comes last in the condition. With 3 and a button enabled after
        // two pumps, Cancel is pressed at the fifth pump. Zero or a negative number installs no
        // hook.
        view->onPump = [cancelAtPump, seen = 0](RecordingProgressView& v) mutable {
            if (v.state().cancelVisible && v.state().cancelEnabled && ++seen == cancelAtPump) v.pressCancel();
        };
    }
    return view;
}

// The result keeps pointers and references into g, so g must outlive it; replacing the session
// while a device still uses it would leave them dangling.
DeviceSession MakeDeviceSession(DsGlobals& g) {
    DeviceSession session;
    session.engineState = &g.engineState;
    session.scannerLock = &g.m_scannerLock;
    session.scanHost = std::make_unique<DsScanHost>(g);
    // The maker is looked up when a view is wanted, so one installed after this device session was
    // made still counts. An empty maker means the recording view.
    session.makeProgressView = [&g] {
        const ProgressViewMaker& maker = installedMaker();
        return maker ? maker(g.switches) : MakeRecordingProgressView(g.switches.progressCancelAtPump);
    };
    session.driverLibrary = g.switches.driverLibrary;
    return session;
}

}  // namespace k470::ds
