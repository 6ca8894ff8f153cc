#pragma once
// The scanner as the protocol layer drives it: ten operations behind CScannerBase, implemented by
// CScannerProxy, which owns the scanner device and answers failure when there is none.

#include <cstdint>
#include <memory>

#include "twain_source/engine/ScannerDevice.h"

#include "twain_source/engine/ScanParams.h"

namespace k470::ds {

struct DsGlobals;

class CScannerBase {
public:
    virtual ~CScannerBase() = default;
    virtual int32_t CheckStarted(int32_t unused) = 0;
    virtual int32_t SetParams(ScanParams* params) = 0;
    virtual int32_t GetParams(ScanParams* params) = 0;
    virtual int32_t WarmUp(int32_t* firstTask) = 0;
    virtual int32_t Reserved(int32_t unused) = 0;
    virtual int32_t StartScan(int32_t* startedWidth, int32_t* width, int32_t* lines) = 0;
    virtual int32_t ReadImageLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete) = 0;
    virtual int32_t ReadStrip(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete) = 0;
    virtual int32_t EndScan() = 0;
    virtual int32_t SetLineWidth(int32_t width) = 0;

    // Whether a device stands behind the interface: a proxy whose scanner could not be opened has none.
    virtual bool HasDevice() const = 0;
    // Takes the one-user lock again and reopens the scanner after the source was closed; 0 on success.
    virtual int32_t Reopen() = 0;
    // Gives the one-user lock back (MSG_CLOSEDS); the device stays.
    virtual void ReleaseLock() = 0;
};

class CScannerProxy final : public CScannerBase {
public:
    // Opens the scanner over the session's part of the device; without one the proxy stays empty.
    explicit CScannerProxy(DeviceSession session);
    ~CScannerProxy() override;

    int32_t CheckStarted(int32_t unused) override;
    int32_t SetParams(ScanParams* params) override;
    int32_t GetParams(ScanParams* params) override;
    int32_t WarmUp(int32_t* firstTask) override;
    int32_t Reserved(int32_t) override { return 0; }
    int32_t StartScan(int32_t* startedWidth, int32_t* width, int32_t* lines) override;
    int32_t ReadImageLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete) override;
    int32_t ReadStrip(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete) override;
    int32_t EndScan() override;
    int32_t SetLineWidth(int32_t width) override;
    bool HasDevice() const override { return device_ != nullptr; }
    int32_t Reopen() override;
    void ReleaseLock() override;

    CScannerDevice* device() { return device_.get(); }

private:
    std::unique_ptr<CScannerDevice> device_;
};

class CScannerFactoryBase {
public:
    virtual ~CScannerFactoryBase() = default;
    // 0 and the new scanner, or 1 and nothing.
    virtual int32_t CreateScanner(std::unique_ptr<CScannerBase>* out) = 0;
};

// The session's test scanner when it has one, else the proxy over the device part the session makes.
class CScannerFactory final : public CScannerFactoryBase {
public:
    explicit CScannerFactory(DsGlobals& session) : m_session(session) {}
    int32_t CreateScanner(std::unique_ptr<CScannerBase>* out) override;

private:
    DsGlobals& m_session;
};

}  // namespace k470::ds
