#pragma once
// The driver adapter's one application object behind all 31 exports.

#include "driver_adapter/tb01lld/CDriverParams.h"
#include "driver_adapter/tb01lld/CDriverRequests.h"
#include "driver_adapter/tb01lld/CDriverScanner.h"

#include <cstdint>
#include <memory>

namespace k470::tb01lld {

// Sizes of the byte records the exports fill.
inline constexpr uint32_t kDataStatusRecordSize = 12;
inline constexpr uint32_t kButtonInfoRecordSize = 6;
inline constexpr uint32_t kPushButtonRecordSize = 6;
inline constexpr uint32_t kTpuModeRecordSize = 13;
inline constexpr uint32_t kScannerAbilityRecordSize = 137;

class CDriverApp {
public:
    CDriverApp();
    ~CDriverApp();
    CDriverApp(const CDriverApp&) = delete;
    CDriverApp& operator=(const CDriverApp&) = delete;

    // The library's one instance, made at first use and destroyed when the library is unloaded.
    static CDriverApp& instance();

    // Export bodies; each answers what the export returns.
    int FindScannerEx(const char* deviceName);
    int TerminateDriver();
    int InitializeScanner();
    int GetScannerAbilityEx(uint8_t* record);
    int GetTPUMode(uint8_t* record);
    int SetTPUMode(const void* record);
    int SetScanParameter(uint8_t* record);
    int GetScanParameter(uint8_t* record);
    int DoCalibration(uint8_t first, uint8_t second, uint16_t third);
    int StartScan();
    int ReadScan(uint8_t* status, uint8_t* buffer, uint32_t byteCount);
    int StopScan();
    int GetDataStatus(uint8_t* record);
    int InitialButton(uint8_t* record);
    int ReadPushButton(uint8_t* record);
    int SetSecondGamma(const uint16_t* table, uint8_t channel, uint32_t byteCount);
    int HomeCarriage();

    std::unique_ptr<CDriverScanner> scanner;
    std::unique_ptr<CTpuRequest> tpuRequest;
    std::unique_ptr<CReadRequest> readRequest;
    std::unique_ptr<CStartRequest> startRequest;
    CDriverParams params;
    uint32_t initialized = 0;

private:
    // The scanner object when it has a bound access library, else nullptr: every forwarding export
    // then answers kNoScanner instead of calling through nothing.
    CDriverScanner* usableScanner() const;
};

}  // namespace k470::tb01lld
