#pragma once
// The data source's one connection to the scanner: constructing it loads the driver adapter library,
// binds its exports, finds and initialises the scanner, takes the one-user lock and opens the scanner.
// Destroying it terminates the driver and frees the library.
//
// The library is the one the session names (K470_TB01LLD; a bare file name is looked for beside the
// data source), else libTB01LLD.so in the data source's own folder. Construction failures throw DeviceError; they never
// reach the user (the proxy keeps no device).

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lock/NamedLock.h"
#include "platform/module/Module.h"
#include "twain_source/engine/DriverExports.h"
#include "twain_source/engine/EngineState.h"
#include "twain_source/engine/ScanParams.h"

namespace k470::ds {

class IScanHost;
class IScanProgressView;
class ScanEngine;
struct EngineState;

// What the device takes from the data source's session: the engine's state, the slot of the one-user
// lock (module-wide, it outlives the device), the engine's view of the data source and the maker of
// the progress window.
struct DeviceSession {
    EngineState* engineState = nullptr;
    std::unique_ptr<platform::NamedLock>* scannerLock = nullptr;
    std::unique_ptr<IScanHost> scanHost;
    std::function<std::unique_ptr<IScanProgressView>()> makeProgressView;
    // The driver adapter's library as the module's switches name it; empty for the default.
    std::string driverLibrary;
};

struct DeviceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CScannerDevice {
public:
    explicit CScannerDevice(DeviceSession session);
    virtual ~CScannerDevice();
    CScannerDevice(const CScannerDevice&) = delete;
    CScannerDevice& operator=(const CScannerDevice&) = delete;

    int32_t BindDriver();
    virtual int32_t SetParams(const ScanParams* params);
    virtual int32_t GetParams(ScanParams* params);
    virtual int32_t CheckStarted(int32_t) { return 0; }
    int32_t SetLineWidth(int32_t) { return 1; }

    // The scan itself (start, warm-up, reading, end) belongs to the scan engine the device owns.
    virtual int32_t StartScan(int32_t* startedWidth, int32_t* width, int32_t* lines);
    virtual int32_t ReadLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete);
    virtual int32_t ReadImageLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete, int32_t);
    virtual int32_t EndScan();
    virtual int32_t WarmUp(int32_t* firstTask);

    // The one-user lock: taken with InitializeScanner; 0 when the scanner is open and the lock held.
    int32_t TakeLockAndOpen();
    void ReleaseLock();

    // The driver library's file for the library the session names (empty: the default).
    static std::string DriverLibraryPath(const std::string& chosen);

    ScanEngine& Engine() { return *m_engine; }
    // The engine's view of the data source.
    IScanHost& ScanHost() { return *m_scanHost; }

    DriverEntryPoints m_drv;
    std::unique_ptr<platform::Module> m_hModule;
    ScanParams m_params;
    int32_t m_nLinesRead = 0;
    int32_t m_nTotalLines = 0;
    uint8_t m_driverStatus = 0;
    // The shared scan buffers: the block buffer and the three rotating line buffers.
    ScanBuffer m_blockBuffer, m_lineBuffers[3];

private:
    void FreeLibrary();

    bool m_bScannerOpen = false;  // this device's driver has opened the scanner
    EngineState& m_engineState;
    std::unique_ptr<platform::NamedLock>& m_scannerLock;
    std::unique_ptr<IScanHost> m_scanHost;
    // Made once the scanner is open; it goes before the library it calls into.
    std::unique_ptr<ScanEngine> m_engine;
};

}  // namespace k470::ds
