/*
 * Passes scanner calls on to the device the proxy owns, and gives a fixed answer when opening it
 * failed: 0 from GetParams and WarmUp, nothing from ReleaseLock, 1 from the other forwarded calls.
 * The factory makes the object that is driven, either from the session's override or as such a
 * proxy. A proxy without a device still counts as made, so a 0 from CreateScanner does not mean
 * that a scanner is there; HasDevice tells.
 */
#include <new>

#include "twain_source/engine/CaughtException.h"
#include "twain_source/engine/ScanHost.h"
#include "twain_source/engine/ScannerDevice.h"
#include "twain_source/protocol/ScannerBase.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/protocol/DsGlobals.h"

namespace k470::ds {

CScannerProxy::CScannerProxy(DeviceSession session) {
    // Only exceptions derived from std::exception end here; another type leaves the constructor
    // and is caught in CreateScanner, which then answers 1.
    try {
        device_ = std::make_unique<CScannerDevice>(std::move(session));
    } catch (const std::exception& e) {
        // The proxy stays without a device; the facade tells the host that the scanner is not there.
        DsLog(e.what());
        device_.reset();
    }
}

CScannerProxy::~CScannerProxy() = default;

int32_t CScannerProxy::CheckStarted(int32_t) { return device_ ? device_->CheckStarted(0) : 1; }
int32_t CScannerProxy::SetParams(ScanParams* p) { return device_ ? device_->SetParams(p) : 1; }
// Without a device the answer is 0 and the caller's parameters stay as they were.
int32_t CScannerProxy::GetParams(ScanParams* p) { return device_ ? device_->GetParams(p) : 0; }
int32_t CScannerProxy::WarmUp(int32_t* firstTask) { return device_ ? device_->WarmUp(firstTask) : 0; }
int32_t CScannerProxy::StartScan(int32_t* startedWidth, int32_t* width, int32_t* lines) {
    return device_ ? device_->StartScan(startedWidth, width, lines) : 1;
}
int32_t CScannerProxy::ReadImageLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete) {
    return device_ ? device_->ReadImageLines(buffer, size, written, complete, 1) : 1;
}
int32_t CScannerProxy::ReadStrip(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete) {
    return device_ ? device_->ReadLines(buffer, size, written, complete) : 1;
}
int32_t CScannerProxy::EndScan() { return device_ ? device_->EndScan() : 1; }
int32_t CScannerProxy::SetLineWidth(int32_t width) { return device_ ? device_->SetLineWidth(width) : 1; }
int32_t CScannerProxy::Reopen() { return device_ ? device_->TakeLockAndOpen() : 1; }
void CScannerProxy::ReleaseLock() {
    if (device_) device_->ReleaseLock();
}

int32_t CScannerFactory::CreateScanner(std::unique_ptr<CScannerBase>* out) {
    try {
        std::unique_ptr<CScannerBase> scanner;
        if (m_session.scannerFactoryOverride)
            scanner = m_session.scannerFactoryOverride();
        else
            scanner = std::make_unique<CScannerProxy>(m_session.makeDeviceSession());
        // On this path, as after an exception, *out is not written.
        if (!scanner) return 1;
        *out = std::move(scanner);
        return 0;
    } catch (...) {
        LogCaughtException("making the scanner");
        return 1;
    }
}

}  // namespace k470::ds
