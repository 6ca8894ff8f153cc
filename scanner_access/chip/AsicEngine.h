#pragma once
// The chip engine: knows the controller chip's registers. It opens the chip with the configuration's
// initial registers, programs every register of a scan from the scan descriptor, uploads motor,
// gamma and shading tables, drives motor and lamp, answers status queries and assembles whole output
// lines from the ring buffer, correcting the colour line distance and the sensor's stagger.

#include "scanner_access/chip/AsicConfig.h"
#include "scanner_access/chip/AsicTypes.h"
#include "scanner_access/chip/MotorTables.h"
#include "scanner_access/chip/ScanController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace k470::velkaro {

class AsicEngine {
public:
    AsicEngine();
    ~AsicEngine();
    AsicEngine(const AsicEngine&) = delete;
    AsicEngine& operator=(const AsicEngine&) = delete;

    uint8_t AttachDevice(const UsbDeviceHandle& device);
    bool Open();
    bool Close();

    bool SetupScan(const AsicScanDescriptor& descriptor);
    // The shortest exposure (ms) a line of the descriptor's window can have: the read-out of the
    // sensor's pixels up to the window's end (the set-up lengthens a shorter one to it).
    float ShortestExposure(const AsicScanDescriptor& descriptor) const;
    bool ReadLines(uint8_t* buffer, uint32_t byteCount, uint32_t unused = 0);
    bool EndScan();

    bool GetValue(uint32_t code, uint32_t& value);
    bool Move(float speed, uint32_t steps, uint32_t direction);
    bool SetMotorPower(bool on);

    bool SelectLamp(uint8_t lamp);
    bool SetLampPower(bool on);
    uint32_t GetLampOn();
    bool SetLampTimer(uint16_t minutes);
    uint8_t SelectedLamp() const { return selectedLamp_; }

    bool SetAfeGainCodes(uint8_t red, uint8_t green, uint8_t blue);
    bool SetAfeGains(float red, float green, float blue);
    bool SetAfeOffsets(uint16_t red, uint16_t green, uint16_t blue);
    bool SetAfeClamp(uint8_t level);

    bool UploadGamma(const uint16_t* red, const uint16_t* green, const uint16_t* blue, uint32_t bits);
    void GetShadingFormat(uint32_t& multiplier, float& ceiling) const;
    bool UploadShadingData(uint32_t address, const uint8_t* data, uint32_t length);
    bool WriteCacheBlock(const uint8_t* data, uint32_t length);
    bool ReadCacheBlock(uint8_t* buffer, uint32_t length);

    uint32_t BytesPerLine() const { return bytesPerLine_; }
    ScanController& controller() { return controller_; }
    UsbTransport& usb() { return controller_.usb(); }

    // The configuration: the built-in one once latched, else a registry one (never in this system).
    void latchBuiltInConfig() { builtInLatch_ = true; }
    bool builtInLatched() const { return builtInLatch_; }
    void useRegistryConfig(std::unique_ptr<RegistryAsicConfig> config);
    const AsicConfig& config() const { return *config_; }

    // Fields the scan set-up derived (for the tests and the line assembly).
    const std::vector<float>& scanRamp() const { return scanRamp_; }
    const std::vector<float>& quickRamp() const { return quickRamp_; }
    uint32_t mappedXResolution() const { return mappedXResolution_; }
    const AsicScanDescriptor& descriptor() const { return descriptor_; }

    // The longest the set-up and the uploads wait for a busy chip: the carriage's full travel at the
    // slowest move the library makes, with room to spare.
    static constexpr uint32_t kBusyLimitMs = 30000;

private:
    // What the scan's set-up works out before and while it writes the register groups.
    struct ScanSetupPlan {
        uint32_t divisor = 1;  // pixel merging of the speed number
        uint32_t dummy = 0;    // dummy lines (at most 15)
        float lineTime = 0;    // seconds per line
        bool afeChannelSelect = false;
        uint32_t startPixel = 0, endPixel = 0;
        float bytesPerPixel = 0;
        float speed = 0;  // motor steps per second
        uint32_t scanStepMode = 2, fastStepMode = 2, vrefIndex = 2, backTrackSteps = 1;
        bool fastFeed = false, backTrackOff = true;
        uint32_t extraFeed = 0;
        uint32_t multiplier = 1;  // exposure multiplier
        int64_t feedSteps = 1;
        uint32_t lineBufferLines = 0;  // lines held back for line-distance correction
    };
    // The set-up's steps, one register group each; false ends the set-up.
    bool planSpeedAndWindow(AsicScanDescriptor& d, ScanSetupPlan& plan);
    void planMotion(const AsicScanDescriptor& d, ScanSetupPlan& plan);
    bool writeTiming(const AsicScanDescriptor& d, ScanSetupPlan& plan);
    bool writeMotorTables(const AsicScanDescriptor& d, ScanSetupPlan& plan);
    bool allocLineBuffers(const AsicScanDescriptor& d, ScanSetupPlan& plan);
    bool writeFeedAndWindow(const AsicScanDescriptor& d, const ScanSetupPlan& plan);
    // Works out the pixel format whatever ok says; writes only while ok holds.
    bool writeOutputFormat(const AsicScanDescriptor& d, const ScanSetupPlan& plan, bool ok);
    bool startScan(const AsicScanDescriptor& d, bool threaded);
    bool clockSetup(uint32_t controllerMhz, uint32_t systemMhz);
    bool initialLoad();
    bool speedLoad(const std::string& speedName);
    bool writePairs(const RegisterPairs& pairs);
    bool writeAfePairs(const RegisterPairs& pairs);
    bool setBits(uint8_t reg, uint8_t mask, uint8_t value);
    // A 24-bit value into three registers, high byte first.
    bool writeQuiet24(uint8_t reg, uint32_t value);
    bool writeFeedSteps(uint32_t steps);
    bool startMotor();
    bool waitNotBusy();
    bool writeMotorTable(int table, const SlopeTable& slope);
    bool writeTimerValue(uint16_t minutes, uint32_t multiplier, bool enable);
    bool setScanTimer(uint32_t units);
    bool assembleLine(uint8_t* out);

    bool builtInLatch_ = false;
    uint8_t selectedLamp_ = 0;
    uint32_t motorResolution_ = 1200;
    uint32_t quickRampLength_ = 0;
    uint32_t quickVrefIndex_ = 0;
    uint32_t lineDistance_ = 0, colourOrder_ = 0, staggerDistance_ = 0, staggerOrder_ = 0;
    uint32_t sensorResolution_ = 1200;
    float quickMoveSpeed_ = 9950.0f;
    std::vector<float> scanRamp_;
    std::vector<float> quickRamp_;
    uint32_t keyMap_[2] = {};
    const AsicConfig* config_;
    std::unique_ptr<RegistryAsicConfig> registryConfig_;
    const AccelerationEntry* quickEntry_ = nullptr;
    ScanController controller_;
    AsicScanDescriptor descriptor_;
    uint32_t bytesPerLine_ = 0;
    uint32_t mappedXResolution_ = 0;
    uint8_t afeGainCodes_[3] = {75, 75, 75};
    uint16_t afeOffsets_[3] = {};
    bool scanThreaded_ = false;
    bool scanActive_ = false;
};

// Chooses the engine's chip configuration: the built-in one when no key is given or once latched,
// else the registry configuration under the key. 0, kLoadConfigFailed or kLoadConfigNoMemory.
uint32_t LoadAsicConfig(AsicEngine& engine, const char* registryKey);

}  // namespace k470::velkaro
