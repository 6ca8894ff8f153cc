#pragma once
// The engine's view of the data source: IScanHost over a session and its main window, and
// the progress window a host gets (the Qt dialog under a widget application, else the recording view).

#include <functional>
#include <memory>

#include "platform/power/qt/LoginInhibitor.h"
#include "twain_source/engine/CProgressHolder.h"
#include "twain_source/engine/ScanHost.h"
#include "twain_source/engine/ScannerDevice.h"

namespace k470::ds {
struct DsGlobals;
struct ModuleSwitches;
}  // namespace k470::ds

namespace k470::ds {

class DsScanHost final : public IScanHost {
public:
    explicit DsScanHost(DsGlobals& session) : session_(session) {}
    bool uiHidden() const override;
    bool previewScan() const override;
    int taskCounter() const override;
    void setTaskCounter(int value) override;
    int outputWidth() const override;
    bool driverErrorShown() const override;
    void setDriverErrorShown(bool shown) override;
    int memXferLineCounter() const override { return memXferLineCounter_; }
    std::string hostProductName() const override;
    int frameCount() const override;
    bool isFilmMode() const override;
    bool isSimpleMode() const override;
    bool previewPresent() const override;
    float previewZoom() const override;
    std::string profileFolder() const override;
    void removeAllFrames() override;
    void setMultiTask(bool on) override;
    bool batchDialogVisible() const override;
    void enableBatchDialog() override;
    void applyControls(const std::vector<ControlChange>& changes) override;
    void invalidateCurrentFilmFrame() override;
    void pumpMessages() override;
    // Holds the login manager's sleep and shutdown lock while the scan runs (logged once when there
    // is none to hold).
    void scanRunning(bool on) override;

    // The memory transfer's line counter, for the line dropping of sharpened strips.
    void setMemXferLineCounter(int value) { memXferLineCounter_ = value; }

private:
    DsGlobals& session_;
    int memXferLineCounter_ = 0;
    platform::LoginInhibitor inhibitor_;
    bool noInhibitorLogged_ = false;
};

// How the scans of this process make their progress window. The window layer installs its maker
// (the Qt dialog under a widget application) before the module's first call; until then, and in a
// process without the window layer, scans get the recording view.
using ProgressViewMaker = std::function<std::unique_ptr<IScanProgressView>(const ModuleSwitches&)>;
void SetProgressViewMaker(ProgressViewMaker maker);

// The progress view of a host without windows: it records. A scripted run
// (K470_PROGRESS_CANCEL_AT_PUMP=N, read with the module's switches) has Cancel pressed at the Nth
// message pump of a scan.
std::unique_ptr<IScanProgressView> MakeRecordingProgressView(int cancelAtPump);

// A session's part of a scanner device: its engine state and lock slot, a DsScanHost over it and
// the installed progress view maker with its switches.
DeviceSession MakeDeviceSession(DsGlobals& session);

}  // namespace k470::ds
