#pragma once
// The 19 exports of the driver adapter library that the data source binds by name, with the C
// signatures the adapter is built with (driver_adapter/tb01lld/TB01LLD.h). Results are 32-bit integers: 1 for success, except
// InitializeScanner, StartScan and ReadScan, which answer a status (low byte 0 for success).

#include <cstdint>

extern "C" {
typedef int (*PFN_FindScannerEx)(const char* deviceName);
typedef int (*PFN_InitializeDriver)();
typedef int (*PFN_TerminateDriver)();
typedef int (*PFN_InitializeScanner)();
typedef int (*PFN_GetADFMode)(void* unused);
typedef int (*PFN_GetTPUMode)(uint8_t* record13);
typedef int (*PFN_SetTPUMode)(const void* record13);
typedef int (*PFN_SetScanParameter)(uint8_t* record21);
typedef int (*PFN_SetFirstGamma)(uint32_t, uint32_t, uint32_t);
typedef int (*PFN_SetSecondGamma)(const uint16_t* table, uint8_t channel, uint32_t bytes);
typedef int (*PFN_SetMaskingTable)(uint32_t unused);
typedef int (*PFN_DoCalibration)(uint8_t, uint8_t colour, uint16_t xResolution);
typedef int (*PFN_GetDataStatus)(uint8_t* record12);
typedef int (*PFN_SetAGData)(const void* gains3);
typedef int (*PFN_StartScan)();
typedef int (*PFN_ReadScan)(uint8_t* status, uint8_t* buffer, uint32_t bytes);
typedef int (*PFN_StopScan)();
typedef int (*PFN_GetScannerStatus)(uint8_t* status);
typedef int (*PFN_GetCalibrationStatus)(uint8_t* status);
}

namespace k470::ds {

// In the device's member order.
struct DriverEntryPoints {
    PFN_GetADFMode GetADFMode = nullptr;
    PFN_GetTPUMode GetTPUMode = nullptr;
    PFN_SetTPUMode SetTPUMode = nullptr;
    PFN_SetScanParameter SetScanParameter = nullptr;
    PFN_SetFirstGamma SetFirstGamma = nullptr;
    PFN_SetSecondGamma SetSecondGamma = nullptr;
    PFN_SetMaskingTable SetMaskingTable = nullptr;
    PFN_DoCalibration DoCalibration = nullptr;
    PFN_GetDataStatus GetDataStatus = nullptr;
    PFN_SetAGData SetAGData = nullptr;
    PFN_StartScan StartScan = nullptr;
    PFN_ReadScan ReadScan = nullptr;
    PFN_StopScan StopScan = nullptr;
    PFN_GetScannerStatus GetScannerStatus = nullptr;
    PFN_FindScannerEx FindScannerEx = nullptr;
    PFN_InitializeDriver InitializeDriver = nullptr;
    PFN_TerminateDriver TerminateDriver = nullptr;
    PFN_InitializeScanner InitializeScanner = nullptr;
    PFN_GetCalibrationStatus GetCalibrationStatus = nullptr;
};

}  // namespace k470::ds
