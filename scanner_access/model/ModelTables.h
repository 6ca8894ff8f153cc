#pragma once
// The library's built-in model data: the model table, the model identifier pairs the probe matches,
// the button codes, and the constants of the K470 and its image sensor.

#include "scanner_access/base/VelkaroTypes.h"

#include <array>
#include <cstdint>

namespace k470::velkaro {

inline constexpr int kModelCount = 12;
inline constexpr uint32_t kNoModel = 12;

// The 12 x 16-byte model table handed out by Vel_GetDeviceList; row 0 is "Auto".
const ModelNameRow* modelTable();

// Rows of 9 values: 8 button codes, then the idle value of the button phase.
using ButtonRow = std::array<uint16_t, 9>;
const ButtonRow& buttonRow(uint32_t modelRow);

// The first model row whose identifier pair is (vendor, product), or kNoModel.
uint32_t modelRowForIds(uint16_t vendorId, uint16_t productId);

// The 24 candidate resolutions that the resolution sets index (bit 0 is 25 dpi).
inline constexpr std::array<uint16_t, 24> kCandidateResolutions = {25,   50,   75,   100,  125,  150,  200,  250,
                                                                   300,  400,  500,  600,  800,  1000, 1200, 1600,
                                                                   2000, 2400, 3200, 4000, 4800, 6400, 8000, 9600};

struct ModelProfile {
    char productNumber[10];
    uint16_t opticalResolution;
    uint16_t motorResolution;
    uint32_t chipIndex;
    uint32_t afeIndex;
    uint32_t sensorRow;
    uint32_t fourthIndex;  // interface name of the property record, lamp kind
    float fullWidthMm;
    float fullLengthMm;
    float markOffsetAcrossMm;
    float markOffsetDownMm;
    float reflectiveCalibrationOffsetMm;
    float reportWidthMm;
    float markEdgeXOffsetMm;
    float markEdgeYOffsetMm;
    uint32_t keepPosition;
    uint32_t defaultTimingIndex;
    uint16_t startSpeed;  // steps per second
    uint16_t maximumSpeed;
    float moveSpeedMs;                 // milliseconds per step
    uint32_t optionWord;               // bits 4-7: search resolution
    uint8_t timingCodes[14];           // by resolution index
    uint8_t resolutionEnable[24][2];   // (x, y) per candidate resolution
    uint32_t transparencyUnitRows[3];  // by accessory code 1 to 3
    float acceleration[3];             // per table entry, step modes 1, 2 and 4
    uint16_t motorTableCapacity;
    uint8_t lumenCode;  // 0xFF: no lumen control
};

// The transparency unit's row: product number and slide motor resolution, and its geometry.
struct TransparencyUnitProfile {
    char productNumber[10];
    uint16_t slideMotorResolution;
    float widthMm;
    float lengthMm;
    float lightBoxOffsetAcrossMm;
    float lightBoxOffsetDownMm;
    float calibrationOffsetMm;
    float referenceOffsetMm;
    uint8_t lumenCode;
};

struct SensorProfile {
    uint8_t subSamplingLimit;
    uint8_t fastSubSampling;
    uint8_t colourLineDistance[2];  // timing mode 0 and 1
    uint8_t staggerLineDistance;
    int16_t xOffset;
    int16_t yOffset;
    int16_t leftStartCorrection[2][2];  // [timing mode][pair]
    uint32_t sensorKind;
};

// The model's row; the rows of the other models are reached only through the registry project
// and carry the K470's constants here.
const ModelProfile& modelProfile(uint32_t modelRow);
const TransparencyUnitProfile& transparencyUnit(uint32_t unitRow);
const char* transparencyUnitName(uint32_t unitRow);
const SensorProfile& sensorProfile(uint32_t sensorRow);

// Tests only: a model row of another make in place of the built-in one, with its transparency unit
// at unitRow (the K470 has none, so its light-box paths are otherwise unreachable). nullptr restores
// the built-in tables; the rows must outlive their use.
void overrideModelForTest(const ModelProfile* model, uint32_t unitRow, const TransparencyUnitProfile* unit);

// Exposure times per resolution index that the registry writer stores for a model, in ms (0: the
// calibration tables decide).
inline constexpr std::array<uint16_t, 14> kExposureResolutions = {50,  75,  100,  150,  200,  300,  400,
                                                                  600, 800, 1200, 1600, 2400, 3200, 4800};
const std::array<float, 14>& exposureTimes(uint32_t modelRow);

inline constexpr const char* kVersionText = "VK-3.12.20X";
inline constexpr const char* kDateText = "2004/12/02";
inline constexpr const char* kMakerText = "Marzen/Quelmar";

}  // namespace k470::velkaro
