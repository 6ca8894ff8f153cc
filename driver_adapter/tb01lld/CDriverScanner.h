#pragma once
// The driver adapter's per-scanner object: it binds the scanner access library, keeps the scan
// parameters and the three gamma tables, and turns each request of the application object into
// calls of the library.

#include "driver_adapter/tb01lld/CAccessLibrary.h"
#include "driver_adapter/tb01lld/CDriverParams.h"
#include "scanner_access/api/VelkaroApi.h"

#include <cstdint>
#include <vector>

namespace k470::tb01lld {

class CTpuRequest;
class CStartRequest;
class CReadRequest;
class CGammaRequest;

inline constexpr uint32_t kGammaEntries = 65536;
inline constexpr uint32_t kGammaTableBytes = kGammaEntries * 2;  // 131,072

// Red, green and blue tables one after another, as the access library reads them from one address.
struct GammaTableSet {
    uint16_t tables[3][kGammaEntries];
};
static_assert(sizeof(GammaTableSet) == 393216);

class CDriverScannerBase {
public:
    virtual ~CDriverScannerBase() = default;
    virtual void SetParams(CDriverParams& params) = 0;
    virtual void GetParams(CDriverParams& params) const = 0;
    virtual uint32_t GetProperty(velkaro::DevicePropertyRecord& record) = 0;
    virtual void GetDefaultParams(CDriverParams& params) const = 0;
    virtual int SetTpuMode(const CTpuRequest& request) = 0;
    virtual uint32_t Open() = 0;
    virtual void Close() = 0;
    virtual int EnsureOpen(uint32_t value) = 0;
    virtual void Calibrate(uint8_t mode) = 0;
    virtual uint32_t StartScan(const CStartRequest& request) = 0;
    virtual uint32_t ReadLines(const CReadRequest& request) = 0;
    virtual uint32_t StopScan() = 0;
    virtual bool StoreGammaTable(const CGammaRequest& request) = 0;
    virtual uint32_t ReadButtons(uint16_t* buttons) = 0;
    virtual uint32_t HomeCarriage() = 0;
};

class CDriverScanner final : public CDriverScannerBase {
public:
    CDriverScanner();
    ~CDriverScanner() override;

    void SetParams(CDriverParams& params) override;
    void GetParams(CDriverParams& params) const override;
    uint32_t GetProperty(velkaro::DevicePropertyRecord& record) override;
    void GetDefaultParams(CDriverParams& params) const override;
    int SetTpuMode(const CTpuRequest& request) override;
    uint32_t Open() override;
    void Close() override;
    int EnsureOpen(uint32_t value) override;
    void Calibrate(uint8_t mode) override;
    uint32_t StartScan(const CStartRequest& request) override;
    uint32_t ReadLines(const CReadRequest& request) override;
    uint32_t StopScan() override;
    bool StoreGammaTable(const CGammaRequest& request) override;
    uint32_t ReadButtons(uint16_t* buttons) override;
    uint32_t HomeCarriage() override;

    // True when the access library is loaded and bound.
    bool usable() const { return access.bound(); }
    const GammaTableSet& gamma() const { return gammaTables; }

    CDriverParams stored;
    CAccessLibrary access;
    GammaTableSet gammaTables{};
    uint8_t gammaPresent = 0;
    uint16_t openStatus = 0;
    uint8_t opened = 0;

private:
    // The library delivers lines at its own width, which for line art is wider than the width the
    // adapter reports (a multiple of 32 pixels); each line is read here and cut to the reported width.
    uint32_t libraryLineBytes_ = 0;
    std::vector<uint8_t> lineScratch_;
};

}  // namespace k470::tb01lld
