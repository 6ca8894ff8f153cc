/*
 * Puts an abstract chip interface in front of an engine held privately by the built-in
 * implementation. A caller takes a device from CreateAsicDevice, works through the interface, and
 * returns it to DestroyAsicDevice. The calls either answer a constant straight from the header or
 * are declared here and defined out of line. The object keeps the model information, a scan
 * request and the last error between calls, so one device stands for one scanner.
 */
#pragma once
// The chip device: the one door through which the scanner session reaches the controller chip.
// 56 operations in the order of the interface a separately built chip module would share, and one
// question the library adds at the end (the shortest line exposure); the built-in device translates
// each into chip engine calls (about a third are inert and answer a fixed result).

#include "scanner_access/chip/AsicTypes.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace k470::velkaro {

class AsicEngine;

// The order of the virtual functions is the contract with a separately built module, since a call
// goes through the function's slot and not its name. Inserting, removing or swapping a function
// shifts the slots after it, and a module built against the old order would then run the wrong
// operation. Additions belong at the end.
class AsicDevice {
public:
    virtual bool IsLampReady() = 0;
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    virtual bool GetChipInfo(uint8_t& size, AsicChipInfo& info) = 0;
    virtual uint8_t Configure(uint8_t& size, const AsicModelInfo& info) = 0;
    virtual uint8_t IsAccessoryPresent(uint8_t source) = 0;
    virtual uint16_t GetButtonCode() = 0;
    virtual uint16_t GetButtonPhase() = 0;
    virtual uint32_t GetLampState(uint8_t lamp) = 0;
    virtual bool IsBusy(uint8_t motor) = 0;
    virtual bool QueryReservedA() = 0;
    virtual bool QueryReservedB() = 0;
    virtual bool IsAtHome(uint8_t motor) = 0;
    virtual bool IsPaperPresent() = 0;
    virtual uint16_t GetRunOnLines() = 0;
    virtual bool SetScanTimer(uint16_t seconds) = 0;
    virtual bool SetLampTimer(uint16_t minutes) = 0;
    virtual bool SetLampLumen(uint8_t code) = 0;
    // The pointers of these three setters carry no count, so caller and device have to agree on
    // the length. The engine's own setters take a single clamp level, but one offset and one gain
    // code each for red, green and blue.
    virtual bool SetAfeClamp(const uint8_t* level) = 0;
    virtual bool SetAfeOffset(const uint16_t* offsets) = 0;
    virtual bool SetAfeGain(const uint8_t* codes) = 0;
    virtual bool SetReservedA(uint32_t) = 0;
    virtual bool SetLampPower(uint8_t kind, uint8_t on) = 0;
    virtual bool SetLampState(uint8_t lamp, uint8_t on) = 0;
    virtual bool SetMotorPower(uint8_t motor, uint8_t on) = 0;
    virtual bool SetHomeSearch(uint8_t motor, uint8_t on) = 0;
    virtual bool SetMotorHold(uint8_t motor, uint8_t hold) = 0;
    virtual bool MoveAtSpeed(float stepPeriodMs) = 0;
    virtual bool MoveSteps(float stepPeriodMs, int32_t steps) = 0;
    virtual bool MoveStepsWith(int32_t steps, const MotorMoveRecord& record) = 0;
    virtual bool ReturnSteps(int32_t steps, const MotorMoveRecord& record) = 0;
    virtual bool ReadCacheBlock(uint8_t* buffer512) = 0;
    virtual bool WriteCacheBlock(const uint8_t* data512) = 0;
    virtual bool ReadNvramWords(uint16_t address, uint16_t count, uint16_t* buffer) = 0;
    virtual bool WriteNvramWords(uint16_t address, uint16_t count, const uint16_t* data) = 0;
    virtual bool UploadGamma(const uint16_t* tables) = 0;
    virtual bool UploadShading(uint16_t count, const uint16_t* dark, const float* white) = 0;
    virtual bool SetupScan(uint8_t& size, const AsicScanRequest& request) = 0;
    // Counts in lines, while the engine's ReadLines counts bytes and divides by its own bytes per
    // line. The buffer must therefore be sized from the line length of the scan that was set up,
    // not from the pixel count alone.
    virtual bool ReadLines(uint16_t lineCount, uint8_t* buffer, uint32_t unused) = 0;
    virtual bool EndScan() = 0;
    virtual bool RegisterPropertyCell(void** cell) = 0;
    virtual bool SetNvramIdle(uint8_t idle) = 0;
    virtual bool SetLampLatch(uint8_t on) = 0;
    virtual bool SetFirstScanMode(uint8_t on) = 0;
    virtual bool GetInstantWarmup(uint8_t& state) = 0;
    virtual bool SetInstantWarmup(uint8_t state) = 0;
    virtual bool PrepareOpen() = 0;
    virtual bool QueryReservedC(uint32_t, uint32_t) = 0;
    virtual bool QueryReservedD(uint32_t, uint32_t) = 0;
    virtual bool SetReservedB(uint32_t) = 0;
    virtual bool ReadAccessoryEvent(uint8_t& first, uint8_t& second) = 0;
    virtual bool QueryReservedE(uint32_t) = 0;
    virtual bool QueryReservedF() = 0;
    virtual bool QueryReservedG() = 0;
    virtual uint32_t GetLastError() = 0;
    virtual bool SetThreadStopTimeout(uint32_t ms) = 0;
    // The shortest exposure (ms) the chip gives a line of the request's window: a shorter exposure
    // is lengthened to the time the pixels up to the window's end take to clock out. 0 for an x
    // resolution the chip cannot map.
    virtual float ShortestLineExposure(const AsicScanRequest& request) = 0;

protected:
    // Deleted through DestroyAsicDevice only.
    ~AsicDevice() = default;
};

