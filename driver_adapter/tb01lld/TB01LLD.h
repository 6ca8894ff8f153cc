#pragma once
// The 31 exports of the driver adapter libTB01LLD.so, as callers bind them by name. Results are
// 1, or the access library's status (0 = success) for InitializeScanner, StartScan, ReadScan,
// ReadPushButton and HomeCarriage; 224 while no scanner with a bound access library exists.

#include <cstdint>

#define TB01LLD_EXPORT extern "C" __attribute__((visibility("default")))

TB01LLD_EXPORT int FindScannerEx(const char* deviceName);
TB01LLD_EXPORT int InitializeDriver();
TB01LLD_EXPORT int TerminateDriver();
TB01LLD_EXPORT int InitializeScanner();
TB01LLD_EXPORT int GetADFMode(void* unused);
TB01LLD_EXPORT int GetScannerAbilityEx(uint8_t* abilityRecord);  // 137 bytes
TB01LLD_EXPORT int GetTPUMode(uint8_t* tpuModeRecord);           // 13 bytes
TB01LLD_EXPORT int SetTPUMode(const void* tpuModeRecord);
TB01LLD_EXPORT int ResetScannerParameter(uint32_t unused);
TB01LLD_EXPORT int SetScanParameter(uint8_t* scanParameterRecord);  // 21 bytes read, 14 and 16 written
TB01LLD_EXPORT int GetScanParameter(uint8_t* scanParameterRecord);  // 22 bytes written
TB01LLD_EXPORT int DoCalibration(uint8_t unused1, uint8_t mode, uint16_t unused2);
TB01LLD_EXPORT int StartScan();
TB01LLD_EXPORT int ReadScan(uint8_t* status, uint8_t* buffer, uint32_t byteCount);
TB01LLD_EXPORT int StopScan();
TB01LLD_EXPORT int GetDataStatus(uint8_t* dataStatusRecord);  // 12 bytes
TB01LLD_EXPORT int GetScannerStatus(uint8_t* status);
TB01LLD_EXPORT int GetCalibrationStatus(uint8_t* status);
TB01LLD_EXPORT int GetShadingData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
TB01LLD_EXPORT int SetShadingData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
TB01LLD_EXPORT int SetAGData(const void* gains);
TB01LLD_EXPORT int GetAGData(uint32_t unused);
TB01LLD_EXPORT int TestScanner(uint32_t, uint32_t, uint32_t, uint32_t);
TB01LLD_EXPORT int SelfCheck();
TB01LLD_EXPORT int InitialButton(uint8_t* buttonInfoRecord);   // 6 bytes
TB01LLD_EXPORT int ReadPushButton(uint8_t* pushButtonRecord);  // 6 bytes
TB01LLD_EXPORT int SetFirstGamma(uint32_t, uint32_t, uint32_t);
TB01LLD_EXPORT int SetSecondGamma(const uint16_t* table, uint8_t channel, uint32_t byteCount);
TB01LLD_EXPORT int SetMaskingTable(uint32_t unused);
TB01LLD_EXPORT int SetGammaTable(const uint16_t* table, uint8_t channel, uint32_t byteCount);
TB01LLD_EXPORT int HomeCarriage();
