// Scanning through the driver is not wired yet: every scan operation answers failure, so a transfer
// ends with TWCC_OPERATIONERROR instead of an image, and a preview does not start.
#include "twain_source/protocol/ScannerDevice.h"

namespace k470::ds {

int32_t CScannerDevice::StartScan(int32_t*, int32_t*, int32_t*) { return 1; }
int32_t CScannerDevice::ReadLines(uint8_t*, int32_t, int32_t* written, int32_t*) {
    if (written) *written = 0;
    return 1;
}
int32_t CScannerDevice::ReadImageLines(uint8_t*, int32_t, int32_t* written, int32_t*, int32_t) {
    if (written) *written = 0;
    return 1;
}
int32_t CScannerDevice::EndScan() { return 1; }
int32_t CScannerDevice::WarmUp(int32_t*) { return 0; }

}  // namespace k470::ds
