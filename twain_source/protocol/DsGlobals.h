#pragma once
// The module-wide values of the data source, gathered in one session object with the design's names,
// so the cross-part flag contract is in one place and every test can start from a fresh module.
// Everything here lives from the module's loading to its unloading; opening and closing the source
// never resets it.
//
// The window code's names for values that already live here under the protocol's names:
//   BusyFlag               = engineState.busy
//   UiHiddenFlag           = g_bUiHidden
//   HostCompatibilityFlag  = g_bBasicDepthHost
//   TransferCounter        = g_nTaskCounter
//   MultiTaskFlag          = g_bMultiTask
//   FrameCountMirror       = g_nFrameCount
//   DriverErrorBoxFlag     = g_bDriverErrorShown
//   TaskScanSettings       = g_TaskScan (one record per task, eight)
//   TaskAdjustTable        = g_TaskAdjust
// The window's own values (PreviewLineWidth, PreviewZoomValue, ScanFromDialogFlag,
// SharedUiFont) keep their design names. The module's one instance lives in session/ModuleSession.h;
// the protocol's classes and the windows take this object by reference.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/lock/NamedLock.h"
#include "platform/sti/StillImage.h"
#include "twain_source/engine/EngineState.h"
#include "twain_source/engine/ScannerDevice.h"
#include "twain_source/engine/TaskScanSettings.h"
#include "twain_source/protocol/CapabilityStore.h"
#include "twain_source/protocol/ModuleSwitches.h"
#include "twain_source/ui/TaskAdjustTable.h"
#include "twain_source/ui/UiFontSpec.h"

namespace k470::image {
class CLookupTable;
}

namespace k470::ds {

class CDsAssistor;
class CScannerBase;
class IDsWindow;

struct DsGlobals {
    // The assistor every handler works on.
    CDsAssistor* g_pAssistor = nullptr;
    // The main window while one exists (set when the user-interface object keeps it).
    IDsWindow* m_pMainWnd = nullptr;

    // Protocol flags.
    int32_t g_bUiHidden = 0;
    int32_t g_bBasicDepthHost = 0;
    int32_t g_bSetupMemStepsTask = 0;
    int32_t g_bWindowsMajor4 = 0;
    char g_szHostExeName[34] = {};
    char g_szHostProductName[34] = {};
    int32_t g_nPendingXfers = 0;
    int32_t g_bReloadPendingCount = 1;
    int32_t g_bXferEnded = 0;
    int32_t g_bKeepOpen = 1;

    // The scan engine's driver-error flag and the sharpening of the current task.
    int32_t g_bDriverErrorShown = 0;
    int32_t g_nSharpenSetting = 0;

    // The preview's module-wide multi-task flag and frame count.
    int32_t g_bMultiTask = 0;
    int32_t g_nFrameCount = 0;
    // The preview view's zoom factor (the end of a scan enables the hand tool above 1).
    float PreviewZoomValue = 1.0f;

    // The task counter and the current task's values.
    int32_t g_nTaskCounter = 0;
    int32_t g_nRequestedXRes = 0;
    int32_t g_nRequestedYRes = 0;
    int32_t g_nInfoWidth = 0;
    int32_t g_nInfoLength = 0;
    int32_t g_nMirrorCode = 0;
    int32_t g_nQuarterTurns = 0;
    int32_t g_bInfoDone = 0;
    int32_t g_bPreviewScan = 0;
    int32_t g_nLinesDone = 0;
    void* g_hNativeDib = nullptr;

    // Per-task values, written when the window hands over its scan jobs.
    std::array<TaskScanSettings, kTaskScanSlots> g_TaskScan{};
    TaskAdjustTable g_TaskAdjust;

    // The scan engine's state: its flags, pipeline, buffers, colour matching and the two jobs the
    // data source keeps from the window's hand-over, here under their module-wide names.
    EngineState engineState;
    CScanJob& g_ScanTableJob = *engineState.scanTables;
    CScanJob& g_CurveTableJob = *engineState.curveTables;

    // The strip buffer the assistor allocates (0x300000 bytes).
    uint8_t* g_pStripBuffer = nullptr;

    // The memory transfer under way (from its first MSG_GET to its last piece).
    std::shared_ptr<struct MemXferSession> memXfer;

    // Capability values: module storage, kept across close and open.
    CapabilityStore caps;

    // The one-user scanner lock, taken when the scanner is opened, released at MSG_CLOSEDS.
    std::unique_ptr<platform::NamedLock> m_scannerLock;

    // Where the host comes from; tests set these instead of the process's own values.
    std::string hostExeOverride;
    int windowsMajorVersion = 5;
    // Tests: build the scanner object without the driver library.
    std::function<std::unique_ptr<CScannerBase>()> scannerFactoryOverride;
    // The session's part of a scanner device (engine state, lock slot, the engine's view of the
    // session, the progress window), installed by the module when it makes the session.
    std::function<DeviceSession()> makeDeviceSession;
    // The window's values.
    // The pixel width of the running preview: the preview writes it, the engine's line reader reads it.
    int32_t PreviewLineWidth = 0;
    // 1 when the scan was started from the window's scan command or a one-touch task.
    int32_t ScanFromDialogFlag = 0;
    // The font every dialog gives its controls when it opens (13 pixels, normal weight, a sans face;
    // the installed DejaVu stands in for the original's face).
    UiFontSpec SharedUiFont;

    // The main window's constructor, installed by the module's entry or by a test; without one the
    // window cannot be made. It answers null when the host hides the window and none can be made
    // (no screen): the source then works without a window.
    std::function<std::unique_ptr<IDsWindow>()> makeMainWindow;
    // The environment's switches, filled when the module's session is made.
    ModuleSwitches switches;
};

// The name of the one-user lock shared by every data source of the scanner.
inline constexpr const char* kScannerLockName = platform::kScannerLockName;

}  // namespace k470::ds
