#pragma once
// The identification tables the scanner session works from: the names of the chips, front ends,
// sensors and interfaces, the chip assignment of every model and the sensor timing table.

#include <array>
#include <cstdint>

namespace k470::velkaro {

inline constexpr int kChipNameRows = 10;
inline constexpr int kAfeNameRows = 10;
inline constexpr int kSensorNameRows = 10;
inline constexpr int kInterfaceNameRows = 3;
inline constexpr int kModelRows = 12;

// Names of up to 9 characters (10-character fields on the chip side); empty rows are "".
extern const std::array<const char*, kChipNameRows> kChipNames;
extern const std::array<const char*, kAfeNameRows> kAfeNames;
extern const std::array<const char*, kSensorNameRows> kSensorNames;
extern const std::array<const char*, kInterfaceNameRows> kInterfaceNames;
// 16-character model names; row 0 is "Auto".
extern const std::array<const char*, kModelRows> kModelNames;

struct ModelAssignment {
    uint8_t chipRow;
    uint8_t afeRow;
    uint8_t sensorRow;
    uint8_t lampKind;
};
extern const std::array<ModelAssignment, kModelRows> kModelAssignments;

// The K470 is model row 8.
inline constexpr int kK470ModelRow = 8;

// 1 (contact image sensor) for sensor rows 8 and 9, 0 for the CCD rows.
uint32_t sensorKindOfRow(int sensorRow);

struct SensorTiming {
    uint16_t shieldedStart;
    uint16_t shieldedCount;
    uint16_t activeStartA;
    uint16_t activeStartB;
    uint16_t activeCount;
};
// [timing mode][sensor row], in sensor pixels at the optical resolution.
extern const std::array<std::array<SensorTiming, kSensorNameRows>, 2> kSensorTimings;

}  // namespace k470::velkaro
