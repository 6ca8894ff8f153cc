// The device's scan operations, carried out by its scan engine.
#include "twain_source/engine/ScanEngine.h"
#include "twain_source/engine/ScannerDevice.h"

namespace k470::ds {

// No null check is needed: the constructor makes the engine last and throws if an earlier step
// fails. The settings are not passed here, because the engine holds a pointer to m_params, which
// SetParams fills.
int32_t CScannerDevice::StartScan(int32_t* startedWidth, int32_t* width, int32_t* lines) {
    return m_engine->StartScan(startedWidth, width, lines);
}
int32_t CScannerDevice::ReadLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete) {
    return m_engine->ReadLines(buffer, size, written, complete);
}
// The last argument is handed on to the engine unchanged.
int32_t CScannerDevice::ReadImageLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete,
                                       int32_t unused) {
    return m_engine->ReadImageLines(buffer, size, written, complete, unused);
}
int32_t CScannerDevice::EndScan() { return m_engine->EndScan(); }
int32_t CScannerDevice::WarmUp(int32_t* firstTask) { return m_engine->WarmUp(firstTask); }

}  // namespace k470::ds
