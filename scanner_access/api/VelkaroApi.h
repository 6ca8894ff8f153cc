#pragma once
// The public face of the scanner access library: the two records that cross its boundary (kept in
// base/ where the library's own layers read them) and the 35 Vel_ exports. The driver adapter binds
// these by name at run time; both sides include this header so their idea of the records can never
// drift apart.

#include "scanner_access/base/VelkaroTypes.h"

// The exports, as the library defines them and as a binder declares its function pointers.
extern "C" {
using Vel_GetDeviceList_t = k470::velkaro::VelStatus (*)(uint8_t* modelCount, uint8_t* rowSize, uint8_t* currentModel,
                                                         const char** modelTable);
using Vel_SelectDevice_t = k470::velkaro::VelStatus (*)(uint8_t modelIndex);
using Vel_FindDevice_t = k470::velkaro::VelStatus (*)();
using Vel_OpenDevice_t = k470::velkaro::VelStatus (*)();
using Vel_CloseDevice_t = k470::velkaro::VelStatus (*)();
using Vel_GetProperty_t = k470::velkaro::VelStatus (*)(uint8_t size, k470::velkaro::DevicePropertyRecord* record);
using Vel_SetupScan_t = k470::velkaro::VelStatus (*)(uint8_t size, k470::velkaro::ScanSetupRecord* record);
using Vel_StartScan_t = k470::velkaro::VelStatus (*)();
using Vel_SmartScan_t = k470::velkaro::VelStatus (*)(uint8_t size, k470::velkaro::ScanSetupRecord* record);
using Vel_GetImage_t = k470::velkaro::VelStatus (*)(uint16_t lines, uint8_t* buffer);
using Vel_AbortScan_t = k470::velkaro::VelStatus (*)();
using Vel_HomeCarriage_t = k470::velkaro::VelStatus (*)();
using Vel_GetButtonState_t = k470::velkaro::VelStatus (*)(uint16_t* buttons);
// The button state of a closed scanner, touching nothing else (see ScanSession::ReadButtonCode).
using Vel_ReadButtons_t = k470::velkaro::VelStatus (*)(uint16_t* buttons);
}
