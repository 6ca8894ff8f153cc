// The fake access library: K470-like answers, a call log and scripted statuses.

#include "driver_adapter/tests/FakeVelkaro.h"

#include <cmath>
#include <cstring>

using k470::tb01lld::test::FakeVelkaroState;
using namespace k470::velkaro;

// Answers the library's calls from one global state, which a test fills with statuses beforehand
// and inspects afterwards. A successful set-up fixes the line size that the image call then uses,
// so reading before any set-up delivers lines of zero bytes. C linkage keeps the names unmangled
// for binding by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Nothing here resets it between scans, so line numbers and the failure limit run on across them.
FakeVelkaroState g_state;
const ModelNameRow kModels[12] = {"Auto", "", "", "", "", "", "", "", "K470"};
}  // namespace

FAKE_EXPORT FakeVelkaroState* FakeVelkaro_State() { return &g_state; }

FAKE_EXPORT VelStatus Vel_GetDeviceList(uint8_t* count, uint8_t* rowSize, uint8_t* current, const char** table) {
    *count = 12;
    *rowSize = 16;
    *current = 12;
    *table = kModels[0];
    return 0;
}
FAKE_EXPORT VelStatus Vel_SelectDevice(uint8_t index) { return index > 11 ? 3 : 0; }
FAKE_EXPORT VelStatus Vel_OpenDevice() {
    g_state.log += 'O';
    ++g_state.opens;
    // A scripted failure is still logged and counted as an open.
    return g_state.openStatus;
}
FAKE_EXPORT VelStatus Vel_CloseDevice() {
    g_state.log += 'C';
    ++g_state.closes;
    return 0;
}
FAKE_EXPORT VelStatus Vel_GetProperty(uint8_t size, DevicePropertyRecord* r) {
    g_state.log += 'P';
    if (size != kDevicePropertyRecordSize) return 7;
    r->vendorId = 0x2C4E;
    r->productId = 0x0100;
    r->width = 8.58f;
    r->length = 11.73f;
    r->opticalResolution = 1200;
    r->motorResolutionX4 = 4800;
    r->propertyByte = 137;
    r->makerText = "Marzen/Quelmar";
    r->modelName = "K470-with-a-long-name";  // longer than the 12-byte field it is copied into
    r->chipName = "KX842U2";
    return 0;
}
FAKE_EXPORT VelStatus Vel_SetupScan(uint8_t size, ScanSetupRecord* r) {
    g_state.log += 'S';
    if (size != kScanSetupRecordSize) return 7;
    // Copied before the scripted status is checked, so a refused set-up can be inspected too.
    g_state.lastSetup = *r;
    g_state.lastGamma = r->gammaTables;
    if (r->gammaTables)
        for (int c = 0; c < 3; ++c) g_state.lastGammaSample[c] = r->gammaTables[c * 65536 + 1000];
    if (g_state.setupStatus) return g_state.setupStatus;
    // Rounded because the float difference can fall just short: 8.5 inches at 300 dpi gives 2550,
    // cut to 2548 for colour or 2544 for line art. The adapter cuts 2544 further to 2528, which
    // exercises its line cutting.
    auto p = static_cast<uint32_t>(std::lround(r->xResolution * (r->right - r->left)));
    p -= p % (r->mode == kModeLineArt ? 8 : 4);
    r->outputPixels = static_cast<uint16_t>(p);
    r->outputLines = static_cast<uint16_t>(std::lround(r->yResolution * (r->bottom - r->top)));
    const uint32_t samples = r->mode == kModeColour ? 3 : 1;
    const uint32_t bytes = r->depth == kDepth16 ? 2 : 1;
    g_state.libraryLineBytes = r->mode == kModeLineArt ? p / 8 : p * samples * bytes;
    return 0;
}
FAKE_EXPORT VelStatus Vel_StartScan() {
    g_state.log += 'T';
    return g_state.startStatus;
}
// Each delivered line is numbered: byte i of line n holds (n * 7 + i) & 0xFF.
FAKE_EXPORT VelStatus Vel_GetImage(uint16_t lines, uint8_t* buffer) {
    g_state.log += 'I';
    for (uint16_t l = 0; l < lines; ++l) {
        // Checked for each line: with a limit of 2, a request for 3 writes two lines and then
        // fails.
        if (g_state.linesDelivered >= g_state.imageFailAfterLines) return 18;
        const uint32_t n = g_state.linesDelivered++;
        for (uint32_t i = 0; i < g_state.libraryLineBytes; ++i) *buffer++ = static_cast<uint8_t>(n * 7 + i);
    }
    return 0;
}
FAKE_EXPORT VelStatus Vel_AbortScan() {
    g_state.log += 'A';
    return 0;
}
FAKE_EXPORT VelStatus Vel_GetButtonState(uint16_t* buttons) {
    g_state.log += 'B';
    *buttons = g_state.buttons;
    return g_state.buttonStatus;
}
#ifndef FAKE_VELKARO_WITHOUT_HOME
// Defining FAKE_VELKARO_WITHOUT_HOME drops this symbol, so looking it up by name fails.
FAKE_EXPORT VelStatus Vel_HomeCarriage() {
    g_state.log += 'H';
    return g_state.homeStatus;
}
#endif
