#include "twain_source/engine/ScannerDevice.h"

#include <cstdlib>
#include <new>

#include "platform/lock/NamedLock.h"
#include "platform/sti/StillImage.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/engine/CProgressHolder.h"
#include "twain_source/engine/ScanEngine.h"
#include "twain_source/engine/ScanHost.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {

namespace {

// How long an enable waits for the scanner's lock. The button monitor takes it for each look at the
// buttons (opening the scanner, reading, closing), which on a loaded machine lasts far longer than a
// tenth of a second; a program that really holds the scanner keeps it much longer than this wait.
constexpr uint32_t kLockWaitMs = 2000;
constexpr const char* kDeviceName = "Marzen Tollerberg";
constexpr const char* kDefaultDriverFile = "libTB01LLD.so";

void ownAddress() {}

}  // namespace

std::string CScannerDevice::DriverLibraryPath(const std::string& chosen) {
    const std::filesystem::path folder = platform::moduleFolderOf(reinterpret_cast<const void*>(&ownAddress));
    if (!chosen.empty()) {
        const std::filesystem::path p(chosen);
        return (p.has_parent_path() ? p : folder / p).string();
    }
    return (folder / kDefaultDriverFile).string();
}

CScannerDevice::CScannerDevice(DeviceSession session)
    : m_engineState(*session.engineState), m_scannerLock(*session.scannerLock),
      m_scanHost(std::move(session.scanHost)) {
    try {
        m_blockBuffer.resize(kBlockBufferSize);
        for (auto& b : m_lineBuffers) b.resize(kLineBufferSize);
    } catch (const std::bad_alloc&) {
        // A scan checks the buffers before it touches them; the device itself can still be opened.
        platform::messageBox(LoadDsString(IDS_SCAN_ERROR), LoadDsString(IDS_MEMORY_NOT_ENOUGH));
    }

    const std::string path = DriverLibraryPath(session.driverLibrary);
    std::string error;
    m_hModule = platform::Module::load(path, error);
    if (!m_hModule) throw DeviceError("Can't Load Library <" + path + ">: " + error);
    BindDriver();

    if (!m_drv.FindScannerEx || m_drv.FindScannerEx(kDeviceName) != 1) {
        FreeLibrary();
        throw DeviceError("Can't find scanner");
    }
    if (!m_drv.InitializeDriver || m_drv.InitializeDriver() != 1) {
        FreeLibrary();
        throw DeviceError("Can't Initialize driver");
    }
    if (TakeLockAndOpen() != 0) {
        if (m_drv.TerminateDriver) m_drv.TerminateDriver();
        FreeLibrary();
        throw DeviceError("Can't Initialize scanner");
    }
    m_engine = std::make_unique<ScanEngine>(ScanDeviceView{&m_drv, &m_params, &m_nLinesRead, &m_nTotalLines,
                                                           &m_driverStatus, &m_blockBuffer, m_lineBuffers},
                                            m_engineState, *m_scanHost, session.makeProgressView());
}

CScannerDevice::~CScannerDevice() {
    m_engine.reset();
    if (m_hModule && m_drv.TerminateDriver) m_drv.TerminateDriver();
    FreeLibrary();
}

void CScannerDevice::FreeLibrary() {
    m_engine.reset();
    m_drv = DriverEntryPoints{};
    m_hModule.reset();
}

int32_t CScannerDevice::BindDriver() {
    platform::Module& m = *m_hModule;
    m_drv.DoCalibration = m.bind<PFN_DoCalibration>("DoCalibration");
    m_drv.GetADFMode = m.bind<PFN_GetADFMode>("GetADFMode");
    m_drv.GetDataStatus = m.bind<PFN_GetDataStatus>("GetDataStatus");
    m_drv.GetScannerStatus = m.bind<PFN_GetScannerStatus>("GetScannerStatus");
    m_drv.GetTPUMode = m.bind<PFN_GetTPUMode>("GetTPUMode");
    m_drv.ReadScan = m.bind<PFN_ReadScan>("ReadScan");
    m_drv.SetFirstGamma = m.bind<PFN_SetFirstGamma>("SetFirstGamma");
    m_drv.SetMaskingTable = m.bind<PFN_SetMaskingTable>("SetMaskingTable");
    m_drv.SetScanParameter = m.bind<PFN_SetScanParameter>("SetScanParameter");
    m_drv.SetSecondGamma = m.bind<PFN_SetSecondGamma>("SetSecondGamma");
    m_drv.SetTPUMode = m.bind<PFN_SetTPUMode>("SetTPUMode");
    m_drv.StartScan = m.bind<PFN_StartScan>("StartScan");
    m_drv.StopScan = m.bind<PFN_StopScan>("StopScan");
    m_drv.FindScannerEx = m.bind<PFN_FindScannerEx>("FindScannerEx");
    m_drv.InitializeDriver = m.bind<PFN_InitializeDriver>("InitializeDriver");
    m_drv.TerminateDriver = m.bind<PFN_TerminateDriver>("TerminateDriver");
    m_drv.InitializeScanner = m.bind<PFN_InitializeScanner>("InitializeScanner");
    m_drv.GetCalibrationStatus = m.bind<PFN_GetCalibrationStatus>("GetCalibrationStatus");
    m_drv.SetAGData = m.bind<PFN_SetAGData>("SetAGData");
    return 1;
}

int32_t CScannerDevice::TakeLockAndOpen() {
    auto& lock = m_scannerLock;
    if (!lock) lock = std::make_unique<platform::NamedLock>(platform::kScannerLockName);
    if (lock->held() && m_bScannerOpen) return 0;  // still open since the last enable
    // Held without an open scanner: the lock was taken for a device since rebuilt, and the freshly
    // loaded driver has still to open the scanner.
    if (!lock->held() && !lock->tryLock(kLockWaitMs)) {
        // Only a lock another program holds means the scanner is in use; a lock that could not be made
        // at all is a different fault, and the user is told which.
        if (lock->heldElsewhere())
            platform::messageBox(LoadDsString(IDS_SCANNER_IN_USE), "Vel_K470.ds");
        else
            platform::messageBox(
                "Can't open data source: the scanner's lock could not be made (" + lock->lastError() + ").",
                "Vel_K470.ds");
        return 1;
    }
    const int result = m_drv.InitializeScanner ? (m_drv.InitializeScanner() & 0xFF) : 1;
    // No lock without an open scanner: another application may well manage to open it.
    if (result != 0) lock->unlock();
    m_bScannerOpen = result == 0;
    return result;
}

void CScannerDevice::ReleaseLock() {
    if (m_scannerLock) m_scannerLock->unlock();
}

int32_t CScannerDevice::SetParams(const ScanParams* params) {
    m_params = *params;
    return 0;
}

int32_t CScannerDevice::GetParams(ScanParams* params) {
    *params = m_params;
    return 0;
}

}  // namespace k470::ds