// Where an operation is answered in this header, its result says nothing about the hardware: the
// setters and moves report success without reaching the engine, and several queries report false.
// Code that needs a real effect must use one of the operations defined out of line.
class BuiltInAsicDevice final : public AsicDevice {
public:
    BuiltInAsicDevice();
    // Defined out of line because AsicEngine is merely forward declared here, and unique_ptr needs
    // the complete type to delete it. Defaulting the destructor in this header would not compile
    // for its users.
    ~BuiltInAsicDevice();
    // Copying is ruled out because the object owns its engine and holds a raw file handle; two
    // copies would claim the same chip and the same file.
    BuiltInAsicDevice(const BuiltInAsicDevice&) = delete;
    BuiltInAsicDevice& operator=(const BuiltInAsicDevice&) = delete;

    bool IsLampReady() override { return true; }
    bool Open() override;
    bool Close() override;
    bool GetChipInfo(uint8_t& size, AsicChipInfo& info) override;
    uint8_t Configure(uint8_t& size, const AsicModelInfo& info) override;
    uint8_t IsAccessoryPresent(uint8_t) override { return 1; }
    uint16_t GetButtonCode() override;
    uint16_t GetButtonPhase() override;
    uint32_t GetLampState(uint8_t lamp) override;
    bool IsBusy(uint8_t motor) override;
    bool QueryReservedA() override { return false; }
    bool QueryReservedB() override { return false; }
    bool IsAtHome(uint8_t motor) override;
    bool IsPaperPresent() override { return false; }
    uint16_t GetRunOnLines() override { return 252; }
    bool SetScanTimer(uint16_t seconds) override;
    bool SetLampTimer(uint16_t minutes) override;
    bool SetLampLumen(uint8_t) override { return true; }
    bool SetAfeClamp(const uint8_t* level) override;
    bool SetAfeOffset(const uint16_t* offsets) override;
    bool SetAfeGain(const uint8_t* codes) override;
    bool SetReservedA(uint32_t) override { return true; }
    bool SetLampPower(uint8_t, uint8_t) override { return true; }
    bool SetLampState(uint8_t lamp, uint8_t on) override;
    bool SetMotorPower(uint8_t motor, uint8_t on) override;
    bool SetHomeSearch(uint8_t, uint8_t) override { return true; }
    bool SetMotorHold(uint8_t, uint8_t) override { return true; }
    bool MoveAtSpeed(float stepPeriodMs) override;
    bool MoveSteps(float stepPeriodMs, int32_t steps) override;
    bool MoveStepsWith(int32_t steps, const MotorMoveRecord& record) override;
    bool ReturnSteps(int32_t, const MotorMoveRecord&) override { return true; }
    bool ReadCacheBlock(uint8_t* buffer512) override;
    bool WriteCacheBlock(const uint8_t* data512) override;
    // Reports success and leaves the buffer as the caller passed it. A caller that looks at the
    // words afterwards must have filled the buffer with sensible values first.
    bool ReadNvramWords(uint16_t, uint16_t, uint16_t*) override { return true; }
    bool WriteNvramWords(uint16_t, uint16_t, const uint16_t*) override { return true; }
    bool UploadGamma(const uint16_t* tables) override;
    bool UploadShading(uint16_t count, const uint16_t* dark, const float* white) override;
    bool SetupScan(uint8_t& size, const AsicScanRequest& request) override;
    bool ReadLines(uint16_t lineCount, uint8_t* buffer, uint32_t unused) override;
    bool EndScan() override;
    bool RegisterPropertyCell(void**) override { return true; }
    bool SetNvramIdle(uint8_t) override { return true; }
    bool SetLampLatch(uint8_t) override { return true; }
    bool SetFirstScanMode(uint8_t) override { return true; }
    // The state argument is not written, so it keeps the value it had before the call even though
    // the result is true.
    bool GetInstantWarmup(uint8_t&) override { return true; }
    bool SetInstantWarmup(uint8_t) override { return true; }
    bool PrepareOpen() override { return true; }
    bool QueryReservedC(uint32_t, uint32_t) override { return false; }
    bool QueryReservedD(uint32_t, uint32_t) override { return false; }
    bool SetReservedB(uint32_t) override { return true; }
    // False means there is no event, and both output bytes stay untouched.
    bool ReadAccessoryEvent(uint8_t&, uint8_t&) override { return false; }
    bool QueryReservedE(uint32_t) override { return false; }
    bool QueryReservedF() override { return false; }
    bool QueryReservedG() override { return false; }
    uint32_t GetLastError() override { return lastError_; }
    bool SetThreadStopTimeout(uint32_t ms) override;
    float ShortestLineExposure(const AsicScanRequest& request) override;

