#pragma once
// The chip configuration: everything the chip engine takes from the scanner's sensor, controller
// chip and motor. Three kinds of named records (sensor, chip, motor) and the lookups over them.
// The library carries one built-in configuration; the registry form exists only as a stub, since
// the delivered system never reads the chip maker's configuration key.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace k470::velkaro {

// Lookup answers.
inline constexpr int32_t kConfigFound = -1;
inline constexpr int32_t kConfigMissing = 0;
inline constexpr uint32_t kConfigOk = 0;
inline constexpr uint32_t kConfigNotFound = 0x80000000u;

// LoadAsicConfig answers.
inline constexpr uint32_t kLoadConfigFailed = 0x80000001u;
inline constexpr uint32_t kLoadConfigNoMemory = 0x80000002u;

// Address/value byte pairs, as the chip takes them.
using RegisterPairs = std::vector<uint8_t>;

struct SpeedEntry {
    std::string name;
    RegisterPairs chipPairs;
    RegisterPairs afePairs;
    int32_t dummyPixelRepair = 0;
    uint32_t controllerSpeed = 0;
    uint32_t pixelMerge = 1;
};

struct SensorRecord {
    std::string name;
    uint32_t colourOrder = 0;
    uint32_t lineDistance = 0;
    uint32_t staggerSensor = 0;
    uint32_t staggerDistance = 0;
    uint32_t staggerOrder = 0;
    uint32_t shadingPixelOffset = 0;
    std::vector<uint32_t> mergeResolutions;
    uint32_t sensorResolution = 0;
    uint32_t sensorKind = 0;  // 1 contact image sensor, 0 CCD
    uint32_t reserved = 0;
    std::vector<SpeedEntry> speeds;
};

struct MergeMap {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // resolution -> merged resolution
    std::string name;
};

struct ChipRecord {
    RegisterPairs defaultRegisters;
    uint8_t keyMap[8] = {};
    uint32_t externalCrystal = 0;
    uint32_t controllerClock = 0;  // MHz
    uint32_t systemClock = 0;      // MHz
    uint32_t scanWatchDogTimer = 0;
    std::vector<uint32_t> hardwareResolutions;
    uint32_t registerRecordSize = 0;
    float lampPwmFrequency = 0.0f;
    std::string name;
    std::vector<MergeMap> mergeMaps;
};

struct AccelerationEntry {
    std::vector<float> speeds;  // steps per second, ascending
    float topSpeed = 0.0f;
    std::string vrefControl;
    std::string rollbackSteps;
    std::string table;
    uint32_t phaseStyle = 1;  // 1 full, 2 half, 4 quarter step
    uint32_t count() const { return static_cast<uint32_t>(speeds.size()); }
};

struct ReferenceVoltageTable {
    std::string name;
    std::vector<float> thresholds;
    std::vector<uint32_t> values;
};

struct BackTrackTable {
    std::string name;
    std::vector<std::pair<float, uint32_t>> pairs;  // speed threshold, steps
};

struct MotorRecord {
    std::string name;
    std::vector<AccelerationEntry> acceleration;
    std::vector<ReferenceVoltageTable> referenceVoltage;
    std::vector<BackTrackTable> backTracking;
    uint32_t decreasedVoltageControl = 0;
    uint32_t quickMoveSpeed = 0;
    uint32_t mechanicalResolution = 0;
    uint32_t selfStartSpeed = 0;
    uint32_t motorTriggerDelay = 0;
};

class AsicConfig {
public:
    virtual ~AsicConfig() = default;

