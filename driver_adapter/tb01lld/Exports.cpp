// The exported C entry points of libTB01LLD.so: thin calls into the one application object.

#include "driver_adapter/tb01lld/TB01LLD.h"

#include "driver_adapter/tb01lld/CDriverApp.h"

using k470::tb01lld::CDriverApp;

namespace {
// Forwarding exports all reach the same application object through here, so what one call leaves
// behind is there for the next. The other exports answer a constant and leave that object alone.
CDriverApp& app() { return CDriverApp::instance(); }
}  // namespace

int FindScannerEx(const char* deviceName) { return app().FindScannerEx(deviceName); }
int InitializeDriver() { return 1; }
int TerminateDriver() { return app().TerminateDriver(); }
int InitializeScanner() { return app().InitializeScanner(); }
int GetADFMode(void*) { return 1; }
int GetScannerAbilityEx(uint8_t* r) { return app().GetScannerAbilityEx(r); }
int GetTPUMode(uint8_t* r) { return app().GetTPUMode(r); }
int SetTPUMode(const void* r) { return app().SetTPUMode(r); }
// Resets nothing: the parameters of the last SetScanParameter survive this call.
int ResetScannerParameter(uint32_t) { return 1; }
int SetScanParameter(uint8_t* r) { return app().SetScanParameter(r); }
int GetScanParameter(uint8_t* r) { return app().GetScanParameter(r); }
int DoCalibration(uint8_t a, uint8_t b, uint16_t c) { return app().DoCalibration(a, b, c); }
int StartScan() { return app().StartScan(); }
int ReadScan(uint8_t* status, uint8_t* buffer, uint32_t byteCount) { return app().ReadScan(status, buffer, byteCount); }
int StopScan() { return app().StopScan(); }
int GetDataStatus(uint8_t* r) { return app().GetDataStatus(r); }
// Writes 0 without asking the scanner, so the answer does not show whether one was found. A null
// pointer is accepted.
int GetScannerStatus(uint8_t* status) {
    if (status) *status = 0;
    return 1;
}
int GetCalibrationStatus(uint8_t* status) {
    if (status) *status = 0;
    return 1;
}
// Neither shading call touches its arguments, so a caller's buffers keep their contents.
int GetShadingData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
int SetShadingData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
int SetAGData(const void*) { return 1; }
int GetAGData(uint32_t) { return 1; }
int TestScanner(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
int SelfCheck() { return 1; }
int InitialButton(uint8_t* r) { return app().InitialButton(r); }
int ReadPushButton(uint8_t* r) { return app().ReadPushButton(r); }
int SetFirstGamma(uint32_t, uint32_t, uint32_t) { return 1; }
// Channel comes before byteCount here, but CGammaRequest takes them the other way round; both are
// integers, so a swap would still compile. The scanner object refuses a channel above 2 or more
// than 131,072 bytes.
int SetSecondGamma(const uint16_t* table, uint8_t channel, uint32_t byteCount) {
    return app().SetSecondGamma(table, channel, byteCount);
}
int SetMaskingTable(uint32_t) { return 1; }
// Shares its tables with SetSecondGamma: for one channel, the later call overwrites the earlier.
int SetGammaTable(const uint16_t* table, uint8_t channel, uint32_t byteCount) {
    return app().SetSecondGamma(table, channel, byteCount);
}
int HomeCarriage() { return app().HomeCarriage(); }