    // For the tests: the engine behind the device.
    AsicEngine* engine() { return engine_.get(); }
    uint16_t requestLines() const { return requestLines_; }
    uint16_t scanTimerUnits() const { return scanTimer_; }

private:
    // Takes a signed step count next to a separate direction, whereas the engine's Move takes an
    // unsigned count. In the engine, direction 0 means toward home.
    bool move(float speed, int32_t steps, uint32_t direction);

    AsicModelInfo modelInfo_;
    AsicScanRequest request_;
    std::string configurationKey_;
    uint32_t lampOn_ = 0;
    uint16_t requestLines_ = 0;
    uint16_t scanTimer_ = 2;
    // Destroying the engine runs its Close, which ends an active scan and detaches from USB.
    std::unique_ptr<AsicEngine> engine_;
    uint32_t lastError_ = 0;
    // Diagnostics: a raw dump of every scan's lines; nothing in this system switches it on.
    uint32_t rawDumpSwitch_ = 0;
    uint32_t rawDumpOpen_ = 0;
    [[maybe_unused]] uint32_t rawDumpCounter_ = 0;
    std::FILE* rawDump_ = nullptr;
};

}  // namespace k470::velkaro

// The chip module's entry points.
extern "C" {
// C linkage gives both functions plain names that can be looked up in a shared module. The object
// behind the pointer is still a C++ class, so both sides need the same class layout and calling
// rules.
k470::velkaro::AsicDevice* CreateAsicDevice();
// Must be used in place of delete: the interface's destructor is protected and not virtual, so
// deleting through an AsicDevice pointer does not compile.
void DestroyAsicDevice(k470::velkaro::AsicDevice* device);
}