    virtual uint32_t Load(const std::string& registryKey);
    virtual uint32_t Unload();
    virtual uint32_t ReservedA(uint32_t, uint32_t);
    virtual uint32_t ReservedB(uint32_t& value);
    virtual uint32_t ReservedC(uint32_t& value);
    virtual int32_t GetLineGeometry(const std::string& name, uint32_t& lineDistance, uint32_t& colourOrder,
                                    uint32_t& staggerDistance, uint32_t& staggerOrder) const;
    virtual int32_t GetReferenceVoltageIndex(const std::string& name, const std::string& table, float speed,
                                             uint32_t& index) const;
    virtual int32_t GetAccelerationEntry(const std::string& name, float speed, const AccelerationEntry*& entry) const;
    virtual int32_t GetBackTrackSteps(const std::string& name, const std::string& table, float speed,
                                      uint32_t& steps) const;
    virtual int32_t GetMergeResolution(const std::string& name, const std::string& mapName, uint32_t resolution,
                                       uint32_t& merged) const;
    virtual uint32_t GetSpeedControlSetting(const std::string& name, const std::string& speedName,
                                            RegisterPairs& pairs) const;
    virtual uint32_t GetSpeedTiming(const std::string& name, const std::string& speedName, uint32_t& controllerSpeed,
                                    uint32_t& pixelMerge) const;
    virtual uint32_t GetSpeedAfeSetting(const std::string& name, const std::string& speedName,
                                        RegisterPairs& pairs) const;
    virtual uint32_t GetDefaultRegisters(const std::string& name, RegisterPairs& pairs) const;
    virtual uint32_t GetControllerClock(const std::string& name, uint32_t& mhz) const;
    virtual uint32_t GetSystemClock(const std::string& name, uint32_t& mhz) const;
    virtual uint32_t GetMergeIndex(const std::string& name, uint32_t resolution) const;
    virtual uint32_t GetLampFrequency(const std::string& name, float& hz) const;
    virtual uint32_t GetMechanicalResolution(const std::string& name) const;
    virtual uint32_t GetSelfStartSpeed(const std::string& name) const;
    virtual uint32_t GetTriggerDelay(const std::string& name) const;
    virtual uint32_t GetDecreasedVoltage(const std::string& name) const;
    virtual uint32_t GetQuickMoveSpeed(const std::string& name) const;
    virtual int32_t GetSensorKind(const std::string& name, uint32_t& kind) const;
    virtual int32_t GetSensorResolution(const std::string& name, uint32_t& resolution) const;
    virtual uint32_t GetKeyMap(const std::string& name, uint32_t words[2]) const;
    virtual uint32_t LoadSensorSection(const std::string& section, std::vector<SensorRecord>& records, uint32_t& count);
    virtual uint32_t LoadChipSection(const std::string& section, std::vector<ChipRecord>& records, uint32_t& count);
    virtual void SortAccelerationEntries(std::vector<AccelerationEntry>& entries);
    virtual void SwapEntries(AccelerationEntry& a, AccelerationEntry& b);

    const std::vector<SensorRecord>& sensors() const { return sensors_; }
    const std::vector<ChipRecord>& chips() const { return chips_; }
    const std::vector<MotorRecord>& motors() const { return motors_; }
    const std::vector<uint32_t>& availableResolutions() const { return availableResolutions_; }

protected:
    const SensorRecord* findSensor(const std::string& name) const;
    const ChipRecord* findChip(const std::string& name) const;
    const MotorRecord* findMotor(const std::string& name) const;
    const SpeedEntry* findSpeed(const std::string& name, const std::string& speedName) const;

    std::vector<uint32_t> availableResolutions_;
    std::vector<SensorRecord> sensors_;
    std::vector<ChipRecord> chips_;
    std::vector<MotorRecord> motors_;
};

// The built-in configuration of the K470: sensor "Default", chip "Default", motor "Flatbed".
class BuiltInAsicConfig final : public AsicConfig {
public:
    BuiltInAsicConfig();
};

// The configuration from the chip maker's registry key. The delivered system never takes this road
// (the session always asks for the built-in configuration), so loading it answers "not found".
class RegistryAsicConfig final : public AsicConfig {
public:
    uint32_t Load(const std::string& registryKey) override;
    uint32_t LoadSensorSection(const std::string& section, std::vector<SensorRecord>& records,
                               uint32_t& count) override;
    uint32_t LoadChipSection(const std::string& section, std::vector<ChipRecord>& records, uint32_t& count) override;
};

// The built-in configuration, shared by every engine (it is read-only).
const AsicConfig& builtInAsicConfig();

// Project's own data: the speed lists of the five built-in acceleration entries, built from their
// first eight and last four speeds with the gaps between neighbours shrinking steadily towards the
// top. Exposed for the tests that pin their shape.
std::vector<float> builtInAccelerationSpeeds(const std::vector<uint32_t>& firstEight,
                                             const std::vector<uint32_t>& lastFour, uint32_t count);

// Parses "01=22 02=38 ..." (hexadecimal address=value) into pairs; the built-in tables are kept in
// the form the register lists are written down in.
RegisterPairs registerPairsFromText(const char* text);

}  // namespace k470::velkaro
