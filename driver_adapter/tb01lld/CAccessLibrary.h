#pragma once
// The driver adapter's binding of the scanner access library: loads libVelkaro.so from the model
// folder and binds the 11 entry points the adapter needs.

#include "scanner_access/api/VelkaroApi.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace k470::platform {
class Module;
}

namespace k470::tb01lld {

// What every forwarding call answers while the access library is not bound.
inline constexpr uint32_t kNoScanner = 224;

class CAccessLibrary {
public:
    CAccessLibrary();
    virtual ~CAccessLibrary();
    CAccessLibrary(const CAccessLibrary&) = delete;
    CAccessLibrary& operator=(const CAccessLibrary&) = delete;

    // The library file in the model folder; 1 bound, 0 failed (an error box says why).
    int Load();
    int Bind(const std::filesystem::path& path);
    void Free();
    // True while this object holds the library and every entry point is bound.
    bool bound() const;

    static std::filesystem::path libraryPath();

    // Each answers the library's status, or kNoScanner while the binding is not usable.
    uint32_t OpenDevice();
    uint32_t CloseDevice();
    uint32_t GetProperty(uint8_t size, velkaro::DevicePropertyRecord* record);
    uint32_t SetupScan(uint8_t size, velkaro::ScanSetupRecord* record);
    uint32_t StartScan();
    uint32_t GetImage(uint16_t lines, uint8_t* buffer);
    uint32_t AbortScan();
    uint32_t GetButtonState(uint16_t* buttons);
    uint32_t HomeCarriage();

private:
    std::unique_ptr<platform::Module> module_;
    bool bound_ = false;
};

}  // namespace k470::tb01lld
